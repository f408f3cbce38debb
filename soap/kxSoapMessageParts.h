// The parts of a SOAP message: the common MIME part with its part header values, the XML
// envelope part that holds its text, and the attachment part whose bytes live in application
// streams.
#pragma once

#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/request/kxHttpRequest.h>

#include <cstdint>
#include <memory>
#include <string>

namespace kx {

class TkxHeaderFieldList;
class TkxSoapMessage;

// A part of a SOAP message with its MIME part header: Content-Type (with "charset" and "type"),
// Content-ID, Content-Location, Content-Transfer-Encoding and further header lines. In a
// multipart message the part's data starts with these header lines. String setters store and
// call Changed only when the value differs; a change of ExtraFields calls Changed too.
class TkxSoapMessageItem : public TkxHttpRequestItem {
 public:
  explicit TkxSoapMessageItem(TkxHttpRequestItemList& AItemList);
  ~TkxSoapMessageItem() override;

  // From a SOAP part: the six strings and ExtraFields; then the base copy; in one bracket.
  void Assign(const TPersistent& Source) override;
  // The base values, then ContentType, SubType, CharSet, ContentID, ContentLocation,
  // ContentTransferEncoding and the ExtraFields lines as one text.
  void ReadData(TReader& Reader) override;
  void WriteData(TWriter& Writer) override;
  // Takes the part header values from a received part's header fields.
  void ParseHeader(TkxHeaderFieldList& AFields) override;
  // In a multipart message the part header lines; otherwise an empty stream.
  std::unique_ptr<TStream> GetDataStream() override;
  // CharSet when set, otherwise the message header's.
  std::string GetCharSet() override;
  // Adds the four field names ParseHeader maps to properties to KnownFieldNames.
  virtual void RegisterKnownFields();

  // ExtraFields := the header lines ("Name: value") of the fields not in KnownFieldNames.
  void ParseExtraFields(TkxHeaderFieldList& AFields);
  // A new stream at position 0 with the part header lines and the empty line after them,
  // encoded in CharSet.
  std::unique_ptr<TStream> ComposePartHeader();

  // The owning message; nullptr when the part is in a plain request.
  TkxSoapMessage* Message() const;

  // Without parameters; "text/xml" for a new part.
  const std::string& ContentType() const { return FContentType; }
  void SetContentType(const std::string& Value);
  const std::string& SubType() const { return FSubType; }
  void SetSubType(const std::string& Value);
  // Also the character set of an XML part's text.
  const std::string& CharSet() const { return FCharSet; }
  void SetCharSet(const std::string& Value);
  // As written in the field: angle brackets are neither added nor removed.
  const std::string& ContentID() const { return FContentID; }
  void SetContentID(const std::string& Value);
  const std::string& ContentLocation() const { return FContentLocation; }
  void SetContentLocation(const std::string& Value);
  // Carried in the part header only: the part's bytes are never encoded or decoded by it.
  const std::string& ContentTransferEncoding() const { return FContentTransferEncoding; }
  void SetContentTransferEncoding(const std::string& Value);
  TStringList& ExtraFields() { return *FExtraFields; }
  const TStringList& ExtraFields() const { return *FExtraFields; }
  // Copies the lines into the part's own list.
  void SetExtraFields(const TStringList& Value);
  TStringList& KnownFieldNames() { return *FKnownFieldNames; }

 private:
  std::string FContentType;
  std::string FSubType;
  std::string FCharSet;
  std::string FContentID;
  std::string FContentLocation;
  std::string FContentTransferEncoding;
  std::unique_ptr<TStringList> FKnownFieldNames;
  std::unique_ptr<TStringList> FExtraFields;
};

// The SOAP envelope part: the XML as text, turned into bytes of CharSet when composed and read
// back from received bytes of CharSet.
class TkxXmlItem : public TkxSoapMessageItem {
 public:
  using TkxSoapMessageItem::TkxSoapMessageItem;

  // XmlText from an XML part, then the SOAP part copy, in one bracket.
  void Assign(const TPersistent& Source) override;
  void ReadData(TReader& Reader) override;
  void WriteData(TWriter& Writer) override;
  // Appends the received bytes, decoded from CharSet, to XmlText. A UTF-8 sequence cut off at
  // the end of a chunk is kept back and completed by the next chunk.
  void AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) override;
  // Reports the whole text, encoded in CharSet, through the message's OnDataAdded. The
  // message's envelope part first sets SoapVersion from the text that arrived.
  void AfterAddData() override;
  // The part header (multipart only), then XmlText in CharSet.
  std::unique_ptr<TStream> GetDataStream() override;
  const TkxHttpRequestItemClass& ItemClass() const override;

  const std::string& XmlText() const { return FXmlText; }
  void SetXmlText(const std::string& Value);
  // The same, taking the text over (a signed envelope of many megabytes is not copied).
  void SetXmlText(std::string&& Value);

 private:
  // The message parses the envelope part's text where it stands (TkxSoapMessage::LoadXmlDocument).
  friend class TkxSoapMessage;
  std::string FXmlText;
  TkxByteArray FPendingBytes;  // the start of a character whose bytes have not all arrived
};

// An attachment part. Its bytes never stay in the object: composing reads them from the stream
// that OnLoadData or OnLoadAttachment supplies, and received bytes are written to the message's
// SaveDataStream, which OnSaveData or OnSaveAttachment supplies once.
class TkxAttachmentItem : public TkxSoapMessageItem {
 public:
  using TkxSoapMessageItem::TkxSoapMessageItem;

  // Appends the bytes at the end of the message's SaveDataStream, asking for one first when
  // there is none; without a stream they are dropped.
  void AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) override;
  // Reports SaveDataStream, rewound, through OnDataAdded and OnAttachmentSaved.
  void AfterAddData() override;
  // The part header (multipart only), then the supplied stream from its start, if any.
  std::unique_ptr<TStream> GetDataStream() override;
  const TkxHttpRequestItemClass& ItemClass() const override;
};

}  // namespace kx
