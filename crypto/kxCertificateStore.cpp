// The certificate store component: PKCS #12, key and certificate file import, searches and chain
// building.
#include <kxsoap/crypto/kxCertificateStore.h>

#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptFiles.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/text/kxTranslator.h>

#include <algorithm>
#include <cmath>

namespace kx {

namespace {

constexpr const char* kDefaultCSP = MS_DEF_PROV_A;

const std::vector<std::string>& StoreLocationNames() {
  static const std::vector<std::string> names{"slCurrentUser", "slLocalMachine"};
  return names;
}

const std::vector<std::string>& ChainVerifyFlagNames() {
  static const std::vector<std::string> names{
      "rfCheckEndOnly",          "rfCheckAll",           "rfExcludeRoot",
      "rfCacheEndCert",          "rfCheckCacheOnly",     "rfUseCacheOnlyUrlRetrieval",
      "rfDisableRootAutoUpdate", "rfAccumulativeTimeout"};
  return names;
}

DWORD ImportFlags(TkxCertificateImportOptions Options) {
  DWORD flags = 0;
  if (Options & ImportOption(ioExportable)) flags |= CRYPT_EXPORTABLE;
  if (Options & ImportOption(ioUserProtected)) flags |= CRYPT_USER_PROTECTED;
  if (Options & ImportOption(ioMachineKeySet)) flags |= CRYPT_MACHINE_KEYSET;
  if (Options & ImportOption(ioUserKeySet)) flags |= CRYPT_USER_KEYSET;
  return flags;
}

// Blanks trimmed, then every leading "0" removed.
std::string NormalizeSerialNumber(const std::string& Serial) {
  std::string s = Trim(Serial);
  size_t first = s.find_first_not_of('0');
  return first == std::string::npos ? std::string() : s.substr(first);
}

// Closes a provider store on every path.
struct TStoreCloser {
  void operator()(void* Store) const {
    if (Store) kx::CertCloseStore(Store, 0);
  }
};
using TStoreRef = std::unique_ptr<void, TStoreCloser>;

struct TChainRelease {
  void operator()(PCCERT_CHAIN_CONTEXT Chain) const {
    if (Chain) kx::CertFreeCertificateChain(Chain);
  }
};
using TChainRef = std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainRelease>;

TDateTime Today() { return std::floor(Now()); }

}  // namespace

uint32_t GetStoreLocationFlags(TkxCertificateStoreLocation Location) {
  return Location == slLocalMachine ? CERT_SYSTEM_STORE_LOCAL_MACHINE
                                    : CERT_SYSTEM_STORE_CURRENT_USER;
}

TkxCertificateStore::TkxCertificateStore(TComponent* Owner)
    : TComponent(Owner),
      FItems(std::make_unique<TkxCertificateList>(true)),
      FCSP(kDefaultCSP),
      FEnhancedKeyUsage(std::make_unique<TStringList>()) {
  FDefaultValidFrom = Today();
  FDefaultValidTo = FDefaultValidFrom + 365;
  FValidFrom = FDefaultValidFrom;
  FValidTo = FDefaultValidTo;
}

TkxCertificateStore::~TkxCertificateStore() {
  Destroying();
  CloseStore();
}

void TkxCertificateStore::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("StoreName", FStoreName, "MY",
                       [this](const std::string& V) { SetStoreName(V); });
  Filer.EnumProperty(
      "StoreLocation", FStoreLocation, slCurrentUser, StoreLocationNames(),
      [this](int V) { SetStoreLocation(static_cast<TkxCertificateStoreLocation>(V)); });
  Filer.StringProperty("CSP", FCSP, kDefaultCSP, [this](const std::string& V) { SetCSP(V); });
  Filer.IntProperty("ProviderType", FProviderType, 1,
                    [this](int64_t V) { SetProviderType(static_cast<int32_t>(V)); });
  Filer.StringProperty("KeyName", FKeyName, "", [this](const std::string& V) { SetKeyName(V); });
  Filer.IntProperty("KeyLength", FKeyLength, 1024,
                    [this](int64_t V) { SetKeyLength(static_cast<int32_t>(V)); });
  Filer.EnumProperty("KeyType", FKeyType, ktKeyExchange, CertificateKeyTypeNames(),
                     [this](int V) { SetKeyType(static_cast<TkxCertificateKeyType>(V)); });
  Filer.FloatProperty("ValidFrom", FValidFrom, FDefaultValidFrom,
                      [this](double V) { SetValidFrom(V); });
  Filer.FloatProperty("ValidTo", FValidTo, FDefaultValidTo, [this](double V) { SetValidTo(V); });
  Filer.SetProperty(
      "CertChainFlags", FCertChainFlags, 0, ChainVerifyFlagNames(),
      [this](uint64_t V) { SetCertChainFlags(static_cast<TkxCertificateChainVerifyFlags>(V)); });
  Filer.IntProperty("KeyUsage", FKeyUsage, 0,
                    [this](int64_t V) { SetKeyUsage(static_cast<int32_t>(V)); });
  Filer.ObjectProperty("EnhancedKeyUsage", *FEnhancedKeyUsage);
  Filer.IdentProperty("OnCertificateVerified", FOnCertificateVerifiedName,
                      [this, &Filer](const std::string& V) {
                        FOnCertificateVerifiedName = V;
                        if (!V.empty() && Filer.Root())
                          Filer.Root()->BindEvent(*this, "OnCertificateVerified", V);
                      });
}

