// The request document: body items, the request header, body composition and the parsing of
// received bodies; and the percent encoder for url-encoded form fields.
#pragma once

#include <kxsoap/platform/rtl/rtlComponent.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/request/kxHttpHeader.h>
#include <kxsoap/text/kxPercentEncoder.h>
#include <kxsoap/text/kxStreams.h>
#include <kxsoap/text/kxUtils.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <typeinfo>
#include <vector>

namespace kx {

class TFiler;
class TReader;
class TStream;
class TWriter;
class TkxHeaderFieldList;
class TkxHtmlForm;
class TkxHtmlParser;
class TkxHttpRequest;
class TkxHttpRequestItem;
class TkxHttpRequestItemList;
class TkxBinaryRequestItem;
class TkxTextRequestItem;
class TkxFormFieldRequestItem;
class TkxSubmitFileRequestItem;

// ---- Form-field encoding

// Percent encoder for names and values of "application/x-www-form-urlencoded" bodies: escapes
// ! " # $ % & ' ( ) + , / : ; < = > ? @ [ \ ] ^ ` { | } ~, control bytes and bytes from 127 up,
// writes a blank as '+' and reads '+' back as a blank. Existing escapes are not kept.
//
//   TkxFormFieldEncoder::FormFieldEncode("a b&c", "utf-8");    // "a+b%26c"
//   TkxFormFieldEncoder::FormFieldDecode("x%3Dy+z", "utf-8");  // "x=y z"
class TkxFormFieldEncoder : public TkxPercentEncoder {
 public:
  TkxFormFieldEncoder();

  // '+' becomes a blank; everything else is unchanged.
  char DecodeChar(char Value) override;
  // A blank becomes '+'; everything else is unchanged.
  char EncodeChar(char Value) override;

  // Encode or decode a text in CharSet with a temporary encoder.
  static std::string FormFieldEncode(const std::string& Text, const std::string& CharSet);
  static std::string FormFieldDecode(const std::string& Text, const std::string& CharSet);
};

// ---- Request document

// Asks for a stream: the stream that receives the bytes of binary items being added
// (OnSaveData), or a stream holding an item's bytes for composing (OnLoadData). A handler hands
// over a new stream through AData, or leaves it empty.
using TkxGetDataStreamEvent = std::function<void(TkxHttpRequest& Sender, TkxHttpRequestItem& AItem,
                                                 std::unique_ptr<TStream>& AData)>;
// All bytes of an item have been added; AData holds them (positioned at 0).
using TkxDataAddedEvent =
    std::function<void(TkxHttpRequest& Sender, TkxHttpRequestItem& AItem, TStream& AData)>;
// Asks for the form of a parsed HTML page that the request should be built from.
using TkxGetHtmlFormEvent =
    std::function<void(TkxHttpRequest& Sender, TkxHtmlParser& AParser, TkxHtmlForm*& AForm)>;
using TkxHttpRequestNotifyEvent = std::function<void(TkxHttpRequest& Sender)>;

// The class of a request item: its name and its virtual constructor, which makes a new item of
// that class for a given list. A stored class name is turned into one of these through the
// registered persistent classes (RegisterRequestItemClass).
class TkxHttpRequestItemClass : public TPersistent {
 public:
  using TCreateProc = std::unique_ptr<TkxHttpRequestItem> (*)(TkxHttpRequestItemList& AItemList);

  TkxHttpRequestItemClass(std::string AName, TCreateProc ACreate);

  const std::string& Name() const { return FName; }
  TCreateProc CreateProc() const { return FCreate; }
  // A new item of this class for AItemList (not yet in the list).
  std::unique_ptr<TkxHttpRequestItem> Create(TkxHttpRequestItemList& AItemList) const;

  // The class of T (an item class constructible from its list), one object per class.
  template <class T>
  static const TkxHttpRequestItemClass& Of();

 private:
  std::string FName;
  TCreateProc FCreate;
};

// Registers an item class among the persistent classes under its name, so that stored items
// of that class can be read back. AClass must outlive the registration (the objects of Of<T>()
// live as long as the process). The four item classes of this unit are registered at start-up.
void RegisterRequestItemClass(const TkxHttpRequestItemClass& AClass);

// Base of every body item of a request. An item belongs to the item list it was made for and
// reports each change of its values to the request (which drops its cached body).
//
// An item class overrides ItemClass to return TkxHttpRequestItemClass::Of<itself>(), so that
// copies of a list and stored items keep their class.
class TkxHttpRequestItem : public TPersistent {
 public:
  explicit TkxHttpRequestItem(TkxHttpRequestItemList& AItemList);
  ~TkxHttpRequestItem() override;

