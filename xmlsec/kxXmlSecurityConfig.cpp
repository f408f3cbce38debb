// The XML security configuration, its algorithm tables and its namespace prefix table.
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <limits>
#include <vector>

namespace kx {

namespace {

// CryptoAPI algorithm identifiers of the default tables.
constexpr int32_t CALG_MD2 = 0x8001;
constexpr int32_t CALG_MD5 = 0x8003;
constexpr int32_t CALG_SHA1 = 0x8004;
constexpr int32_t CALG_AES_128 = 0x660E;
constexpr int32_t CALG_AES_192 = 0x660F;
constexpr int32_t CALG_AES_256 = 0x6610;

const std::vector<std::string> PaddingModeNames = {"pmNone", "pmZeros", "pmPKCS7", "pmANSIX923",
                                                   "pmISO10126"};
const std::vector<std::string> SignatureStyleNames = {"ssDotNet", "ssJava"};

// A stored integer narrowed to 32 bits; a value out of range is an invalid property value.
int32_t ToInt32(int64_t Value) {
  if (Value < std::numeric_limits<int32_t>::min() || Value > std::numeric_limits<int32_t>::max())
    Raise(rtl_err::InvalidPropertyValue);
  return static_cast<int32_t>(Value);
}

}  // namespace

// ---- TkxXmlSecurityAlgorithm

void TkxXmlSecurityAlgorithm::Assign(const TPersistent& Source) {
  if (const auto* other = dynamic_cast<const TkxXmlSecurityAlgorithm*>(&Source)) {
    SetName(other->Name());
    SetIdentifier(other->Identifier());
    return;
  }
  TCollectionItem::Assign(Source);
}

void TkxXmlSecurityAlgorithm::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("Name", FName, "", [this](const std::string& v) { SetName(v); });
  Filer.IntProperty("Identifier", FIdentifier, 0, [this](int64_t v) { SetIdentifier(ToInt32(v)); });
}

void TkxXmlSecurityAlgorithm::SetName(const std::string& Value) {
  if (Value == FName) return;
  FName = Value;
  Changed(false);
}

void TkxXmlSecurityAlgorithm::SetIdentifier(int32_t Value) {
  if (Value == FIdentifier) return;
  FIdentifier = Value;
  Changed(false);
}

// ---- TkxXmlEncryptionAlgorithm

void TkxXmlEncryptionAlgorithm::Assign(const TPersistent& Source) {
  TkxXmlSecurityAlgorithm::Assign(Source);
  if (const auto* other = dynamic_cast<const TkxXmlEncryptionAlgorithm*>(&Source))
    SetKeySize(other->KeySize());
}

void TkxXmlEncryptionAlgorithm::DefineProperties(TFiler& Filer) {
  TkxXmlSecurityAlgorithm::DefineProperties(Filer);
  Filer.IntProperty("KeySize", FKeySize, 0, [this](int64_t v) { SetKeySize(ToInt32(v)); });
}

void TkxXmlEncryptionAlgorithm::SetKeySize(int32_t Value) {
  if (Value == FKeySize) return;
  FKeySize = Value;
  Changed(false);
}

// ---- TkxXmlSecurityAlgorithmList

TkxXmlSecurityAlgorithmList::TkxXmlSecurityAlgorithmList(TPersistent* Owner)
    : TkxXmlSecurityAlgorithmList(Owner, [] {
        return std::unique_ptr<TCollectionItem>(std::make_unique<TkxXmlSecurityAlgorithm>());
      }) {}

TkxXmlSecurityAlgorithmList::TkxXmlSecurityAlgorithmList(TPersistent* Owner,
                                                         TCollectionItemFactory ItemFactory)
    : TCollection(Owner, std::move(ItemFactory)) {}

TkxXmlSecurityAlgorithm* TkxXmlSecurityAlgorithmList::Items(int Index) const {
  return static_cast<TkxXmlSecurityAlgorithm*>(GetItem(Index));
}

TkxXmlSecurityAlgorithm* TkxXmlSecurityAlgorithmList::AddAlgorithm(const std::string& Name,
                                                                   int32_t Identifier) {
  auto* item = static_cast<TkxXmlSecurityAlgorithm*>(Add());
  item->SetName(Name);
  item->SetIdentifier(Identifier);
  return item;
}

TkxXmlSecurityAlgorithm* TkxXmlSecurityAlgorithmList::FindAlgorithm(const std::string& Text) const {
  for (int i = 0; i < Count(); ++i) {
    TkxXmlSecurityAlgorithm* item = Items(i);
    // An empty name occurs nowhere: an unnamed item must not capture every lookup.
    if (!item->Name().empty() && Text.find(item->Name()) != std::string::npos) return item;
  }
  return nullptr;
}

int32_t TkxXmlSecurityAlgorithmList::GetAlgorithmIdentifier(const std::string& Text) const {
  const TkxXmlSecurityAlgorithm* item = FindAlgorithm(Text);
  return item ? item->Identifier() : 0;
}

// ---- TkxXmlEncryptionAlgorithmList