void TkxCertificateStore::SetCSP(const std::string& Value) {
  // The store caches no provider data, so a new provider name needs nothing discarded.
  FCSP = Value;
}

void TkxCertificateStore::SetEnhancedKeyUsage(const TStringList& Value) {
  FEnhancedKeyUsage->Assign(Value);
}

void TkxCertificateStore::ImportFromFile(const std::string& FileName, const std::string& Password) {
  ImportFromFile(FileName, Password, ImportOption(ioExportable));
}

void TkxCertificateStore::ImportFromFile(const std::string& FileName, const std::string& Password,
                                         TkxCertificateImportOptions Options) {
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  ImportFromStream(file, Password, Options);
}

void TkxCertificateStore::ImportFromStream(TStream& Stream, const std::string& Password,
                                           TkxCertificateImportOptions Options) {
  TkxCryptData data;
  data.LoadFromStream(Stream);
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(data.Size()), data.Memory()};
  std::u16string password = TkxTranslator::DecodeUtf8(Password);
  DWORD flags = ImportFlags(Options);
  TStoreRef store(kx::PFXImportCertStore(&blob, password.c_str(), flags));
  if (!store && Password.empty()) store.reset(kx::PFXImportCertStore(&blob, nullptr, flags));
  if (!store) RaiseLastCryptError("PFXImportCertStore");
  AddCertificatesFromStore(store.get(), true);
}

void TkxCertificateStore::ImportKeyAndCertificates(std::string_view Key,
                                                   const std::string& Password,
                                                   std::string_view Certificates,
                                                   std::string_view Chain) {
  // The key as the provider reads it: the first private-key block of PEM data, or the DER data.
  std::string keyData;
  if (IsPemData(Key)) {
    for (const TkxPemBlock& block : ReadPemBlocks(Key)) {
      if (IsPrivateKeyKind(DetectCryptFileKind(block.Text))) {
        keyData = block.Text;
        break;
      }
    }
    if (keyData.empty()) Raise(crypt_err::NotAPrivateKey, DescribeCryptFile(Key));
  } else {
    const TkxCryptFileKind kind = DetectCryptFileKind(Key);
    if (kind != TkxCryptFileKind::Unknown && !IsPrivateKeyKind(kind))
      Raise(crypt_err::NotAPrivateKey, DescribeCryptFile(Key));
    if (Key.empty()) Raise(crypt_err::DamagedPrivateKey);
    keyData = std::string(Key);
  }
  std::vector<TkxByteArray> certificates = ReadCertificateData(Certificates);
  if (!Chain.empty()) {
    for (TkxByteArray& der : ReadCertificateData(Chain)) certificates.push_back(std::move(der));
  }
  std::vector<CRYPT_DATA_BLOB> blobs;
  for (TkxByteArray& der : certificates)
    blobs.push_back({static_cast<DWORD>(der.size()), der.data()});
  CRYPT_DATA_BLOB key{static_cast<DWORD>(keyData.size()), reinterpret_cast<BYTE*>(keyData.data())};
  const std::u16string password = TkxTranslator::DecodeUtf8(Password);
  // An empty password is no password: an encrypted key then asks for one. The key may be
  // exported, as with the default options of a PKCS #12 import.
  TStoreRef store(kx::KxCapiImportKeyCertStore(&key, Password.empty() ? nullptr : password.c_str(),
                                               static_cast<DWORD>(blobs.size()), blobs.data(),
                                               ImportFlags(ImportOption(ioExportable))));
  std::fill(keyData.begin(), keyData.end(), '\0');
  if (!store) {
    switch (GetLastCryptError()) {
      case ERROR_INVALID_PASSWORD:
        if (Password.empty()) Raise(crypt_err::KeyPasswordNeeded);
        Raise(crypt_err::WrongKeyPassword);
      case CRYPT_E_BAD_ENCODE:
        Raise(crypt_err::DamagedPrivateKey);
      case NTE_BAD_PUBLIC_KEY:
        Raise(crypt_err::KeyCertificateMismatch);
      default:
        RaiseLastCryptError("KxCapiImportKeyCertStore");
    }
  }
  AddCertificatesFromStore(store.get(), true);
}