  // From another item: EncodeValues. Anything else raises the copy error EConvertError.
  void Assign(const TPersistent& Source) override;

  // DataSize := 0.
  virtual void ResetDataSize();
  // Reads the stored values in the order WriteData writes them; subclasses read the base's
  // values first, then their own.
  virtual void ReadData(TReader& Reader);
  // Writes EncodeValues; subclasses write their own values after it.
  virtual void WriteData(TWriter& Writer);
  // Takes the item's values from the header fields of a received body part; the base does
  // nothing.
  virtual void ParseHeader(TkxHeaderFieldList& AFields);
  // Appends ACount received bytes from ABuffer[AIndex] (the range is cut to the buffer).
  virtual void AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) = 0;
  // All received bytes of the item have been added.
  virtual void AfterAddData() = 0;
  // A new stream, positioned at 0, holding the bytes the item contributes to the body.
  virtual std::unique_ptr<TStream> GetDataStream() = 0;
  // The character set of the item's text; the base uses the request header's CharSet.
  virtual std::string GetCharSet();
  // The class of this item, for copies and persistence.
  virtual const TkxHttpRequestItemClass& ItemClass() const = 0;

  TkxHttpRequestItemList& ItemList() const { return FItemList; }
  TkxHttpRequest& Request() const;
  // Forward to the request's update brackets.
  void BeginUpdate();
  void EndUpdate();

  bool EncodeValues() const { return FEncodeValues; }
  void SetEncodeValues(bool Value);
  // The cached byte size of the item's data; 0 until measured.
  int64_t DataSize() const { return FDataSize; }

  // GetDataStream, remembering the stream's size in DataSize.
  std::unique_ptr<TStream> OpenDataStream();
  // DataSize when measured, otherwise measured now through OpenDataStream.
  int64_t GetDataSize();
  // AValue percent-encoded for a url-encoded body when EncodeValues is set, else unchanged.
  std::string EncodeValue(const std::string& AValue);

 protected:
  // ResetDataSize, then one change notification of the request (unless an update is running).
  void Changed();
  // Stores Value into Field and calls Changed when it differs (case-sensitive).
  void SetString(std::string& Field, const std::string& Value);
  // Appends Tail to Field in place and calls Changed, unless Tail is empty (received chunks: a
  // body that arrives in many chunks is not copied again for each).
  void AppendString(std::string& Field, const std::string& Tail);

 public:
  // Helpers for received chunks, shared by the item classes:
  // cuts AIndex/ACount to the bytes that ABuffer holds; false when nothing is left.
  static bool ClampRange(const TkxByteArray& ABuffer, int32_t& AIndex, int32_t& ACount);
  // The text of a chunk in CharSet. A UTF-8 character cut off at the chunk's end waits in Pending
  // for the next chunk (decoding it on its own would give two replacement characters).
  static std::string DecodeChunk(TkxByteArray& Pending, const TkxByteArray& ABuffer, int32_t AIndex,
                                 int32_t ACount, const std::string& CharSet);
  // What is left in Pending when the item ends inside a character (a replacement character).
  static std::string FlushChunks(TkxByteArray& Pending, const std::string& CharSet);

 private:
  TkxHttpRequestItemList& FItemList;
  bool FEncodeValues = true;
  int64_t FDataSize = 0;
};

// The ordered list of a request's body items; it owns them. Items leave it only through Clear.
class TkxHttpRequestItemList : public TPersistent {
 public:
  explicit TkxHttpRequestItemList(TkxHttpRequest& ARequest);
  ~TkxHttpRequestItemList() override;

  // From another list: Clear, then a copy of each source item in a new item of its class.
  // Anything else raises the copy error EConvertError.
  void Assign(const TPersistent& Source) override;
  // The stored value "Items" (written when there are items): per item its class name and the
  // values of its WriteData.
  void DefineProperties(TFiler& Filer) override;

  TkxHttpRequest& Request() const { return FRequest; }
  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError "List index out of bounds (%d)" for a bad index.
  TkxHttpRequestItem* Items(int Index) const;

  // A new item of AClass, appended to the list.
  TkxHttpRequestItem* AddItem(const TkxHttpRequestItemClass& AClass);
  template <class T>
  T* AddItem() {
    return static_cast<T*>(AddItem(TkxHttpRequestItemClass::Of<T>()));
  }
  // Appends an item made for this list and updates the request's content type. An item made
  // for another list raises EInvalidOperation.
  TkxHttpRequestItem* AttachItem(std::unique_ptr<TkxHttpRequestItem> AItem);
  // Frees every item and updates the request's content type.
  void Clear();

