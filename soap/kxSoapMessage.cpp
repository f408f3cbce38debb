// The SOAP message component: construction and settings, loading an envelope, the SOAP version
// rules, the request document overrides for composing and parsing, and the event dispatchers.
// Signing is in kxSoapSigning.cpp, verification in kxSoapVerify.cpp, encryption, decryption and
// the protection mode in kxSoapEncryption.cpp.
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUnits.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/request/kxHeaderFieldList.h>
#include <kxsoap/text/kxTranslator.h>
#include <kxsoap/xmlsec/kxSoapSecurity.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>

#include <algorithm>

namespace kx {

namespace {

// Content types of a received multipart/related part that make it an XML part.
constexpr const char* XmlPartTypes[] = {"text/xml", "application/soap+xml", "application/xop+xml",
                                        "application/xml"};

bool IsXmlPartType(const std::string& ContentType) {
  for (const char* type : XmlPartTypes) {
    if (SameText(ContentType, type)) return true;
  }
  return false;
}

std::string ReadToEnd(TStream& Stream) {
  std::string bytes;
  char buffer[64 * 1024];
  for (;;) {
    const int64_t count = Stream.Read(buffer, sizeof buffer);
    if (count <= 0) break;
    bytes.append(buffer, static_cast<size_t>(count));
  }
  return bytes;
}

// Stored messages hold their parts under these class names.
void RegisterPartClasses() {
  RegisterRequestItemClass(TkxHttpRequestItemClass::Of<TkxXmlItem>());
  RegisterRequestItemClass(TkxHttpRequestItemClass::Of<TkxAttachmentItem>());
}

void UnRegisterPartClasses() {
  UnRegisterClass(TkxHttpRequestItemClass::Of<TkxXmlItem>().Name());
  UnRegisterClass(TkxHttpRequestItemClass::Of<TkxAttachmentItem>().Name());
}

TUnitRegistration Unit("kxSoapMessage", {"kxHttpRequest", "kxSoapSecurity"}, &RegisterPartClasses,
                       &UnRegisterPartClasses);

}  // namespace

// ---- construction

TkxSoapMessage::TkxSoapMessage(TComponent* AOwner) : TkxHttpRequest(AOwner) {
  // The base constructor could only make the base header.
  InitHeader();
  RegisterSecurityClasses();

  FSecurityConfig = std::make_unique<TkxXmlSecurityConfig>(this);
  FEncryptedKey = std::make_unique<TkxSoapEncryptedKeyInfo>(this);
  FSignatures = std::make_unique<TkxSoapSignatureList>(this);
  FAddressing = std::make_unique<TkxSoapAddressList>(this, *FSecurityConfig);
  FTimestamp = std::make_unique<TkxSoapTimestamp>(*FSecurityConfig);
  FUsernameToken = std::make_unique<TkxSoapUsernameToken>(*FSecurityConfig);
  FAddressBookStore = std::make_unique<TkxCertificateStore>();
  FAddressBookStore->SetStoreName("addressbook");
  FNamespaces = std::make_unique<TkxSoapNameSpaceList>(this);
  FSignerCertificates = std::make_unique<TkxCertificateList>(true);

  FSecurityConfig->OnChange = [this](TkxXmlSecurityConfig&) { NotifyChanged(); };
  FEncryptedKey->OnChange = [this](TkxSoapEncryptedKeyInfo&) { NotifyChanged(); };
  FSignatures->OnChange = [this](TCollection&, TCollectionItem*) { NotifyChanged(); };
  FAddressing->OnChange = [this](TCollection&, TCollectionItem*) { NotifyChanged(); };
  FTimestamp->OnChange = [this](TkxSoapTimestamp&) { NotifyChanged(); };
  FUsernameToken->OnChange = [this](TkxSoapUsernameToken&) { NotifyChanged(); };
  FNamespaces->OnChange = [this](TCollection&, TCollectionItem*) { NotifyChanged(); };
}

TkxSoapMessage::~TkxSoapMessage() {
  // The companions go first (in reverse order of their members); no notification runs then.
  Destroying();
  FSignerCertificates.reset();
  FNamespaces.reset();
  FAddressBookStore.reset();
  FUsernameToken.reset();
  FTimestamp.reset();
  FAddressing.reset();
  FSignatures.reset();
  FEncryptedKey.reset();
  FSecurityConfig.reset();
}

std::unique_ptr<TkxHttpRequestHeader> TkxSoapMessage::CreateHeader() {
  return std::make_unique<TkxSoapMessageHeader>(this);
}

TkxSoapMessageHeader& TkxSoapMessage::Header() {
  return static_cast<TkxSoapMessageHeader&>(TkxHttpRequest::Header());
}

const TkxSoapMessageHeader& TkxSoapMessage::Header() const {
  return static_cast<const TkxSoapMessageHeader&>(TkxHttpRequest::Header());
}

void TkxSoapMessage::DefineProperties(TFiler& Filer) {
  TkxHttpRequest::DefineProperties(Filer);
  Filer.ObjectProperty("Timestamp", *FTimestamp);
  Filer.CollectionProperty("Addressing", *FAddressing);
  Filer.ObjectProperty("UsernameToken", *FUsernameToken);
  Filer.StringProperty("BodyID", FBodyID, "", [this](const std::string& V) { SetBodyID(V); });
  Filer.BoolProperty("VerifyTimestamp", FVerifyTimestamp, true,
                     [this](bool V) { SetVerifyTimestamp(V); });
  Filer.BoolProperty("MustUnderstandSecurity", FMustUnderstandSecurity, false,
                     [this](bool V) { SetMustUnderstandSecurity(V); });
  Filer.CollectionProperty("Signatures", *FSignatures);
  Filer.ObjectProperty("EncryptedKey", *FEncryptedKey);
  Filer.ObjectProperty("Namespaces", *FNamespaces);
  Filer.CollectionProperty("Namespaces", *FNamespaces);
  Filer.StringProperty("EncodingStyle", FEncodingStyle, "http://schemas.xmlsoap.org/soap/encoding/",
                       [this](const std::string& V) { SetEncodingStyle(V); });
  Filer.EnumProperty("SoapVersion", FSoapVersion, svSoap1_2, SoapVersionNames(),
                     [this](int V) { SetSoapVersion(static_cast<TkxSoapVersion>(V)); });
  Filer.SetProperty(
      "ProtectionMode", FProtectionMode, 0, SoapProtectionNames(),
      [this](uint64_t V) { SetProtectionMode(static_cast<TkxSoapProtectionMode>(V)); });
  Filer.BoolProperty("SignBeforeEncrypt", FSignBeforeEncrypt, true,
                     [this](bool V) { SetSignBeforeEncrypt(V); });
  Filer.ObjectProperty("SecurityConfig", *FSecurityConfig);
  Filer.StringProperty("Actor", FActor, "", [this](const std::string& V) { SetActor(V); });
  Filer.IntProperty("MaxSignatures", FMaxSignatures, 5,
                    [this](int64_t V) { SetMaxSignatures(static_cast<int>(V)); });
  Filer.BoolProperty("TimestampRequired", FTimestampRequired, false,
                     [this](bool V) { SetTimestampRequired(V); });
  Filer.BoolProperty("TimestampMustBeSigned", FTimestampMustBeSigned, false,
                     [this](bool V) { SetTimestampMustBeSigned(V); });
  Filer.IntProperty("TimestampTTL", FTimestampTTL, 0,
                    [this](int64_t V) { SetTimestampTTL(static_cast<int>(V)); });
  Filer.IntProperty("FutureTimeToLive", FFutureTimeToLive, 0,
                    [this](int64_t V) { SetFutureTimeToLive(static_cast<int>(V)); });
  Filer.IntProperty("UsernameTokenTTL", FUsernameTokenTTL, 300,
                    [this](int64_t V) { SetUsernameTokenTTL(static_cast<int>(V)); });
  Filer.IntProperty("StreamingVerifyThreshold", FStreamingVerifyThreshold,
                    DefaultStreamingVerifyThreshold,
                    [this](int64_t V) { SetStreamingVerifyThreshold(V); });
  Filer.BoolProperty("RefuseUntrustedSigners", FRefuseUntrustedSigners, true,
                     [this](bool V) { SetRefuseUntrustedSigners(V); });
  auto event = [this, &Filer](const char* Name, std::string& HandlerName) {
    Filer.IdentProperty(Name, HandlerName,
                        [this, &Filer, Name, &HandlerName](const std::string& V) {
                          HandlerName = V;
                          if (!V.empty() && Filer.Root()) Filer.Root()->BindEvent(*this, Name, V);
                        });
  };
  event("OnGetSigningCertificate", FOnGetSigningCertificateName);
  event("OnGetSigningCertificateEx", FOnGetSigningCertificateExName);
  event("OnGetEncryptionCertificate", FOnGetEncryptionCertificateName);
  event("OnLoadAttachment", FOnLoadAttachmentName);
  event("OnSaveAttachment", FOnSaveAttachmentName);
  event("OnAttachmentSaved", FOnAttachmentSavedName);
}

// ---- settings

template <class T>
void TkxSoapMessage::SetSetting(T& Field, const T& Value) {
  if (Field == Value) return;
  InUpdate(*this, [&] { Field = Value; });
}

void TkxSoapMessage::SetBodyID(const std::string& Value) { SetSetting(FBodyID, Value); }
void TkxSoapMessage::SetVerifyTimestamp(bool Value) { SetSetting(FVerifyTimestamp, Value); }
void TkxSoapMessage::SetMustUnderstandSecurity(bool Value) {
  SetSetting(FMustUnderstandSecurity, Value);
}
void TkxSoapMessage::SetEncodingStyle(const std::string& Value) {
  SetSetting(FEncodingStyle, Value);
}
void TkxSoapMessage::SetSoapVersion(TkxSoapVersion Value) { SetSetting(FSoapVersion, Value); }
void TkxSoapMessage::SetProtectionMode(TkxSoapProtectionMode Value) {
  SetSetting(FProtectionMode, Value);
}
void TkxSoapMessage::SetSignBeforeEncrypt(bool Value) { SetSetting(FSignBeforeEncrypt, Value); }
void TkxSoapMessage::SetActor(const std::string& Value) { SetSetting(FActor, Value); }
void TkxSoapMessage::SetMaxSignatures(int Value) { SetSetting(FMaxSignatures, Value); }
void TkxSoapMessage::SetStreamingVerifyThreshold(int64_t Value) {
  SetSetting(FStreamingVerifyThreshold, Value < 0 ? int64_t{0} : Value);
}
void TkxSoapMessage::SetTimestampRequired(bool Value) { SetSetting(FTimestampRequired, Value); }
void TkxSoapMessage::SetTimestampMustBeSigned(bool Value) {
  SetSetting(FTimestampMustBeSigned, Value);
}
void TkxSoapMessage::SetTimestampTTL(int Value) { SetSetting(FTimestampTTL, Value); }
void TkxSoapMessage::SetFutureTimeToLive(int Value) { SetSetting(FFutureTimeToLive, Value); }
void TkxSoapMessage::SetUsernameTokenTTL(int Value) { SetSetting(FUsernameTokenTTL, Value); }
void TkxSoapMessage::SetRefuseUntrustedSigners(bool Value) {
  SetSetting(FRefuseUntrustedSigners, Value);
}

void TkxSoapMessage::ApplyReceiverProfile(TkxSoapReceiverProfile Profile) {
  const bool strict = Profile == rpStrict;
  InUpdate(*this, [&] {
    SetTimestampMustBeSigned(strict);
    SetTimestampTTL(strict ? 300 : 0);
    SetFutureTimeToLive(strict ? 60 : 0);
  });
}

// ---- the receiver's algorithms

TkxSoapAlgorithmPolicy TkxSoapAlgorithmPolicy::ForProfile(TkxSoapReceiverProfile Profile) {
  TkxSoapAlgorithmPolicy policy;
  if (Profile != rpStrict) return policy;
  // Every row of the table except the weak ones; rows not implemented yet stay in the lists so
  // that the table's own refusal (not supported) applies to them.
  for (const TkxXmlAlgorithm& row : XmlAlgorithms()) {
    const std::string uri(row.Uri);
    switch (row.Kind) {
      case TkxAlgorithmKind::akSignature:
        if (row.Hash != TkxHashAlgorithm::haSha1) policy.SignatureMethods.push_back(uri);
        break;
      case TkxAlgorithmKind::akDigest:
        if (row.Hash != TkxHashAlgorithm::haSha1) policy.DigestMethods.push_back(uri);
        break;
      case TkxAlgorithmKind::akKeyTransport:
        if (row.Mode != TkxAlgorithmMode::amRsa15) policy.KeyTransportMethods.push_back(uri);
        break;
      case TkxAlgorithmKind::akBlockCipher:
        if (row.Mode != TkxAlgorithmMode::amCbc) policy.ContentEncryptionMethods.push_back(uri);
        break;
      case TkxAlgorithmKind::akCanonicalization:
        break;
    }
  }
  policy.MinRsaKeyBits = 2048;
  return policy;
}

bool TkxSoapAlgorithmPolicy::Allows(const std::vector<std::string>& List, const std::string& Uri) {
  return List.empty() || std::find(List.begin(), List.end(), Uri) != List.end();
}

void TkxSoapMessage::NotifyChanged() {
  BeginUpdate();
  EndUpdate();
}

// ---- content

void TkxSoapMessage::LoadEnvelope(const TStringList& AEnvelope, const std::string& ASoapAction) {
  Clear();
  LoadEnvelopePart(AEnvelope.Text(), ASoapAction);
}

void TkxSoapMessage::LoadEnvelopeText(std::string AEnvelope, const std::string& ASoapAction) {
  Clear();
  NormalizeLineBreaks(AEnvelope);
  LoadEnvelopePart(std::move(AEnvelope), ASoapAction);
}

void TkxSoapMessage::LoadEnvelopePart(std::string&& AText, const std::string& ASoapAction) {
  TkxXmlItem* part = AddXmlPart(std::move(AText));
  part->SetCharSet(Header().CharSet());
  Header().SetContentType(SoapContentTypes[FSoapVersion]);
  if (FSoapVersion == svSoap1_1) Header().SetSoapAction(ASoapAction);
}

TkxXmlItem* TkxSoapMessage::AddXmlPart(std::string AXmlText) {
  TkxXmlItem* part = nullptr;
  InUpdate(*this, [&] {
    SetSoapVersion(IsSoap12Envelope(AXmlText) ? svSoap1_2 : svSoap1_1);
    part = Items().AddItem<TkxXmlItem>();
    part->SetXmlText(std::move(AXmlText));
  });
  return part;
}

TkxAttachmentItem* TkxSoapMessage::AddAttachmentPart() {
  TkxAttachmentItem* part = nullptr;
  InUpdate(*this, [&] { part = Items().AddItem<TkxAttachmentItem>(); });
  return part;
}

TkxXmlItem* TkxSoapMessage::FirstXmlPart() const {
  for (int i = 0; i < Items().Count(); ++i) {
    if (auto* part = dynamic_cast<TkxXmlItem*>(Items().Items(i))) return part;
  }
  return nullptr;
}

bool TkxSoapMessage::IsSoap12Envelope(const std::string& AText) {
  return AText.find(SoapEnvelopeNamespaces[svSoap1_2]) != std::string::npos;
}

void TkxSoapMessage::AddMustUnderstand(const IXMLDOMNode& Element, bool Flag) {
  kx::AddMustUnderstand(Element, Flag, FSoapVersion, *FSecurityConfig);
}

bool TkxSoapMessage::ReadMustUnderstand(const IXMLDOMNode& Element) {
  return kx::ReadMustUnderstand(Element);
}

// ---- request document overrides

TkxHttpRequestItem* TkxSoapMessage::CreateItem(TkxHeaderFieldList& AFields) {
  if (!SameText(Header().ContentType(), "multipart/related"))
    return TkxHttpRequest::CreateItem(AFields);
  const std::string type =
      AFields.GetItemValue(AFields.GetFieldValue("Content-Type"), std::string());
  if (!IsXmlPartType(type)) return AddAttachmentPart();
  if (Header().Start().empty() || SameText(AFields.GetFieldValue("Content-ID"), Header().Start()))
    return AddReceivedXmlPart(AFields);
  return AddAttachmentPart();
}

TkxXmlItem* TkxSoapMessage::AddReceivedXmlPart(TkxHeaderFieldList& AFields) {
  TkxXmlItem* part = nullptr;
  InUpdate(*this, [&] {
    // The envelope's text decides the version when it has arrived (TkxXmlItem::AfterAddData).
    // Until then the root part's content type tells: "application/soap+xml" itself, or as the
    // "type" of an XOP root. Later XML parts leave the root's version alone.
    if (!FirstXmlPart()) {
      const std::string value = AFields.GetFieldValue("Content-Type");
      const bool soap12 =
          SameText(AFields.GetItemValue(value, std::string()), SoapContentTypes[svSoap1_2]) ||
          SameText(AFields.GetItemValue(value, "type"), SoapContentTypes[svSoap1_2]);
      SetSoapVersion(soap12 ? svSoap1_2 : svSoap1_1);
    }
    part = Items().AddItem<TkxXmlItem>();
  });
  return part;
}

void TkxSoapMessage::ParseBody(TStream& AStream) {
  const std::string contentType = LowerCase(Header().ContentType());
  if (!contentType.empty()) {
    bool soap = contentType.find("multipart/related") != std::string::npos;
    for (const char* type : XmlPartTypes)
      soap = soap || contentType.find(type) != std::string::npos;
    if (!soap) {
      TkxHttpRequest::ParseBody(AStream);
      return;
    }
  }
  const std::string bytes = ReadToEnd(AStream);
  const std::string text =
      bytes.empty() ? std::string()
                    : TkxTranslator::GetString(bytes.data(), static_cast<int64_t>(bytes.size()),
                                               Header().CharSet());
  TkxXmlItem* part = AddXmlPart(text);
  part->SetCharSet(Header().CharSet());
  part->AfterAddData();
}

std::string TkxSoapMessage::GetItemsContentType() {
  for (int i = 0; i < Items().Count(); ++i) {
    if (dynamic_cast<TkxSoapMessageItem*>(Items().Items(i)))
      return Items().Count() > 1 ? std::string("multipart/related")
                                 : std::string(SoapContentTypes[FSoapVersion]);
  }
  return TkxHttpRequest::GetItemsContentType();
}

void TkxSoapMessage::UpdateHeader() {
  TkxHttpRequest::UpdateHeader();
  if (Items().Count() < 2) return;
  const auto* first = dynamic_cast<TkxSoapMessageItem*>(Items().Items(0));
  if (!first) return;
  if (Header().Start().empty()) Header().SetStart(first->ContentID());
  if (Header().SubType().empty()) Header().SetSubType(first->ContentType());
}

void TkxSoapMessage::ResetContent() {
  InUpdate(*this, [this] {
    FAddressing->Clear();
    FTimestamp->Clear();
    FUsernameToken->Clear();
    FNamespaces->Clear();
    SetSoapVersion(svSoap1_2);
    SetBodyID("");
    SetMustUnderstandSecurity(false);
    FSignatures->Clear();
    FSignerCertificates->Clear();
    FSignedPaths.clear();
    FSignerTrust.clear();
    FEncryptedKey->SetDefaults();
    // AddressBookStore is left alone: other parties' certificates are configuration that a
    // receiver fills before it loads the messages it checks, not content of one message.
    TkxHttpRequest::ResetContent();
  });
}

// ---- dispatchers

void TkxSoapMessage::DoSaveData(TkxHttpRequestItem& AItem, std::unique_ptr<TStream>& AData) {
  TkxHttpRequest::DoSaveData(AItem, AData);
  if (auto* attachment = dynamic_cast<TkxAttachmentItem*>(&AItem); attachment && !AData)
    DoSaveAttachment(*attachment, attachment->ContentID(), AData);
}

void TkxSoapMessage::DoLoadData(TkxHttpRequestItem& AItem, std::unique_ptr<TStream>& AData) {
  TkxHttpRequest::DoLoadData(AItem, AData);
  if (auto* attachment = dynamic_cast<TkxAttachmentItem*>(&AItem); attachment && !AData)
    DoLoadAttachment(*attachment, attachment->ContentID(), AData);
}

void TkxSoapMessage::DoDataAdded(TkxHttpRequestItem& AItem, TStream& AData) {
  TkxHttpRequest::DoDataAdded(AItem, AData);
  if (auto* attachment = dynamic_cast<TkxAttachmentItem*>(&AItem))
    DoAttachmentSaved(*attachment, attachment->ContentID(), AData);
}

void TkxSoapMessage::DoGetSigningCertificate(TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate,
                                             TkxCertificateList& AExtraCerts, bool& Handled) {
  if (OnGetSigningCertificate)
    OnGetSigningCertificate(*this, AKeyInfo, ACertificate, AExtraCerts, Handled);
}

void TkxSoapMessage::DoGetSigningCertificateEx(
    TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate, TkxCertificateList& AExtraCerts,
    std::string& AStoreName, TkxCertificateStoreLocation& AStoreLocation, bool& Handled) {
  if (OnGetSigningCertificateEx)
    OnGetSigningCertificateEx(*this, AKeyInfo, ACertificate, AExtraCerts, AStoreName,
                              AStoreLocation, Handled);
}

void TkxSoapMessage::DoGetEncryptionCertificate(
    TkxXmlKeyInfo* AKeyInfo, TkxCertificate*& ACertificate, TkxCertificateList& AExtraCerts,
    std::string& AStoreName, TkxCertificateStoreLocation& AStoreLocation, bool& Handled) {
  if (OnGetEncryptionCertificate)
    OnGetEncryptionCertificate(*this, AKeyInfo, ACertificate, AExtraCerts, AStoreName,
                               AStoreLocation, Handled);
}

void TkxSoapMessage::DoSaveAttachment(TkxAttachmentItem& AItem, const std::string& AContentID,
                                      std::unique_ptr<TStream>& AData) {
  if (OnSaveAttachment) OnSaveAttachment(*this, AItem, AContentID, AData);
}

void TkxSoapMessage::DoLoadAttachment(TkxAttachmentItem& AItem, const std::string& AContentID,
                                      std::unique_ptr<TStream>& AData) {
  if (OnLoadAttachment) OnLoadAttachment(*this, AItem, AContentID, AData);
}

void TkxSoapMessage::DoAttachmentSaved(TkxAttachmentItem& AItem, const std::string& AContentID,
                                       TStream& AData) {
  if (OnAttachmentSaved) OnAttachmentSaved(*this, AItem, AContentID, AData);
}

}  // namespace kx