TkxXmlEncryptionAlgorithmList::TkxXmlEncryptionAlgorithmList(TPersistent* Owner)
    : TkxXmlSecurityAlgorithmList(Owner, [] {
        return std::unique_ptr<TCollectionItem>(std::make_unique<TkxXmlEncryptionAlgorithm>());
      }) {}

TkxXmlEncryptionAlgorithm* TkxXmlEncryptionAlgorithmList::Items(int Index) const {
  return static_cast<TkxXmlEncryptionAlgorithm*>(GetItem(Index));
}

TkxXmlEncryptionAlgorithm* TkxXmlEncryptionAlgorithmList::AddAlgorithm(const std::string& Name,
                                                                       int32_t Identifier,
                                                                       int32_t KeySize) {
  auto* item = static_cast<TkxXmlEncryptionAlgorithm*>(
      TkxXmlSecurityAlgorithmList::AddAlgorithm(Name, Identifier));
  item->SetKeySize(KeySize);
  return item;
}

TkxXmlEncryptionAlgorithm* TkxXmlEncryptionAlgorithmList::FindAlgorithm(
    const std::string& Text) const {
  return static_cast<TkxXmlEncryptionAlgorithm*>(TkxXmlSecurityAlgorithmList::FindAlgorithm(Text));
}

// ---- TkxSoapNameSpace

void TkxSoapNameSpace::Assign(const TPersistent& Source) {
  if (const auto* other = dynamic_cast<const TkxSoapNameSpace*>(&Source)) {
    SetPrefix(other->Prefix());
    SetNameSpace(other->NameSpace());
    return;
  }
  TCollectionItem::Assign(Source);
}

void TkxSoapNameSpace::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("Prefix", FPrefix, "", [this](const std::string& v) { SetPrefix(v); });
  Filer.StringProperty("NameSpace", FNameSpace, "",
                       [this](const std::string& v) { SetNameSpace(v); });
}

void TkxSoapNameSpace::SetPrefix(const std::string& Value) {
  if (Value == FPrefix) return;
  FPrefix = Value;
  Changed(false);
}

void TkxSoapNameSpace::SetNameSpace(const std::string& Value) {
  if (Value == FNameSpace) return;
  FNameSpace = Value;
  Changed(false);
}

// ---- TkxSoapNameSpaceList

const char* const TkxSoapNameSpaceList::DefaultExtractNamespacePattern =
    R"(xmlns\:\w*\s*=\s*\"[^\"]*\")";

TkxSoapNameSpaceList::TkxSoapNameSpaceList(TPersistent* Owner)
    : TTypedCollection<TkxSoapNameSpace>(Owner),
      FExtractNamespacePattern(DefaultExtractNamespacePattern) {}

void TkxSoapNameSpaceList::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("ExtractNamespacePattern", FExtractNamespacePattern,
                       DefaultExtractNamespacePattern,
                       [this](const std::string& v) { SetExtractNamespacePattern(v); });
}

TkxSoapNameSpace* TkxSoapNameSpaceList::AddNameSpace(const std::string& Prefix,
                                                     const std::string& NameSpace) {
  TkxSoapNameSpace* item = Add();
  item->SetPrefix(Prefix);
  item->SetNameSpace(NameSpace);
  return item;
}

TkxSoapNameSpace* TkxSoapNameSpaceList::FindNameSpace(const std::string& NameSpace) const {
  for (int i = 0; i < Count(); ++i) {
    if (Items(i)->NameSpace() == NameSpace) return Items(i);
  }
  return nullptr;
}

std::string TkxSoapNameSpaceList::GetPrefix(const std::string& NameSpace) const {
  const TkxSoapNameSpace* item = FindNameSpace(NameSpace);
  return item ? item->Prefix() : std::string();
}

void TkxSoapNameSpaceList::SetExtractNamespacePattern(const std::string& Value) {
  if (Value == FExtractNamespacePattern) return;
  FExtractNamespacePattern = Value;
  Changed();
}

// ---- TkxXmlSecurityConfig

TkxXmlSecurityConfig::TkxXmlSecurityConfig(TPersistent* Owner)
    : FOwner(Owner),
      FHashAlgorithms(std::make_unique<TkxXmlSecurityAlgorithmList>(this)),
      FCryptAlgorithms(std::make_unique<TkxXmlEncryptionAlgorithmList>(this)),
      FNamespaces(std::make_unique<TkxSoapNameSpaceList>(this)) {
  InitAlgorithms();
  InitNamespaces();
}

TkxXmlSecurityConfig::~TkxXmlSecurityConfig() = default;

void TkxXmlSecurityConfig::Assign(const TPersistent& Source) {
  const auto* other = dynamic_cast<const TkxXmlSecurityConfig*>(&Source);
  if (!other) {
    TPersistent::Assign(Source);
    return;
  }
  if (other == this) return;
  FIdName = other->FIdName;
  FPaddingMode = other->FPaddingMode;
  FProviderType = other->FProviderType;
  FCSP = other->FCSP;
  FCryptAlgorithms->Assign(*other->FCryptAlgorithms);
  FHashAlgorithms->Assign(*other->FHashAlgorithms);
}

