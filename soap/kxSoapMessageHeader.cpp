// The SOAP message header: SOAPAction and the multipart/related parameters.
#include <kxsoap/soap/kxSoapMessageHeader.h>

#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/request/kxHeaderFieldList.h>
#include <kxsoap/soap/kxSoapMessage.h>

namespace kx {

TkxSoapMessageHeader::TkxSoapMessageHeader(TkxSoapMessage* Message) : FMessage(Message) {
  // The base constructors ran the base versions; add what this class contributes.
  RegisterKnownFields();
  ClearFields();
}

void TkxSoapMessageHeader::Assign(const TPersistent& Source) {
  if (!dynamic_cast<const TkxHttpEntityHeader*>(&Source)) {
    TPersistent::Assign(Source);  // the copy error, before anything changes
    return;
  }
  InUpdate(*this, [&] {
    TkxHttpRequestHeader::Assign(Source);
    if (const auto* source = dynamic_cast<const TkxSoapMessageHeader*>(&Source)) {
      SetStart(source->FStart);
      SetSubType(source->FSubType);
      SetSoapAction(source->FSoapAction);
    }
  });
}

void TkxSoapMessageHeader::DefineProperties(TFiler& Filer) {
  TkxHttpRequestHeader::DefineProperties(Filer);
  Filer.StringProperty("Start", FStart, "", [this](const std::string& V) { SetStart(V); });
  Filer.StringProperty("SubType", FSubType, "", [this](const std::string& V) { SetSubType(V); });
  Filer.StringProperty("SoapAction", FSoapAction, "",
                       [this](const std::string& V) { SetSoapAction(V); });
}

void TkxSoapMessageHeader::RegisterKnownFields() {
  TkxHttpRequestHeader::RegisterKnownFields();
  AddKnownField("SOAPAction");
}

void TkxSoapMessageHeader::ParseFields(TkxHeaderFieldList& Fields) {
  TkxHttpRequestHeader::ParseFields(Fields);
  SetSoapAction(Fields.GetFieldValue("SOAPAction"));
}

void TkxSoapMessageHeader::AssignFields(TkxHeaderFieldList& Fields) {
  TkxHttpRequestHeader::AssignFields(Fields);
  if (!FMessage || FMessage->SoapVersion() == svSoap1_1) Fields.AddField("SOAPAction", FSoapAction);
}

void TkxSoapMessageHeader::ParseContentType(TkxHeaderFieldList& Fields) {
  TkxHttpRequestHeader::ParseContentType(Fields);
  const std::string value = Fields.GetFieldValue("Content-Type");
  SetStart(Fields.GetItemValue(value, "start"));
  SetSubType(Fields.GetItemValue(value, "type"));
}

void TkxSoapMessageHeader::AssignContentType(TkxHeaderFieldList& Fields) {
  Fields.AddField("Content-Type", ContentType());
  if (ContentType().empty()) return;
  Fields.AddFieldItem("Content-Type", "boundary", Boundary());
  Fields.AddFieldItem("Content-Type", "charset", CharSet());
  Fields.AddFieldItem("Content-Type", "type", FSubType);
  Fields.AddFieldItem("Content-Type", "start", FStart);
}

void TkxSoapMessageHeader::ClearFields() {
  InUpdate(*this, [this] {
    TkxHttpRequestHeader::ClearFields();
    SetStart("");
    SetSubType("");
    SetSoapAction("");
    SetCharSet("utf-8");
  });
}

void TkxSoapMessageHeader::SetStart(const std::string& Value) { SetString(FStart, Value); }

void TkxSoapMessageHeader::SetSubType(const std::string& Value) { SetString(FSubType, Value); }

void TkxSoapMessageHeader::SetSoapAction(const std::string& Value) {
  SetString(FSoapAction, Value);
}

}  // namespace kx
