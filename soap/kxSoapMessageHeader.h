// The transport header of a SOAP message: the request header fields plus the SOAPAction field
// and the "start" and "type" parameters of a multipart/related Content-Type.
#pragma once

#include <kxsoap/request/kxHttpHeader.h>

#include <string>

namespace kx {

class TFiler;
class TkxHeaderFieldList;
class TkxSoapMessage;

// The header of a SOAP message. Setters store and notify only when the value changes; the
// notification reaches the owning message's change handling.
class TkxSoapMessageHeader : public TkxHttpRequestHeader {
 public:
  // Message is the owning message, or nullptr for a header that stands alone.
  explicit TkxSoapMessageHeader(TkxSoapMessage* Message = nullptr);

  // The request header copy, then Start, SubType and SoapAction from a SOAP header, in one
  // update bracket.
  void Assign(const TPersistent& Source) override;
  void DefineProperties(TFiler& Filer) override;

  // The request header's names plus "SOAPAction".
  void RegisterKnownFields() override;
  // The request header's parsing, then SoapAction from the "SOAPAction" field.
  void ParseFields(TkxHeaderFieldList& Fields) override;
  // The request header's fields, then "SOAPAction" for SOAP 1.1 (or without a message), when
  // SoapAction is not empty. The value is written unchanged.
  void AssignFields(TkxHeaderFieldList& Fields) override;
  // Content type, boundary and charset, then Start ("start") and SubType ("type").
  void ParseContentType(TkxHeaderFieldList& Fields) override;
  // "Content-Type" with the parameters boundary, charset, type and start, in this order, each
  // only when not empty, unquoted.
  void AssignContentType(TkxHeaderFieldList& Fields) override;
  // The request header reset, then Start, SubType and SoapAction emptied and CharSet "utf-8".
  void ClearFields() override;

  // The Content-ID of the root part of a multipart/related message.
  const std::string& Start() const { return FStart; }
  void SetStart(const std::string& Value);
  // The content type of the root part of a multipart/related message.
  const std::string& SubType() const { return FSubType; }
  void SetSubType(const std::string& Value);
  const std::string& SoapAction() const { return FSoapAction; }
  void SetSoapAction(const std::string& Value);

  TkxSoapMessage* Message() const { return FMessage; }

 private:
  TkxSoapMessage* FMessage;
  std::string FStart;
  std::string FSubType;
  std::string FSoapAction;
};

}  // namespace kx