  // The stored value "Items". Reading clears the list first; a class name that is not a
  // registered item class makes the reader fail with EReadError "Invalid property value".
  void ReadItems(TReader& Reader);
  void WriteItems(TWriter& Writer) const;

 private:
  TkxHttpRequest& FRequest;
  std::vector<std::unique_ptr<TkxHttpRequestItem>> FItems;
};

// An item whose bytes never stay in the object: composing asks OnLoadData for them, and received
// bytes go to the request's SaveDataStream (obtained through OnSaveData).
class TkxBinaryRequestItem : public TkxHttpRequestItem {
 public:
  using TkxHttpRequestItem::TkxHttpRequestItem;

  // Writes the bytes to the request's SaveDataStream, asking OnSaveData for one first when
  // there is none; without a stream the bytes are dropped.
  void AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) override;
  // Reports SaveDataStream (rewound) through OnDataAdded.
  void AfterAddData() override;
  // The stream from OnLoadData, or an empty stream.
  std::unique_ptr<TStream> GetDataStream() override;
  const TkxHttpRequestItemClass& ItemClass() const override;
};

// An item holding text, converted to bytes in the item's character set.
class TkxTextRequestItem : public TkxHttpRequestItem {
 public:
  using TkxHttpRequestItem::TkxHttpRequestItem;

  // Text from another text item, then the base copy.
  void Assign(const TPersistent& Source) override;
  void ReadData(TReader& Reader) override;
  void WriteData(TWriter& Writer) override;
  // Text := Text + the bytes read as text in GetCharSet.
  void AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) override;
  // Reports the item's bytes through OnDataAdded.
  void AfterAddData() override;
  std::unique_ptr<TStream> GetDataStream() override;
  const TkxHttpRequestItemClass& ItemClass() const override;

  const std::string& Text() const { return FText; }
  void SetText(const std::string& Value);

 private:
  std::string FText;
  TkxByteArray FPendingBytes;  // the start of a character cut off at the end of a chunk
};

// A named form field. In a multipart request it is a form-data part; in a url-encoded request
// it is Name=Value (percent-encoded when EncodeValues is set); otherwise it contributes nothing.
class TkxFormFieldRequestItem : public TkxHttpRequestItem {
 public:
  using TkxHttpRequestItem::TkxHttpRequestItem;

  // Name and Value from another form field, then the base copy.
  void Assign(const TPersistent& Source) override;
  void ReadData(TReader& Reader) override;
  void WriteData(TWriter& Writer) override;
  // Value := Value + the bytes read as text in GetCharSet.
  void AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) override;
  // Reports Value's bytes through OnDataAdded.
  void AfterAddData() override;
  std::unique_ptr<TStream> GetDataStream() override;
  const TkxHttpRequestItemClass& ItemClass() const override;

  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  const std::string& Value() const { return FValue; }
  void SetValue(const std::string& Value);

 private:
  std::string FName;
  std::string FValue;
  TkxByteArray FPendingBytes;  // the start of a character cut off at the end of a chunk
};

// A file upload. In a multipart request it is a form-data part with the file's name and content
// type, followed by the bytes from OnLoadData or, without a handler, the file at FilePath (opened
// for each composition, shared for reading); in any other request it contributes nothing.
class TkxSubmitFileRequestItem : public TkxHttpRequestItem {
 public:
  explicit TkxSubmitFileRequestItem(TkxHttpRequestItemList& AItemList);

  // Name, FilePath and MimeType from another file item, then the base copy.
  void Assign(const TPersistent& Source) override;
  void ReadData(TReader& Reader) override;
  void WriteData(TWriter& Writer) override;
  // MimeType from the "Content-Type" field, Name from the "name" parameter of
  // "Content-Disposition"; FilePath stays.
  void ParseHeader(TkxHeaderFieldList& AFields) override;
  // As a binary item: the bytes go to the request's SaveDataStream.
  void AddData(const TkxByteArray& ABuffer, int32_t AIndex, int32_t ACount) override;
  void AfterAddData() override;
  // Raises EFOpenError when the file is needed and cannot be opened.
  std::unique_ptr<TStream> GetDataStream() override;
  const TkxHttpRequestItemClass& ItemClass() const override;

