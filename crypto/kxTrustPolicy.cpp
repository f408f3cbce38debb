// The trust policy: the signer's own checks (validity, key usage, key size, subject), then a
// pin, or a chain built by the provider's chain engine with the policy's anchors as its only
// roots (and the system store's chain engine when asked).
#include <kxsoap/crypto/kxTrustPolicy.h>

#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <utility>
#include <vector>

namespace kx {

namespace {

using TOwnedCertificates = std::vector<std::unique_ptr<TkxCertificate>>;

// Seconds between 1601-01-01 (FILETIME's epoch) and 1970-01-01.
constexpr uint64_t FileTimeUnixDelta = 11644473600ULL;

uint64_t FileTimeValue(const FILETIME& Time) {
  return (uint64_t{Time.dwHighDateTime} << 32) | Time.dwLowDateTime;
}

FILETIME ToFileTime(TDateTime UtcTime) {
  const double seconds = DateTimeToUnix(UtcTime) + static_cast<double>(FileTimeUnixDelta);
  const uint64_t ticks = seconds <= 0 ? 0 : static_cast<uint64_t>(seconds * 10000000.0);
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// The UTC date of a FILETIME as YYYY-MM-DD.
std::string FormatDate(const FILETIME& Time) {
  const double unix = static_cast<double>(FileTimeValue(Time) / 10000000ULL) -
                      static_cast<double>(FileTimeUnixDelta);
  int year = 0, month = 0, day = 0;
  DecodeDate(UnixToDateTime(unix), year, month, day);
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

TkxTrustResult Refused(std::string Reason) { return {false, std::move(Reason)}; }

// Provider handles released on every path.
struct TStoreClose {
  void operator()(void* Store) const { kx::CertCloseStore(Store, 0); }
};
using TStoreRef = std::unique_ptr<void, TStoreClose>;
struct TEngineFree {
  void operator()(void* Engine) const { kx::CertFreeCertificateChainEngine(Engine); }
};
using TEngineRef = std::unique_ptr<void, TEngineFree>;
struct TChainFree {
  void operator()(PCCERT_CHAIN_CONTEXT Chain) const { kx::CertFreeCertificateChain(Chain); }
};
using TChainRef = std::unique_ptr<const CERT_CHAIN_CONTEXT, TChainFree>;

TStoreRef OpenMemoryStore() {
  TStoreRef store(kx::CertOpenStore(CERT_STORE_PROV_MEMORY, X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                    0, 0, nullptr));
  if (!store) RaiseLastCryptError("CertOpenStore");
  return store;
}

void AddToStore(void* Store, const TkxCertificate& Certificate) {
  if (!kx::CertAddCertificateContextToStore(Store, Certificate.Context(),
                                            CERT_STORE_ADD_USE_EXISTING, nullptr))
    RaiseLastCryptError("CertAddCertificateContextToStore");
}

// Why a chain the engine built is not trusted; empty when it is.
std::string ChainReason(DWORD Status) {
  struct TRow {
    DWORD Bits;
    const char* Reason;
  };
  static constexpr TRow Rows[] = {
      {CERT_TRUST_IS_UNTRUSTED_ROOT | CERT_TRUST_IS_PARTIAL_CHAIN,
       "the chain does not end at a trusted anchor"},
      {CERT_TRUST_IS_NOT_SIGNATURE_VALID, "a signature in the chain does not verify"},
      {CERT_TRUST_IS_NOT_TIME_VALID,
       "a certificate of the chain is not valid at the verification time"},
      {CERT_TRUST_INVALID_BASIC_CONSTRAINTS,
       "an issuer in the chain is not a certification authority"},
      {CERT_TRUST_IS_REVOKED, "a certificate of the chain is revoked"},
      {CERT_TRUST_IS_NOT_VALID_FOR_USAGE, "a certificate of the chain is not valid for this usage"},
      {CERT_TRUST_IS_CYCLIC, "the chain is cyclic"},
      {CERT_TRUST_INVALID_EXTENSION, "a certificate of the chain has an invalid extension"},
      {CERT_TRUST_INVALID_POLICY_CONSTRAINTS, "the chain violates its policy constraints"},
      {CERT_TRUST_INVALID_NAME_CONSTRAINTS, "the chain violates its name constraints"},
  };
  if (Status == CERT_TRUST_NO_ERROR) return {};
  for (const TRow& row : Rows) {
    if (Status & row.Bits) return row.Reason;
  }
  char text[64];
  std::snprintf(text, sizeof text, "the chain does not verify (trust status 0x%08X)",
                static_cast<unsigned>(Status));
  return text;
}

// Builds Signer's chain with Engine (null: the system store's engine) at Time, the
// certificates of Additional offered as untrusted ones.
std::string BuildChain(void* Engine, const TkxCertificate& Signer, void* Additional,
                       FILETIME Time) {
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  PCCERT_CHAIN_CONTEXT raw = nullptr;
  if (!kx::CertGetCertificateChain(Engine, Signer.Context(), &Time, Additional, &para, 0, nullptr,
                                   &raw))
    RaiseLastCryptError("CertGetCertificateChain");
  TChainRef chain(raw);
  return ChainReason(chain->TrustStatus.dwErrorStatus);
}

bool IsRsaKey(const std::string& Oid) {
  return Oid == "1.2.840.113549.1.1.1" ||
         Oid == "1.2.840.113549.1.1.10";  // rsaEncryption, RSASSA-PSS
}
bool IsEcKey(const std::string& Oid) { return Oid == "1.2.840.10045.2.1"; }  // id-ecPublicKey

// The certificates of a file's bytes: PEM blocks when it has any, else one DER certificate.
TOwnedCertificates ParseCertificates(const std::string& Data, const std::string& FileName) {
  // PEM blocks are found by their markers (a bundle of many certificates is read in one pass).
  TOwnedCertificates found;
  bool pem = false;
  for (size_t pos = 0; (pos = Data.find("-----BEGIN ", pos)) != std::string::npos;) {
    const size_t labelEnd = Data.find("-----", pos + 11);
    if (labelEnd == std::string::npos) break;
    const std::string label = Data.substr(pos + 11, labelEnd - pos - 11);
    const size_t end = Data.find("-----END " + label + "-----", labelEnd);
    if (end == std::string::npos) break;
    if (label == "CERTIFICATE" || label == "X509 CERTIFICATE") {
      pem = true;
      try {
        found.push_back(
            TkxCertificate::CreateFromBase64(Data.substr(labelEnd + 5, end - labelEnd - 5)));
      } catch (const Exception&) {
        Raise(crypt_err::TrustFileHoldsNoCertificate,
              FileName);  // a damaged block: nothing half-read
      }
    } else {
      pem = pem || !label.empty();  // other PEM content (a key) is no DER certificate either
    }
    pos = end + 9 + label.size() + 5;
  }
  if (!pem && !Data.empty()) {
    try {
      found.push_back(
          TkxCertificate::CreateFromEncoded(Data.data(), static_cast<int32_t>(Data.size())));
    } catch (const EkxCryptError&) {
    }
  }
  if (found.empty()) Raise(crypt_err::TrustFileHoldsNoCertificate, FileName);
  return found;
}

// The certificates of a file, as ParseCertificates finds them.
TOwnedCertificates ReadCertificates(const std::string& FileName) {
  std::error_code ec;
  if (std::filesystem::is_directory(FileName, ec))
    Raise(crypt_err::TrustFileUnreadable, FileName, SysErrorMessage(EISDIR));
  std::ifstream in(FileName, std::ios::binary);
  if (!in.is_open()) Raise(crypt_err::TrustFileUnreadable, FileName, SysErrorMessage(errno));
  const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) Raise(crypt_err::TrustFileUnreadable, FileName, SysErrorMessage(errno));
  return ParseCertificates(data, FileName);
}

}  // namespace

struct TkxTrustPolicy::TImpl {
  TOwnedCertificates Pinned;
  TOwnedCertificates Anchors;
  TOwnedCertificates Intermediates;
  std::vector<std::regex> SubjectPatterns;
  bool UseSystemStore = false;
  int MinRsaKeyBits = 1024;
  int MinEcKeyBits = 256;

