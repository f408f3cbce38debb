// Security descriptions of a SOAP message: key parameters, signature and encrypted-key infos,
// the objects they create and the copy-backs from live objects.
#include <kxsoap/soap/kxSoapSecurityInfo.h>

#include <kxsoap/crypto/kxCryptRandom.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xml/kxXmlUtils.h>

#include <vector>

namespace kx {

namespace {

const std::vector<std::string> IncludeFlagNames = {"ifX509IssuerSerial", "ifX509SKI",
                                                   "ifX509SubjectName", "ifX509Certificate"};

constexpr const char* X509CertificateKeyClass = "TkxXmlX509CertificateKeyInfo";
constexpr const char* SKIKeyClass = "TkxXmlSKIKeyInfo";

}  // namespace

// ---- TkxSoapSecurityKeyParameters

TkxSoapSecurityKeyParameters::TkxSoapSecurityKeyParameters(TkxSoapSecurityInfo* Owner)
    : FOwner(Owner) {}

TPersistent* TkxSoapSecurityKeyParameters::GetOwner() const { return FOwner; }

void TkxSoapSecurityKeyParameters::Changed() {
  if (FOwner) FOwner->Changed();
}

void TkxSoapSecurityKeyParameters::Assign(const TPersistent& Source) {
  if (const auto* other = dynamic_cast<const TkxSoapSecurityKeyParameters*>(&Source)) {
    SetID(other->ID());
    SetSecurityTokenReferenceID(other->SecurityTokenReferenceID());
    SetBinarySecurityTokenID(other->BinarySecurityTokenID());
    SetX509DataIncludeFlags(other->X509DataIncludeFlags());
    FX509DataIncludeCertificateChain = other->X509DataIncludeCertificateChain();
    return;
  }
  TPersistent::Assign(Source);
}

void TkxSoapSecurityKeyParameters::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("ID", FID, "", [this](const std::string& v) { SetID(v); });
  Filer.StringProperty("SecurityTokenReferenceID", FSecurityTokenReferenceID, "",
                       [this](const std::string& v) { SetSecurityTokenReferenceID(v); });
  Filer.StringProperty("BinarySecurityTokenID", FBinarySecurityTokenID, "",
                       [this](const std::string& v) { SetBinarySecurityTokenID(v); });
  Filer.SetProperty("X509DataIncludeFlags", FX509DataIncludeFlags, IncludeFlag(ifX509IssuerSerial),
                    IncludeFlagNames, [this](uint64_t v) {
                      SetX509DataIncludeFlags(static_cast<TkxXmlX509DataIncludeFlags>(v));
                    });
  Filer.BoolProperty("X509DataIncludeCertificateChain", FX509DataIncludeCertificateChain, false,
                     [this](bool v) { FX509DataIncludeCertificateChain = v; });
}

void TkxSoapSecurityKeyParameters::SetID(const std::string& Value) {
  if (Value == FID) return;
  FID = Value;
  Changed();
}

void TkxSoapSecurityKeyParameters::SetSecurityTokenReferenceID(const std::string& Value) {
  if (Value == FSecurityTokenReferenceID) return;
  FSecurityTokenReferenceID = Value;
  Changed();
}

void TkxSoapSecurityKeyParameters::SetBinarySecurityTokenID(const std::string& Value) {
  if (Value == FBinarySecurityTokenID) return;
  FBinarySecurityTokenID = Value;
  Changed();
}

void TkxSoapSecurityKeyParameters::SetX509DataIncludeFlags(TkxXmlX509DataIncludeFlags Value) {
  if (Value == FX509DataIncludeFlags) return;
  FX509DataIncludeFlags = Value;
  Changed();
}

void TkxSoapSecurityKeyParameters::Clear() {
  SetID("");
  SetSecurityTokenReferenceID("");
  SetBinarySecurityTokenID("");
}

std::string TkxSoapSecurityKeyParameters::GenerateTokenId(const TkxXmlSecurityConfig& Config) {
  return "X509-" + BytesToHex(GenerateRandomBytes(16, Config.CSP(), Config.ProviderType()));
}

void TkxSoapSecurityKeyParameters::AssignFromKeyInfo(const TkxXmlKeyInfo& KeyInfo) {
  SetID(KeyInfo.Id());
  SetSecurityTokenReferenceID(KeyInfo.SecurityTokenReferenceId());
  if (const auto* token = dynamic_cast<const TkxXmlX509CertificateKeyInfo*>(&KeyInfo))
    SetBinarySecurityTokenID(UriToId(token->TokenURI()));
}