void TkxCertificateStore::ImportKeyAndCertificateFiles(const std::string& KeyFile,
                                                       const std::string& Password,
                                                       const std::string& CertificateFile,
                                                       const std::string& ChainFile) {
  const std::string key = ReadFileBytes(KeyFile);
  const std::string certificates = ReadFileBytes(CertificateFile);
  const std::string chain = ChainFile.empty() ? std::string() : ReadFileBytes(ChainFile);
  ImportKeyAndCertificates(key, Password, certificates, chain);
}

void TkxCertificateStore::ImportCertificates(std::string_view Certificates,
                                             std::string_view Chain) {
  std::vector<TkxByteArray> certificates = ReadCertificateData(Certificates);
  if (!Chain.empty()) {
    for (TkxByteArray& der : ReadCertificateData(Chain)) certificates.push_back(std::move(der));
  }
  TStoreRef store(kx::CertOpenStore(CERT_STORE_PROV_MEMORY, 0, 0, 0, nullptr));
  if (!store) RaiseLastCryptError("CertOpenStore");
  for (const TkxByteArray& der : certificates) {
    std::unique_ptr<TkxCertificate> certificate = TkxCertificate::CreateFromEncoded(der);
    if (!kx::CertAddCertificateContextToStore(store.get(), certificate->Context(),
                                              CERT_STORE_ADD_USE_EXISTING, nullptr))
      RaiseLastCryptError("CertAddCertificateContextToStore");
  }
  AddCertificatesFromStore(store.get(), true);
}

void TkxCertificateStore::ImportCertificateFile(const std::string& FileName) {
  ImportCertificates(ReadFileBytes(FileName));
}

void TkxCertificateStore::AddCertificatesFromStore(HCERTSTORE Store, bool SkipDuplicates) {
  PCCERT_CONTEXT context = nullptr;
  try {
    while ((context = kx::CertEnumCertificatesInStore(Store, context)) != nullptr) {
      std::unique_ptr<TkxCertificate> certificate = TkxCertificate::CreateFromContext(context);
      if (SkipDuplicates && FindBySerialNumber(certificate->SerialNumber(),
                                               certificate->IssuerDisplayName(), false)) {
        continue;  // the new certificate is freed
      }
      FItems->Add(std::move(certificate));
    }
  } catch (...) {
    // The enumeration's own reference is released when the enumeration stops early.
    if (context) kx::CertFreeCertificateContext(context);
    throw;
  }
}

void TkxCertificateStore::CloseStore() {
  FItems->Clear();
  if (FStore) {
    kx::CertCloseStore(FStore, 0);
    FStore = nullptr;
  }
}

TkxCertificate* TkxCertificateStore::FindByIssuerAndSerial(const std::string& Issuer,
                                                           const std::string& SerialNumber,
                                                           bool RequirePrivateKey) const {
  std::string serial = NormalizeSerialNumber(SerialNumber);
  for (int i = 0; i < FItems->Count(); ++i) {
    TkxCertificate& c = FItems->Items(i);
    if (RequirePrivateKey && !c.HasPrivateKey()) continue;
    if (!SameText(Issuer, c.GetIssuerName(false)) && !SameText(Issuer, c.GetIssuerName(true)))
      continue;
    if (SameText(serial, NormalizeSerialNumber(c.SerialNumber()))) return &c;
  }
  return nullptr;
}

TkxCertificate* TkxCertificateStore::FindBySerialNumber(const std::string& SerialNumber,
                                                        const std::string& IssuerDisplayName,
                                                        bool RequirePrivateKey) const {
  for (int i = 0; i < FItems->Count(); ++i) {
    TkxCertificate& c = FItems->Items(i);
    if (RequirePrivateKey && !c.HasPrivateKey()) continue;
    if (!SameText(c.SerialNumber(), SerialNumber)) continue;
    if (IssuerDisplayName.empty() || SameText(c.IssuerDisplayName(), IssuerDisplayName)) return &c;
  }
  return nullptr;
}

TkxCertificate* TkxCertificateStore::FindBySubjectKeyIdentifier(const std::string& Hex,
                                                                bool RequirePrivateKey) const {
  // An absent identifier is no identifier equal to the empty text.
  if (Hex.empty()) return nullptr;
  for (int i = 0; i < FItems->Count(); ++i) {
    TkxCertificate& c = FItems->Items(i);
    if (RequirePrivateKey && !c.HasPrivateKey()) continue;
    if (SameText(c.SubjectKeyIdentifierOrComputed(), Hex)) return &c;
  }
  return nullptr;
}