  const std::string& FilePath() const { return FFilePath; }
  void SetFilePath(const std::string& Value);
  const std::string& Name() const { return FName; }
  void SetName(const std::string& Value);
  // "application/octet-stream" at construction.
  const std::string& MimeType() const { return FMimeType; }
  void SetMimeType(const std::string& Value);

 private:
  std::string FFilePath;
  std::string FName;
  std::string FMimeType;
};

// The document of an HTTP request: an ordered list of body items and the request header. It
// composes the body (single part, url-encoded or multipart/form-data) as a stream and as text
// lines, computes its exact length, keeps Header.ContentType, Boundary and ContentLength in step
// with the items, and turns received bodies back into items. Every change of an item or of the
// header runs one change notification, which drops the cached body and raises OnChanged.
//
//   kx::TkxHttpRequest request;
//   request.AddFormField("q", "a b");
//   request.AddFormField("lang", "en");
//   auto body = request.CreateBodyStream();  // q=a+b&lang=en
//
// A subclass that overrides CreateHeader calls InitHeader in its own constructor, since the base
// constructor can only reach the base CreateHeader.
class TkxHttpRequest : public TComponent {
 public:
  explicit TkxHttpRequest(TComponent* AOwner = nullptr);
  ~TkxHttpRequest() override;

  // From another request: its items and header (not BatchSize, not the events). Anything else
  // raises the copy error EConvertError.
  void Assign(const TPersistent& Source) override;
  // Items, Header, BatchSize and the handler names of the events.
  void DefineProperties(TFiler& Filer) override;

  // Removes all items and resets the header, keeping Header.CharSet.
  virtual void Clear();
  // A new header object; the request owns it.
  virtual std::unique_ptr<TkxHttpRequestHeader> CreateHeader();
  // A new item, already in Items, for a received body part, chosen from the part's header
  // fields: form-data parts become form fields or file items, other parts text items (a
  // Content-Type containing "json", "text", "html" or "xml") or binary items.
  virtual TkxHttpRequestItem* CreateItem(TkxHeaderFieldList& AFields);
  // Turns a whole non-multipart body, from the stream's position to its end, into items: form
  // fields for a url-encoded request, otherwise one text item.
  virtual void ParseBody(TStream& AStream);
  // The content type the items call for: "multipart/form-data" with a file item,
  // "application/x-www-form-urlencoded" when every item is a form field, otherwise empty.
  virtual std::string GetItemsContentType();
  // Sets Header.Boundary (multipart only) and Header.ContentLength (empty for 0) from the items.
  virtual void UpdateHeader();
  // Removes all items and clears every header property.
  virtual void ResetContent();

  // Event dispatchers: each raises its event, when assigned, with this request as Sender.
  virtual void DoSaveData(TkxHttpRequestItem& AItem, std::unique_ptr<TStream>& AData);
  virtual void DoLoadData(TkxHttpRequestItem& AItem, std::unique_ptr<TStream>& AData);
  virtual void DoDataAdded(TkxHttpRequestItem& AItem, TStream& AData);
  virtual void DoGetHtmlForm(TkxHtmlParser& AParser, TkxHtmlForm*& AForm);
  virtual void DoChanged();

  // Nesting bracket: one change notification follows the outermost EndUpdate (EndUpdate always
  // runs the change handling, which returns at once while an update is still open).
  void BeginUpdate();
  void EndUpdate();
  int UpdateLevel() const { return FUpdateLevel; }

  TkxBinaryRequestItem* AddBinaryItem();
  TkxTextRequestItem* AddTextItem(const std::string& AText);
  TkxFormFieldRequestItem* AddFormField(const std::string& AName, const std::string& AValue);
  TkxSubmitFileRequestItem* AddSubmitFile(const std::string& AName, const std::string& AFilePath);

  // The composed body as text lines in Header.CharSet; valid until the next change.
  const TStringList& RequestSource();
  // The composed body, positioned at 0. A multipart request without a boundary gets one first.
  std::unique_ptr<TkxMultiStream> CreateBodyStream();
  // The exact byte length of the body CreateBodyStream composes, without composing it.
  int64_t CalculateBodySize();
  // 27 '-' and the first 12 characters of month, day, hour, minute, second and millisecond of
  // the local time, each as upper-case hexadecimal of at least two digits (39 characters).
  static std::string GenerateBoundary();
  // Header.ContentType contains "multipart/" (ignoring case).
  bool IsMultipart() const;
  // Header.ContentType is "application/x-www-form-urlencoded" (ignoring case).
  bool IsFormUrlEncoded() const;