void TkxSoapSecurityKeyParameters::ApplyToKeyInfo(const TkxXmlSecurityConfig& Config,
                                                  TkxXmlKeyInfo& KeyInfo) {
  KeyInfo.SetId(FID);
  KeyInfo.SetSecurityTokenReferenceId(FSecurityTokenReferenceID);
  if (auto* token = dynamic_cast<TkxXmlX509CertificateKeyInfo*>(&KeyInfo)) {
    // Generated once and kept, so every signature made from this description uses one id.
    if (FBinarySecurityTokenID.empty()) SetBinarySecurityTokenID(GenerateTokenId(Config));
    token->SetTokenURI(IdToUri(FBinarySecurityTokenID));
  }
  if (auto* data = dynamic_cast<TkxXmlX509DataKeyInfo*>(&KeyInfo)) {
    data->SetIncludeFlags(FX509DataIncludeFlags);
    data->SetIncludeCertificateChain(FX509DataIncludeCertificateChain);
  }
}

// ---- TkxSoapSecurityInfo

TkxSoapSecurityInfo::TkxSoapSecurityInfo()
    : FKeyParameters(std::make_unique<TkxSoapSecurityKeyParameters>(this)) {
  TkxSoapSecurityInfo::SetDefaults();
}

TkxSoapSecurityInfo::~TkxSoapSecurityInfo() = default;

void TkxSoapSecurityInfo::Changed() { TCollectionItem::Changed(false); }

void TkxSoapSecurityInfo::SetDefaults() {
  SetKeyClassName("");
  SetID("");
  FKeyParameters->Clear();
}

void TkxSoapSecurityInfo::Assign(const TPersistent& Source) {
  if (const auto* other = dynamic_cast<const TkxSoapSecurityInfo*>(&Source)) {
    SetKeyClassName(other->KeyClassName());
    SetID(other->ID());
    SetKeyParameters(other->KeyParameters());
    return;
  }
  TCollectionItem::Assign(Source);
}

void TkxSoapSecurityInfo::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("ID", FID, "", [this](const std::string& v) { SetID(v); });
  Filer.StringProperty("KeyClassName", FKeyClassName, DefaultKeyClassName(),
                       [this](const std::string& v) { SetKeyClassName(v); });
  Filer.ObjectProperty("KeyParameters", *FKeyParameters);
}

void TkxSoapSecurityInfo::SetID(const std::string& Value) {
  if (Value == FID) return;
  FID = Value;
  Changed();
}

void TkxSoapSecurityInfo::SetKeyClassName(const std::string& Value) {
  if (Value == FKeyClassName) return;
  FKeyClassName = Value;
  Changed();
}

void TkxSoapSecurityInfo::SetKeyParameters(const TkxSoapSecurityKeyParameters& Value) {
  if (&Value != FKeyParameters.get()) FKeyParameters->Assign(Value);
}

void TkxSoapSecurityInfo::AssignKeyInfo(const TkxXmlKeyInfo* KeyInfo) {
  if (!KeyInfo) {
    SetKeyClassName("");
    return;
  }
  SetKeyClassName(KeyInfo->ClassName());
  FKeyParameters->AssignFromKeyInfo(*KeyInfo);
}

TkxXmlKeyInfoClass TkxSoapSecurityInfo::FindKeyInfoClass() const {
  for (TkxXmlKeyInfoClass& cls : TkxXmlKeyInfo::RegisteredKeyInfos()) {
    if (cls.ClassName == FKeyClassName) return std::move(cls);
  }
  Raise(soap_err::KeyClassNotRegistered);
}

std::unique_ptr<TkxXmlKeyInfo> TkxSoapSecurityInfo::CreateKeyInfo(
    const TkxXmlSecurityConfig& Config) {
  if (FKeyClassName.empty()) return nullptr;
  std::unique_ptr<TkxXmlKeyInfo> keyInfo = FindKeyInfoClass().Create(Config);
  FKeyParameters->ApplyToKeyInfo(Config, *keyInfo);
  return keyInfo;
}

// ---- TkxSoapSignatureInfo

TkxSoapSignatureInfo::TkxSoapSignatureInfo()
    : FReferences(std::make_unique<TkxXmlSignReferenceList>(this)) {
  FReferences->OnChange = [this](TCollection&, TCollectionItem*) { Changed(); };
  TkxSoapSignatureInfo::SetDefaults();
}

TkxSoapSignatureInfo::~TkxSoapSignatureInfo() = default;

std::string TkxSoapSignatureInfo::DefaultKeyClassName() const { return X509CertificateKeyClass; }