  // The signer's own checks, the same for pinned and chained signers; empty when it passes.
  std::string CheckSigner(const TkxCertificate& Signer, const FILETIME& Time) const;
  // Whether a chain from Signer ends at an anchor (or a root of the system store).
  std::string CheckChain(const TkxCertificate& Signer, const TkxCertificateList* Offered,
                         const FILETIME& Time) const;
};

std::string TkxTrustPolicy::TImpl::CheckSigner(const TkxCertificate& Signer,
                                               const FILETIME& Time) const {
  CERT_INFO& info = *Signer.Context()->pCertInfo;
  if (FileTimeValue(Time) < FileTimeValue(info.NotBefore))
    return "the certificate is not valid before " + FormatDate(info.NotBefore);
  if (FileTimeValue(Time) > FileTimeValue(info.NotAfter))
    return "the certificate expired on " + FormatDate(info.NotAfter);

  BYTE usage[2] = {};
  if (kx::CertGetIntendedKeyUsage(X509_ASN_ENCODING, &info, usage, sizeof usage)) {
    if (!(usage[0] & (CERT_DIGITAL_SIGNATURE_KEY_USAGE | CERT_NON_REPUDIATION_KEY_USAGE)))
      return "the key usage does not allow signing";
  } else if (GetLastCryptError() != ERROR_SUCCESS) {
    return "the key usage cannot be read";
  }

  const std::string& algorithm = Signer.PublicKeyAlgorithm();
  const int bits = Signer.PublicKeyLength();
  if (IsRsaKey(algorithm) && bits < MinRsaKeyBits)
    return "the RSA key has " + std::to_string(bits) + " bits, fewer than " +
           std::to_string(MinRsaKeyBits);
  if (IsEcKey(algorithm) && bits < MinEcKeyBits)
    return "the EC key has " + std::to_string(bits) + " bits, fewer than " +
           std::to_string(MinEcKeyBits);

  if (!SubjectPatterns.empty()) {
    const std::string subject = Signer.GetSubjectName(false);
    bool matched = false;
    for (const std::regex& pattern : SubjectPatterns)
      matched = matched || std::regex_match(subject, pattern);
    if (!matched) return "the subject matches no pattern";
  }
  return {};
}

std::string TkxTrustPolicy::TImpl::CheckChain(const TkxCertificate& Signer,
                                              const TkxCertificateList* Offered,
                                              const FILETIME& Time) const {
  if (Anchors.empty() && !UseSystemStore)
    return "the certificate is not one of the pinned certificates";
  TStoreRef additional = OpenMemoryStore();
  for (const auto& c : Intermediates) AddToStore(additional.get(), *c);
  if (Offered) {
    for (int i = 0; i < Offered->Count(); ++i) AddToStore(additional.get(), Offered->Items(i));
  }

  std::string reason;
  if (!Anchors.empty()) {
    // The anchors are the engine's only roots; one that is not self-signed is an anchor too.
    TStoreRef roots = OpenMemoryStore();
    for (const auto& c : Anchors) AddToStore(roots.get(), *c);
    CERT_CHAIN_ENGINE_CONFIG config{};
    config.cbSize = sizeof config;
    config.hExclusiveRoot = roots.get();
    config.dwExclusiveFlags = CERT_CHAIN_EXCLUSIVE_ENABLE_CA_FLAG;
    HCERTCHAINENGINE raw = nullptr;
    if (!kx::CertCreateCertificateChainEngine(&config, &raw))
      RaiseLastCryptError("CertCreateCertificateChainEngine");
    TEngineRef engine(raw);
    reason = BuildChain(engine.get(), Signer, additional.get(), Time);
    if (reason.empty()) return reason;
  }
  if (UseSystemStore) {
    std::string system = BuildChain(nullptr, Signer, additional.get(), Time);
    // The anchors' reason says more when both failed.
    if (system.empty() || reason.empty()) return system;
  }
  return reason;
}

TkxTrustPolicy::TkxTrustPolicy() : FImpl(std::make_unique<TImpl>()) {}

TkxTrustPolicy::~TkxTrustPolicy() = default;

void TkxTrustPolicy::AddPinnedCertificate(const TkxCertificate& Certificate) {
  FImpl->Pinned.push_back(TkxCertificate::CreateFromContext(Certificate.Context()));
}

void TkxTrustPolicy::AddTrustAnchor(const TkxCertificate& Certificate) {
  FImpl->Anchors.push_back(TkxCertificate::CreateFromContext(Certificate.Context()));
}

void TkxTrustPolicy::AddIntermediate(const TkxCertificate& Certificate) {
  FImpl->Intermediates.push_back(TkxCertificate::CreateFromContext(Certificate.Context()));
}

void TkxTrustPolicy::AddTrustAnchorsFromFile(const std::string& FileName) {
  TOwnedCertificates read = ReadCertificates(FileName);
  for (auto& c : read) FImpl->Anchors.push_back(std::move(c));
}

void TkxTrustPolicy::AddTrustAnchorsFromBytes(const std::string& Bytes, const std::string& Name) {
  TOwnedCertificates read = ParseCertificates(Bytes, Name);
  for (auto& c : read) FImpl->Anchors.push_back(std::move(c));
}

bool TkxTrustPolicy::UseSystemStore() const { return FImpl->UseSystemStore; }
void TkxTrustPolicy::SetUseSystemStore(bool Value) { FImpl->UseSystemStore = Value; }
int TkxTrustPolicy::MinRsaKeyBits() const { return FImpl->MinRsaKeyBits; }
void TkxTrustPolicy::SetMinRsaKeyBits(int Value) { FImpl->MinRsaKeyBits = Value; }
int TkxTrustPolicy::MinEcKeyBits() const { return FImpl->MinEcKeyBits; }
void TkxTrustPolicy::SetMinEcKeyBits(int Value) { FImpl->MinEcKeyBits = Value; }

void TkxTrustPolicy::AddSubjectPattern(const std::string& Pattern) {
  try {
    FImpl->SubjectPatterns.emplace_back(Pattern, std::regex::ECMAScript);
  } catch (const std::regex_error& e) {
    Raise(crypt_err::InvalidSubjectPattern, Pattern, std::string(e.what()));
  }
}

void TkxTrustPolicy::ApplyProfile(TkxTrustProfile Profile) {
  FImpl->MinRsaKeyBits = Profile == TkxTrustProfile::Strict ? 2048 : 1024;
  FImpl->MinEcKeyBits = 256;
}

bool TkxTrustPolicy::Empty() const {
  return FImpl->Pinned.empty() && FImpl->Anchors.empty() && !FImpl->UseSystemStore;
}

TkxTrustResult TkxTrustPolicy::Evaluate(const TkxCertificate& Signer,
                                        const TkxCertificateList* Offered) const {
  return Evaluate(Signer, Offered, NowUTC());
}

TkxTrustResult TkxTrustPolicy::Evaluate(const TkxCertificate& Signer,
                                        const TkxCertificateList* Offered,
                                        TDateTime UtcTime) const {
  if (Empty()) return Refused("no trust anchor or pinned certificate is configured");
  const FILETIME time = ToFileTime(UtcTime);
  if (std::string reason = FImpl->CheckSigner(Signer, time); !reason.empty())
    return Refused(std::move(reason));
  for (const auto& pinned : FImpl->Pinned) {
    if (pinned->Thumbprint() == Signer.Thumbprint()) return {true, {}};
  }
  if (std::string reason = FImpl->CheckChain(Signer, Offered, time); !reason.empty())
    return Refused(std::move(reason));
  return {true, {}};
}

}  // namespace kx