TkxCertificate* TkxCertificateStore::FindBySubject(const std::string& Subject,
                                                   bool RequirePrivateKey) const {
  for (int i = 0; i < FItems->Count(); ++i) {
    TkxCertificate& c = FItems->Items(i);
    if (RequirePrivateKey && !c.HasPrivateKey()) continue;
    if (SameText(Subject, c.GetSubjectName(false)) || SameText(Subject, c.GetSubjectName(true)))
      return &c;
  }
  return nullptr;
}

TkxCertificate* TkxCertificateStore::FindByThumbprint(const std::string& Hex,
                                                      bool RequirePrivateKey) const {
  if (Hex.empty()) return nullptr;
  for (int i = 0; i < FItems->Count(); ++i) {
    TkxCertificate& c = FItems->Items(i);
    if (RequirePrivateKey && !c.HasPrivateKey()) continue;
    if (SameText(c.Thumbprint(), Hex)) return &c;
  }
  return nullptr;
}

DWORD TkxCertificateStore::ChainFlags() const {
  DWORD flags = 0;
  if (FCertChainFlags & ChainFlag(rfCheckEndOnly)) {
    flags |= CERT_CHAIN_REVOCATION_CHECK_END_CERT;
  } else if (FCertChainFlags & ChainFlag(rfCheckAll)) {
    flags |= CERT_CHAIN_REVOCATION_CHECK_CHAIN;
  } else if (FCertChainFlags & ChainFlag(rfExcludeRoot)) {
    flags |= CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT;
  }
  if (FCertChainFlags & ChainFlag(rfCacheEndCert)) flags |= CERT_CHAIN_CACHE_END_CERT;
  if (FCertChainFlags & ChainFlag(rfCheckCacheOnly))
    flags |= CERT_CHAIN_REVOCATION_CHECK_CACHE_ONLY;
  if (FCertChainFlags & ChainFlag(rfUseCacheOnlyUrlRetrieval))
    flags |= CERT_CHAIN_CACHE_ONLY_URL_RETRIEVAL;
  if (FCertChainFlags & ChainFlag(rfDisableRootAutoUpdate))
    flags |= CERT_CHAIN_DISABLE_AUTH_ROOT_AUTO_UPDATE;
  if (FCertChainFlags & ChainFlag(rfAccumulativeTimeout))
    flags |= CERT_CHAIN_REVOCATION_ACCUMULATIVE_TIMEOUT;
  return flags;
}

TkxCertificateChainStatus TkxCertificateStore::BuildCertificateChain(HCERTSTORE AdditionalStore,
                                                                     TkxCertificate& Certificate,
                                                                     TkxCertificateList& Chain) {
  Chain.Clear();
  // The certificates of the chain are made here, so only an owning list can keep them.
  if (!Chain.OwnsObjects()) Raise(crypt_err::ChainNeedsOwningList);
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof(CERT_CHAIN_PARA);
  PCCERT_CHAIN_CONTEXT raw = nullptr;
  if (!kx::CertGetCertificateChain(nullptr, Certificate.Context(), nullptr, AdditionalStore, &para,
                                   ChainFlags(), nullptr, &raw)) {
    RaiseLastCryptError("CertGetCertificateChain");
  }
  TChainRef chain(raw);
  // Root first: the simple chains from the last, and in each the elements from the last.
  for (DWORD i = chain->cChain; i-- > 0;) {
    const CERT_SIMPLE_CHAIN* simple = chain->rgpChain[i];
    for (DWORD j = simple->cElement; j-- > 0;) {
      const CERT_CHAIN_ELEMENT* element = simple->rgpElement[j];
      std::unique_ptr<TkxCertificate> owned =
          TkxCertificate::CreateFromContext(element->pCertContext);
      TkxCertificate& added = *owned;
      Chain.Add(std::move(owned));
      DoCertificateVerified(added, element->TrustStatus.dwErrorStatus,
                            element->TrustStatus.dwInfoStatus);
    }
  }
  return {chain->TrustStatus.dwErrorStatus, chain->TrustStatus.dwInfoStatus};
}

std::unique_ptr<TkxCertificateList> TkxCertificateStore::GetCertificateChain(
    TkxCertificate& Certificate) {
  auto list = std::make_unique<TkxCertificateList>(true);
  BuildCertificateChain(Certificate.Context()->hCertStore, Certificate, *list);
  return list;
}

void TkxCertificateStore::DoCertificateVerified(TkxCertificate& ACertificate, uint32_t ATrustStatus,
                                                uint32_t ATrustInfo) {
  if (OnCertificateVerified) OnCertificateVerified(*this, ACertificate, ATrustStatus, ATrustInfo);
}

}  // namespace kx