void TkxSoapSignatureInfo::SetDefaults() {
  TkxSoapSecurityInfo::SetDefaults();
  SetKeyClassName(X509CertificateKeyClass);
  SetCanonicalizationMethod(kxalg::ExcC14n);
  SetCanonicalizationParameters("");
  SetSignatureMethod(kxalg::RsaSha1);
  FReferences->Clear();
}

void TkxSoapSignatureInfo::Assign(const TPersistent& Source) {
  TkxSoapSecurityInfo::Assign(Source);
  if (const auto* other = dynamic_cast<const TkxSoapSignatureInfo*>(&Source)) {
    SetCanonicalizationMethod(other->CanonicalizationMethod());
    SetCanonicalizationParameters(other->CanonicalizationParameters());
    SetSignatureMethod(other->SignatureMethod());
    SetReferences(other->References());
  }
}

void TkxSoapSignatureInfo::DefineProperties(TFiler& Filer) {
  TkxSoapSecurityInfo::DefineProperties(Filer);
  Filer.StringProperty("CanonicalizationMethod", FCanonicalizationMethod, kxalg::ExcC14n,
                       [this](const std::string& v) { SetCanonicalizationMethod(v); });
  Filer.StringProperty("CanonicalizationParameters", FCanonicalizationParameters, "",
                       [this](const std::string& v) { SetCanonicalizationParameters(v); });
  Filer.StringProperty("SignatureMethod", FSignatureMethod, kxalg::RsaSha1,
                       [this](const std::string& v) { SetSignatureMethod(v); });
  Filer.CollectionProperty("References", *FReferences);
}

void TkxSoapSignatureInfo::SetCanonicalizationMethod(const std::string& Value) {
  if (Value == FCanonicalizationMethod) return;
  FCanonicalizationMethod = Value;
  Changed();
}

void TkxSoapSignatureInfo::SetCanonicalizationParameters(const std::string& Value) {
  if (Value == FCanonicalizationParameters) return;
  FCanonicalizationParameters = Value;
  Changed();
}

void TkxSoapSignatureInfo::SetSignatureMethod(const std::string& Value) {
  if (Value == FSignatureMethod) return;
  FSignatureMethod = Value;
  Changed();
}

void TkxSoapSignatureInfo::SetReferences(const TkxXmlSignReferenceList& Value) {
  if (&Value != FReferences.get()) FReferences->Assign(Value);
}

void TkxSoapSignatureInfo::AssignSignature(const TkxXmlSignature& Signature) {
  // The signature may work on this very list (it was made by CreateSignature and then read):
  // then its references are taken before SetDefaults empties the list. A signature with a list
  // of its own (a received one) is copied from directly.
  const bool ownList = &Signature.References() == FReferences.get();
  TkxXmlSignReferenceList references;
  if (ownList) references.Assign(Signature.References());
  SetDefaults();
  SetID(Signature.Id());
  SetSignatureMethod(Signature.SignatureMethod());
  SetCanonicalizationMethod(Signature.CanonicalizationMethod());
  SetCanonicalizationParameters(Signature.CanonicalizationParameters());
  SetReferences(ownList ? references : Signature.References());
  AssignKeyInfo(Signature.KeyInfo());
}

std::unique_ptr<TkxXmlSignature> TkxSoapSignatureInfo::CreateSignature(
    const TkxXmlSecurityConfig& Config) {
  std::unique_ptr<TkxXmlSignature> signature =
      TkxXmlSignature::CreateSignatureForMethod(FSignatureMethod, *FReferences, Config);
  signature->SetId(ID());
  signature->SetCanonicalizationMethod(FCanonicalizationMethod);
  signature->SetCanonicalizationParameters(FCanonicalizationParameters);
  signature->SetKeyInfo(CreateKeyInfo(Config));
  return signature;
}

// ---- TkxSoapEncryptedKeyInfo

TkxSoapEncryptedKeyInfo::TkxSoapEncryptedKeyInfo()
    : FReferences(std::make_unique<TkxXmlEncryptReferenceList>(this)) {
  FReferences->OnChange = [this](TCollection&, TCollectionItem*) { Changed(); };
  TkxSoapEncryptedKeyInfo::SetDefaults();
}

TkxSoapEncryptedKeyInfo::~TkxSoapEncryptedKeyInfo() = default;

std::string TkxSoapEncryptedKeyInfo::DefaultKeyClassName() const { return SKIKeyClass; }

TPersistent* TkxSoapEncryptedKeyInfo::GetOwner() const {
  if (Collection()) return Collection();
  return FOwnerObject;
}