  // Header.ContentType := GetItemsContentType, except while loading, while the header fields are
  // kept, or without a header. Runs whenever the item list changes.
  void UpdateContentType();
  // A multipart request gets a generated boundary when it has none; any other has none.
  void UpdateBoundary();
  // Url-encoded pairs separated by '&' (an empty piece too, except after the last '&'), each
  // added as a form field (decoded in Header.CharSet) followed by its AfterAddData.
  void ParseFormFields(const std::string& AText);
  void ParseFormField(const std::string& APair);

  // Reads a whole multipart body (RFC 2046) from the stream's position: for each part,
  // CreateItem and ParseHeader with the part's header fields, its bytes through AddData in
  // chunks, then AfterAddData. The preamble and the epilogue are ignored. Raises EReadError
  // for an empty boundary and for a body that ends before its closing delimiter; the items
  // read until then stay.
  void ParseMultipartBody(TStream& AStream, const std::string& ABoundary);
  // Composes the header lines of the whole request into AHeaderLines (replacing them; no empty
  // line at the end) and returns the body, both with the same boundary and the body's length
  // in Content-Length.
  std::unique_ptr<TkxMultiStream> ComposeRequest(TStringList& AHeaderLines);
  // Replaces the request's content by a received request: the header from AHeaderLines (up to
  // the first empty line), then the items from the body (multipart bodies through
  // ParseMultipartBody, others through ParseBody). The received header, boundary and content
  // type included, stays as received.
  void ParseRequest(TStringList& AHeaderLines, TStream& ABody);

  TkxHttpRequestItemList& Items() { return *FItems; }
  const TkxHttpRequestItemList& Items() const { return *FItems; }
  // Copies the given list's items.
  void SetItems(const TkxHttpRequestItemList& Value);
  TkxHttpRequestHeader& Header() { return *FHeader; }
  const TkxHttpRequestHeader& Header() const { return *FHeader; }
  // Copies all header properties, boundary and content type included.
  void SetHeader(const TkxHttpRequestHeader& Value);
  // Kept and stored; nothing here reads it.
  int32_t BatchSize() const { return FBatchSize; }
  void SetBatchSize(int32_t Value) { FBatchSize = Value; }
  // The stream that receives the bytes of binary items; owned by the request once stored.
  TStream* SaveDataStream() const { return FSaveDataStream.get(); }
  void SetSaveDataStream(std::unique_ptr<TStream> Value) { FSaveDataStream = std::move(Value); }
  // Set while header fields are being composed or copied, so the change handling keeps them.
  bool KeepHeaderFields() const { return FKeepHeaderFields; }

  TkxHttpRequestNotifyEvent OnChanged;
  TkxGetDataStreamEvent OnSaveData;
  TkxGetDataStreamEvent OnLoadData;
  TkxDataAddedEvent OnDataAdded;
  TkxGetHtmlFormEvent OnGetHtmlForm;

 protected:
  // Replaces the header by a new one from CreateHeader, cleared, reporting to HeaderChanged.
  void InitHeader();
  // The change handling: unless destroying, loading, designing or inside an update, empties
  // Header.Boundary (unless header fields are kept), the RequestSource cache and every item's
  // DataSize, then DoChanged.
  void Changed();
  void HeaderChanged();
  // Appends the delimiters and each item's data stream to AStream.
  void ComposeBody(TkxMultiStream& AStream);

 private:
  // Runs ABody with KeepHeaderFields set; the previous value comes back, also on errors.
  void KeepingHeaderFields(const std::function<void()>& ABody);

  std::unique_ptr<TkxHttpRequestItemList> FItems;
  std::unique_ptr<TkxHttpRequestHeader> FHeader;
  int FUpdateLevel = 0;
  std::unique_ptr<TStringList> FRequestSource;
  bool FKeepHeaderFields = false;
  std::unique_ptr<TStream> FSaveDataStream;
  int32_t FBatchSize = 8192;
  // The stored handler names of the events.
  std::string FOnChangedName;
  std::string FOnSaveDataName;
  std::string FOnLoadDataName;
  std::string FOnDataAddedName;
  std::string FOnGetHtmlFormName;
};

template <class T>
const TkxHttpRequestItemClass& TkxHttpRequestItemClass::Of() {
  static const TkxHttpRequestItemClass itemClass(
      ClassNameOf(typeid(T)), [](TkxHttpRequestItemList& AItemList) {
        return std::unique_ptr<TkxHttpRequestItem>(std::make_unique<T>(AItemList));
      });
  return itemClass;
}

}  // namespace kx