void TkxXmlSecurityConfig::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("IdName", FIdName, "Id", [this](const std::string& v) { SetIdName(v); });
  Filer.EnumProperty("PaddingMode", FPaddingMode, pmISO10126, PaddingModeNames,
                     [this](int v) { SetPaddingMode(static_cast<TkxPaddingMode>(v)); });
  Filer.StringProperty("CSP", FCSP, "", [this](const std::string& v) { SetCSP(v); });
  Filer.IntProperty("ProviderType", FProviderType, 1,
                    [this](int64_t v) { SetProviderType(ToInt32(v)); });
  Filer.CollectionProperty("HashAlgorithms", *FHashAlgorithms);
  Filer.CollectionProperty("CryptAlgorithms", *FCryptAlgorithms);
  Filer.EnumProperty("SignatureStyle", FSignatureStyle, ssJava, SignatureStyleNames,
                     [this](int v) { SetSignatureStyle(static_cast<TkxSignatureStyle>(v)); });
  Filer.ObjectProperty("Namespaces", *FNamespaces);
  Filer.CollectionProperty("Namespaces", *FNamespaces);
  Filer.BoolProperty("EnableCrlfEncoding", FEnableCrlfEncoding, true,
                     [this](bool v) { SetEnableCrlfEncoding(v); });
}

void TkxXmlSecurityConfig::SetIdName(const std::string& Value) {
  if (Value == FIdName) return;
  FIdName = Value;
  Changed();
}

void TkxXmlSecurityConfig::SetPaddingMode(TkxPaddingMode Value) {
  if (Value == FPaddingMode) return;
  FPaddingMode = Value;
  Changed();
}

void TkxXmlSecurityConfig::SetCSP(const std::string& Value) {
  if (Value == FCSP) return;
  FCSP = Value;
  Changed();
}

void TkxXmlSecurityConfig::SetProviderType(int32_t Value) {
  if (Value == FProviderType) return;
  FProviderType = Value;
  Changed();
}

void TkxXmlSecurityConfig::SetSignatureStyle(TkxSignatureStyle Value) {
  if (Value == FSignatureStyle) return;
  FSignatureStyle = Value;
  Changed();
}

void TkxXmlSecurityConfig::SetEnableCrlfEncoding(bool Value) {
  if (Value == FEnableCrlfEncoding) return;
  FEnableCrlfEncoding = Value;
  Changed();
}

void TkxXmlSecurityConfig::SetHashAlgorithms(const TkxXmlSecurityAlgorithmList& Value) {
  FHashAlgorithms->Assign(Value);
}

void TkxXmlSecurityConfig::SetCryptAlgorithms(const TkxXmlEncryptionAlgorithmList& Value) {
  FCryptAlgorithms->Assign(Value);
}

void TkxXmlSecurityConfig::SetNamespaces(const TkxSoapNameSpaceList& Value) {
  FNamespaces->Assign(Value);
}

const char* TkxXmlSecurityConfig::GetProviderName() const {
  return Trim(FCSP).empty() ? nullptr : FCSP.c_str();
}

void TkxXmlSecurityConfig::Changed() {
  if (OnChange) OnChange(*this);
}

void TkxXmlSecurityConfig::InitAlgorithms() {
  FHashAlgorithms->BeginUpdate();
  FHashAlgorithms->AddAlgorithm("md2", CALG_MD2);
  FHashAlgorithms->AddAlgorithm("md5", CALG_MD5);
  FHashAlgorithms->AddAlgorithm("sha1", CALG_SHA1);
  FHashAlgorithms->EndUpdate();
  FCryptAlgorithms->BeginUpdate();
  FCryptAlgorithms->AddAlgorithm("aes256", CALG_AES_256, 32);
  FCryptAlgorithms->AddAlgorithm("aes192", CALG_AES_192, 24);
  FCryptAlgorithms->AddAlgorithm("aes128", CALG_AES_128, 16);
  FCryptAlgorithms->EndUpdate();
}

void TkxXmlSecurityConfig::InitNamespaces() {
  FNamespaces->BeginUpdate();
  FNamespaces->AddNameSpace("env", kxns::Soap12Envelope);
  FNamespaces->AddNameSpace("soapenv", kxns::Soap11Envelope);
  FNamespaces->AddNameSpace("ds", kxns::XmlDsig);
  FNamespaces->AddNameSpace("wsse", kxns::WsseExtension);
  FNamespaces->AddNameSpace("wsu", kxns::WsseUtility);
  FNamespaces->AddNameSpace("wsa", kxns::Addressing);
  FNamespaces->AddNameSpace("xenc", kxns::XmlEnc);
  FNamespaces->AddNameSpace("wsse11", kxns::Wsse11Extension);
  FNamespaces->AddNameSpace("ec", kxns::ExcC14n);
  FNamespaces->EndUpdate();
}

}  // namespace kx