void TkxSoapEncryptedKeyInfo::Changed() {
  TkxSoapSecurityInfo::Changed();
  if (OnChange) OnChange(*this);
}

void TkxSoapEncryptedKeyInfo::SetDefaults() {
  TkxSoapSecurityInfo::SetDefaults();
  SetKeyClassName(SKIKeyClass);
  SetEncryptionMethod(kxalg::RsaOaepMgf1p);
  SetOaepDigestMethod("");
  SetMgfMethod("");
  SetOaepParams("");
  FReferences->Clear();
}

void TkxSoapEncryptedKeyInfo::Assign(const TPersistent& Source) {
  TkxSoapSecurityInfo::Assign(Source);
  if (const auto* other = dynamic_cast<const TkxSoapEncryptedKeyInfo*>(&Source)) {
    SetEncryptionMethod(other->EncryptionMethod());
    SetOaepDigestMethod(other->OaepDigestMethod());
    SetMgfMethod(other->MgfMethod());
    SetOaepParams(other->OaepParams());
    SetReferences(other->References());
  }
}

void TkxSoapEncryptedKeyInfo::DefineProperties(TFiler& Filer) {
  TkxSoapSecurityInfo::DefineProperties(Filer);
  Filer.StringProperty("EncryptionMethod", FEncryptionMethod, kxalg::RsaOaepMgf1p,
                       [this](const std::string& v) { SetEncryptionMethod(v); });
  Filer.StringProperty("OaepDigestMethod", FOaepDigestMethod, "",
                       [this](const std::string& v) { SetOaepDigestMethod(v); });
  Filer.StringProperty("MgfMethod", FMgfMethod, "",
                       [this](const std::string& v) { SetMgfMethod(v); });
  Filer.StringProperty("OaepParams", FOaepParams, "",
                       [this](const std::string& v) { SetOaepParams(v); });
  Filer.CollectionProperty("References", *FReferences);
}

void TkxSoapEncryptedKeyInfo::SetEncryptionMethod(const std::string& Value) {
  if (Value == FEncryptionMethod) return;
  FEncryptionMethod = Value;
  Changed();
}

void TkxSoapEncryptedKeyInfo::SetOaepDigestMethod(const std::string& Value) {
  if (Value == FOaepDigestMethod) return;
  FOaepDigestMethod = Value;
  Changed();
}

void TkxSoapEncryptedKeyInfo::SetMgfMethod(const std::string& Value) {
  if (Value == FMgfMethod) return;
  FMgfMethod = Value;
  Changed();
}

void TkxSoapEncryptedKeyInfo::SetOaepParams(const std::string& Value) {
  if (Value == FOaepParams) return;
  FOaepParams = Value;
  Changed();
}

void TkxSoapEncryptedKeyInfo::SetReferences(const TkxXmlEncryptReferenceList& Value) {
  if (&Value != FReferences.get()) FReferences->Assign(Value);
}

void TkxSoapEncryptedKeyInfo::AssignEncryptedKey(const TkxXmlEncryptedKey& EncryptedKey) {
  // The key may work on this very list: take its references before SetDefaults empties it.
  TkxXmlEncryptReferenceList references;
  references.Assign(EncryptedKey.References());
  SetDefaults();
  SetID(EncryptedKey.Id());
  SetEncryptionMethod(EncryptedKey.EncryptionMethod());
  SetOaepDigestMethod(EncryptedKey.OaepDigestMethod());
  SetMgfMethod(EncryptedKey.MgfMethod());
  SetOaepParams(EncryptedKey.OaepParams());
  SetReferences(references);
  AssignKeyInfo(EncryptedKey.KeyInfo());
}

std::unique_ptr<TkxXmlEncryptedKey> TkxSoapEncryptedKeyInfo::CreateEncryptedKey(
    TkxXmlEncryptReferenceList& References, const TkxXmlSecurityConfig& Config) {
  std::unique_ptr<TkxXmlEncryptedKey> key =
      TkxXmlEncryptedKey::CreateForMethod(FEncryptionMethod, References, Config);
  key->SetId(ID());
  key->SetEncryptionMethod(FEncryptionMethod);
  key->SetOaepDigestMethod(FOaepDigestMethod);
  key->SetMgfMethod(FMgfMethod);
  key->SetOaepParams(FOaepParams);
  key->SetKeyInfo(CreateKeyInfo(Config));
  return key;
}

// ---- TkxSoapSignatureList

TkxSoapSignatureList::TkxSoapSignatureList(TPersistent* Owner)
    : TTypedCollection<TkxSoapSignatureInfo>(Owner) {}

}  // namespace kx
