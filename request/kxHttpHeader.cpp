// HTTP header objects: properties, change notification, persistence and field composition.
#include <kxsoap/request/kxHttpHeader.h>

#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/request/kxHeaderFieldList.h>

namespace kx {

// ---- TkxHttpEntityHeader

TkxHttpEntityHeader::TkxHttpEntityHeader() {
  CreateFieldLists();
  RegisterKnownFields();
  ClearFields();
}

TkxHttpEntityHeader::~TkxHttpEntityHeader() {
  // No notifications while the lists go away.
  OnChange = nullptr;
  if (FExtraFields) FExtraFields->OnChange = nullptr;
}

void TkxHttpEntityHeader::CreateFieldLists() {
  FKnownFieldNames = std::make_unique<TStringList>();
  FExtraFields = std::make_unique<TStringList>();
  FExtraFields->OnChange = [this](TStringList&) { Changed(); };
}

void TkxHttpEntityHeader::RegisterKnownFields() {
  for (const char* name : {"Cache-Control", "Connection", "Content-Encoding", "Content-Language",
                           "Content-Length", "Content-Type", "Content-Version", "Date", "Expires",
                           "Last-Modified", "Proxy-Connection", "Transfer-Encoding"}) {
    AddKnownField(name);
  }
}

void TkxHttpEntityHeader::AddKnownField(const std::string& Name) {
  if (FKnownFieldNames->IndexOf(Name) < 0) FKnownFieldNames->Add(Name);  // the list ignores case
}

void TkxHttpEntityHeader::ClearFields() {
  InUpdate(*this, [this] {
    SetBoundary(std::string());
    SetCharSet(std::string());
    SetCacheControl(std::string());
    SetConnection(std::string());
    SetContentEncoding(std::string());
    SetContentLanguage(std::string());
    SetContentLength(std::string());
    SetContentType(std::string());
    SetContentVersion(std::string());
    SetDate(std::string());
    SetExpires(std::string());
    SetLastModified(std::string());
    SetProxyConnection(std::string());
    SetTransferEncoding(std::string());
    FExtraFields->Clear();
  });
}

void TkxHttpEntityHeader::Assign(const TPersistent& Source) {
  const auto* source = dynamic_cast<const TkxHttpEntityHeader*>(&Source);
  if (!source) {
    TPersistent::Assign(Source);  // the copy error
    return;
  }
  InUpdate(*this, [&] {
    SetBoundary(source->FBoundary);
    SetCharSet(source->FCharSet);
    SetCacheControl(source->FCacheControl);
    SetConnection(source->FConnection);
    SetContentEncoding(source->FContentEncoding);
    SetContentLanguage(source->FContentLanguage);
    SetContentLength(source->FContentLength);
    SetContentType(source->FContentType);
    SetContentVersion(source->FContentVersion);
    SetDate(source->FDate);
    SetExpires(source->FExpires);
    SetLastModified(source->FLastModified);
    SetProxyConnection(source->FProxyConnection);
    SetTransferEncoding(source->FTransferEncoding);
    SetExtraFields(*source->FExtraFields);
  });
}

void TkxHttpEntityHeader::DefineProperties(TFiler& Filer) {
  auto text = [&](const char* Name, const std::string& Value,
                  void (TkxHttpEntityHeader::*Set)(const std::string&)) {
    Filer.StringProperty(Name, Value, std::string(),
                         [this, Set](const std::string& V) { (this->*Set)(V); });
  };
  text("Boundary", FBoundary, &TkxHttpEntityHeader::SetBoundary);
  text("CharSet", FCharSet, &TkxHttpEntityHeader::SetCharSet);
  text("CacheControl", FCacheControl, &TkxHttpEntityHeader::SetCacheControl);
  text("Connection", FConnection, &TkxHttpEntityHeader::SetConnection);
  text("ContentEncoding", FContentEncoding, &TkxHttpEntityHeader::SetContentEncoding);
  text("ContentLanguage", FContentLanguage, &TkxHttpEntityHeader::SetContentLanguage);
  text("ContentLength", FContentLength, &TkxHttpEntityHeader::SetContentLength);
  text("ContentType", FContentType, &TkxHttpEntityHeader::SetContentType);
  text("ContentVersion", FContentVersion, &TkxHttpEntityHeader::SetContentVersion);
  text("Date", FDate, &TkxHttpEntityHeader::SetDate);
  text("Expires", FExpires, &TkxHttpEntityHeader::SetExpires);
  text("LastModified", FLastModified, &TkxHttpEntityHeader::SetLastModified);
  text("ProxyConnection", FProxyConnection, &TkxHttpEntityHeader::SetProxyConnection);
  text("TransferEncoding", FTransferEncoding, &TkxHttpEntityHeader::SetTransferEncoding);
  Filer.ObjectProperty("ExtraFields", *FExtraFields);
}

void TkxHttpEntityHeader::BeginUpdate() { ++FUpdateLevel; }

void TkxHttpEntityHeader::EndUpdate() {
  if (FUpdateLevel == 0) return;
  --FUpdateLevel;
  Changed();
}

void TkxHttpEntityHeader::Changed() {
  if (FUpdateLevel == 0 && OnChange) OnChange(*this);
}

void TkxHttpEntityHeader::SetString(std::string& Field, const std::string& Value) {
  if (Field == Value) return;
  Field = Value;
  Changed();
}

void TkxHttpEntityHeader::SetBoundary(const std::string& Value) {
  if (FBoundary == Value) return;
  FBoundary = Value;
  Changed();
  FBoundary = Value;
}

void TkxHttpEntityHeader::SetCharSet(const std::string& Value) { SetString(FCharSet, Value); }
void TkxHttpEntityHeader::SetCacheControl(const std::string& Value) {
  SetString(FCacheControl, Value);
}
void TkxHttpEntityHeader::SetConnection(const std::string& Value) { SetString(FConnection, Value); }
void TkxHttpEntityHeader::SetContentEncoding(const std::string& Value) {
  SetString(FContentEncoding, Value);
}
void TkxHttpEntityHeader::SetContentLanguage(const std::string& Value) {
  SetString(FContentLanguage, Value);
}
void TkxHttpEntityHeader::SetContentLength(const std::string& Value) {
  SetString(FContentLength, Value);
}
void TkxHttpEntityHeader::SetContentType(const std::string& Value) {
  SetString(FContentType, Value);
}
void TkxHttpEntityHeader::SetContentVersion(const std::string& Value) {
  SetString(FContentVersion, Value);
}
void TkxHttpEntityHeader::SetDate(const std::string& Value) { SetString(FDate, Value); }
void TkxHttpEntityHeader::SetExpires(const std::string& Value) { SetString(FExpires, Value); }
void TkxHttpEntityHeader::SetLastModified(const std::string& Value) {
  SetString(FLastModified, Value);
}
void TkxHttpEntityHeader::SetProxyConnection(const std::string& Value) {
  SetString(FProxyConnection, Value);
}
void TkxHttpEntityHeader::SetTransferEncoding(const std::string& Value) {
  SetString(FTransferEncoding, Value);
}

void TkxHttpEntityHeader::SetExtraFields(const TStringList& Value) {
  if (&Value == FExtraFields.get() || *FExtraFields == Value) return;
  FExtraFields->Assign(Value);
}

void TkxHttpEntityHeader::ParseFields(TkxHeaderFieldList& Fields) {
  SetCacheControl(Fields.GetFieldValue("Cache-Control"));
  SetConnection(Fields.GetFieldValue("Connection"));
  SetContentEncoding(Fields.GetFieldValue("Content-Encoding"));
  SetContentLanguage(Fields.GetFieldValue("Content-Language"));
  SetContentLength(Fields.GetFieldValue("Content-Length"));
  SetContentVersion(Fields.GetFieldValue("Content-Version"));
  SetDate(Fields.GetFieldValue("Date"));
  SetExpires(Fields.GetFieldValue("Expires"));
  SetLastModified(Fields.GetFieldValue("Last-Modified"));
  SetProxyConnection(Fields.GetFieldValue("Proxy-Connection"));
  SetTransferEncoding(Fields.GetFieldValue("Transfer-Encoding"));
  ParseContentType(Fields);
}

void TkxHttpEntityHeader::ParseContentType(TkxHeaderFieldList& Fields) {
  const std::string value = Fields.GetFieldValue("Content-Type");
  SetContentType(Fields.GetItemValue(value, std::string()));
  SetBoundary(Fields.GetItemValue(value, "boundary"));
  SetCharSet(Fields.GetItemValue(value, "charset"));
}

void TkxHttpEntityHeader::AssignFields(TkxHeaderFieldList& Fields) {
  Fields.AddField("Content-Encoding", FContentEncoding);
  Fields.AddField("Content-Language", FContentLanguage);
  Fields.AddField("Content-Length", FContentLength);
  Fields.AddField("Content-Version", FContentVersion);
  AssignContentType(Fields);
  Fields.AddField("Date", FDate);
  Fields.AddField("Expires", FExpires);
  Fields.AddField("Last-Modified", FLastModified);
  Fields.AddField("Transfer-Encoding", FTransferEncoding);
  Fields.AddField("Cache-Control", FCacheControl);
  Fields.AddField("Connection", FConnection);
  Fields.AddField("Proxy-Connection", FProxyConnection);
  Fields.AddFields(*FExtraFields);
}

void TkxHttpEntityHeader::AssignContentType(TkxHeaderFieldList& Fields) {
  Fields.AddField("Content-Type", FContentType);
  if (FContentType.empty()) return;
  Fields.AddFieldItem("Content-Type", "boundary", FBoundary);
  Fields.AddFieldItem("Content-Type", "charset", FCharSet);
}

// ---- TkxHttpRequestHeader

TkxHttpRequestHeader::TkxHttpRequestHeader() {
  // The base constructor ran the base versions; add what this class contributes.
  RegisterKnownFields();
  ClearFields();
}

void TkxHttpRequestHeader::RegisterKnownFields() {
  TkxHttpEntityHeader::RegisterKnownFields();
  for (const char* name :
       {"Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language", "Authorization", "Host",
        "Proxy-Authorization", "Range", "Referer", "User-Agent"}) {
    AddKnownField(name);
  }
}

void TkxHttpRequestHeader::ClearFields() {
  InUpdate(*this, [this] {
    TkxHttpEntityHeader::ClearFields();
    SetAccept("*/*");
    SetAcceptCharSet(std::string());
    SetAcceptEncoding(std::string());
    SetAcceptLanguage(std::string());
    SetAuthorization(std::string());
    SetHost(std::string());
    SetProxyAuthorization(std::string());
    SetRange(std::string());
    SetReferer(std::string());
    SetUserAgent(std::string());
  });
}

void TkxHttpRequestHeader::Assign(const TPersistent& Source) {
  if (!dynamic_cast<const TkxHttpEntityHeader*>(&Source)) {
    TPersistent::Assign(Source);  // the copy error, before anything changes
    return;
  }
  InUpdate(*this, [&] {
    TkxHttpEntityHeader::Assign(Source);
    const auto* source = dynamic_cast<const TkxHttpRequestHeader*>(&Source);
    if (!source) return;
    SetAccept(source->FAccept);
    SetAcceptCharSet(source->FAcceptCharSet);
    SetAcceptEncoding(source->FAcceptEncoding);
    SetAcceptLanguage(source->FAcceptLanguage);
    SetAuthorization(source->FAuthorization);
    SetHost(source->FHost);
    SetProxyAuthorization(source->FProxyAuthorization);
    SetRange(source->FRange);
    SetReferer(source->FReferer);
    SetUserAgent(source->FUserAgent);
  });
}

void TkxHttpRequestHeader::DefineProperties(TFiler& Filer) {
  TkxHttpEntityHeader::DefineProperties(Filer);
  auto text = [&](const char* Name, const std::string& Value, const char* Default,
                  void (TkxHttpRequestHeader::*Set)(const std::string&)) {
    Filer.StringProperty(Name, Value, Default,
                         [this, Set](const std::string& V) { (this->*Set)(V); });
  };
  // Accept holds "*/*" after construction, so that is the value not stored.
  text("Accept", FAccept, "*/*", &TkxHttpRequestHeader::SetAccept);
  text("AcceptCharSet", FAcceptCharSet, "", &TkxHttpRequestHeader::SetAcceptCharSet);
  text("AcceptEncoding", FAcceptEncoding, "", &TkxHttpRequestHeader::SetAcceptEncoding);
  text("AcceptLanguage", FAcceptLanguage, "", &TkxHttpRequestHeader::SetAcceptLanguage);
  text("Authorization", FAuthorization, "", &TkxHttpRequestHeader::SetAuthorization);
  text("Host", FHost, "", &TkxHttpRequestHeader::SetHost);
  text("ProxyAuthorization", FProxyAuthorization, "", &TkxHttpRequestHeader::SetProxyAuthorization);
  text("Range", FRange, "", &TkxHttpRequestHeader::SetRange);
  text("Referer", FReferer, "", &TkxHttpRequestHeader::SetReferer);
  text("UserAgent", FUserAgent, "", &TkxHttpRequestHeader::SetUserAgent);
}

void TkxHttpRequestHeader::ParseFields(TkxHeaderFieldList& Fields) {
  TkxHttpEntityHeader::ParseFields(Fields);
  SetAccept(Fields.GetFieldValue("Accept"));
  SetAcceptCharSet(Fields.GetFieldValue("Accept-Charset"));
  SetAcceptEncoding(Fields.GetFieldValue("Accept-Encoding"));
  SetAcceptLanguage(Fields.GetFieldValue("Accept-Language"));
  SetAuthorization(Fields.GetFieldValue("Authorization"));
  SetHost(Fields.GetFieldValue("Host"));
  SetProxyAuthorization(Fields.GetFieldValue("Proxy-Authorization"));
  SetRange(Fields.GetFieldValue("Range"));
  SetReferer(Fields.GetFieldValue("Referer"));
  SetUserAgent(Fields.GetFieldValue("User-Agent"));
}

void TkxHttpRequestHeader::AssignFields(TkxHeaderFieldList& Fields) {
  Fields.AddField("Accept", FAccept);
  Fields.AddField("Accept-Charset", FAcceptCharSet);
  Fields.AddField("Accept-Encoding", FAcceptEncoding);
  Fields.AddField("Accept-Language", FAcceptLanguage);
  Fields.AddField("Range", FRange);
  Fields.AddField("Referer", FReferer);
  Fields.AddField("Host", FHost);
  Fields.AddField("User-Agent", FUserAgent);
  Fields.AddField("Authorization", FAuthorization);
  Fields.AddField("Proxy-Authorization", FProxyAuthorization);
  TkxHttpEntityHeader::AssignFields(Fields);
}

void TkxHttpRequestHeader::SetAccept(const std::string& Value) { SetString(FAccept, Value); }
void TkxHttpRequestHeader::SetAcceptCharSet(const std::string& Value) {
  SetString(FAcceptCharSet, Value);
}
void TkxHttpRequestHeader::SetAcceptEncoding(const std::string& Value) {
  SetString(FAcceptEncoding, Value);
}
void TkxHttpRequestHeader::SetAcceptLanguage(const std::string& Value) {
  SetString(FAcceptLanguage, Value);
}
void TkxHttpRequestHeader::SetAuthorization(const std::string& Value) {
  SetString(FAuthorization, Value);
}
void TkxHttpRequestHeader::SetHost(const std::string& Value) { SetString(FHost, Value); }
void TkxHttpRequestHeader::SetProxyAuthorization(const std::string& Value) {
  SetString(FProxyAuthorization, Value);
}
void TkxHttpRequestHeader::SetRange(const std::string& Value) { SetString(FRange, Value); }
void TkxHttpRequestHeader::SetReferer(const std::string& Value) { SetString(FReferer, Value); }
void TkxHttpRequestHeader::SetUserAgent(const std::string& Value) { SetString(FUserAgent, Value); }

}  // namespace kx
