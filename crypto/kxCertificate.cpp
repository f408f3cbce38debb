// Certificates: decoding the fields of a provider certificate context, and certificate lists.
#include <kxsoap/crypto/kxCertificate.h>

#include <kxsoap/crypto/kxBigIntegerHelper.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptHash.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/text/kxTranslator.h>

#include <cstddef>
#include <cstring>
#include <string_view>

namespace kx {

namespace {

constexpr DWORD kEncoding = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
constexpr const char* kEmailOid = "1.2.840.113549.1.9.1";

// A buffer for structures the provider lays out (pointers inside it): aligned for any member.
class TStructBuffer {
 public:
  explicit TStructBuffer(DWORD Size)
      : FCells((Size + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t)) {}
  void* Data() { return FCells.data(); }
  template <class T>
  const T* As() const {
    return reinterpret_cast<const T*>(FCells.data());
  }

 private:
  std::vector<std::max_align_t> FCells;
};

std::string Utf16ToText(const WCHAR* Text) {
  return Text ? TkxTranslator::EncodeUtf8(std::u16string(Text)) : std::string();
}

// UTF-16 text of Count code units, without a trailing NUL.
std::string Utf16ToText(const WCHAR* Text, size_t Count) {
  std::u16string s(Text, Count);
  while (!s.empty() && s.back() == u'\0') s.pop_back();
  return TkxTranslator::EncodeUtf8(s);
}

std::string NameString(PCCERT_CONTEXT Context, DWORD Flags) {
  DWORD length =
      kx::CertGetNameStringW(Context, CERT_NAME_SIMPLE_DISPLAY_TYPE, Flags, nullptr, nullptr, 0);
  if (length == 0) return std::string();
  std::vector<WCHAR> buffer(length);
  length = kx::CertGetNameStringW(Context, CERT_NAME_SIMPLE_DISPLAY_TYPE, Flags, nullptr,
                                  buffer.data(), length);
  if (length == 0) return std::string();
  return Utf16ToText(buffer.data(), std::min<size_t>(length, buffer.size()));
}

// A property of the context as raw bytes; empty when absent or empty.
std::vector<uint8_t> PropertyBytes(PCCERT_CONTEXT Context, DWORD PropId) {
  DWORD size = 0;
  if (!kx::CertGetCertificateContextProperty(Context, PropId, nullptr, &size) || size == 0)
    return {};
  std::vector<uint8_t> data(size);
  if (!kx::CertGetCertificateContextProperty(Context, PropId, data.data(), &size)) return {};
  data.resize(std::min<size_t>(size, data.size()));
  return data;
}

// Decodes a structure with the size query first; false when it does not decode.
bool Decode(LPCSTR StructType, const BYTE* Encoded, DWORD EncodedSize,
            std::unique_ptr<TStructBuffer>& Out) {
  DWORD size = 0;
  if (!kx::CryptDecodeObject(kEncoding, StructType, Encoded, EncodedSize, 0, nullptr, &size) ||
      size == 0) {
    return false;
  }
  Out = std::make_unique<TStructBuffer>(size);
  return kx::CryptDecodeObject(kEncoding, StructType, Encoded, EncodedSize, 0, Out->Data(),
                               &size) != 0;
}

std::string OidLabel(const char* Oid) {
  if (!Oid) return std::string();
  PCCRYPT_OID_INFO info = kx::CryptFindOIDInfo(CRYPT_OID_INFO_OID_KEY, const_cast<char*>(Oid), 0);
  if (info && info->pwszName) return Utf16ToText(info->pwszName);
  return Oid;
}

// The text of a name attribute value: 8-bit string types keep their bytes (read as US-ASCII);
// UTF-8 and BMP strings come from the provider as UTF-16 units.
std::string AttributeText(const CERT_RDN_ATTR& Attr) {
  if (Attr.Value.cbData == 0 || !Attr.Value.pbData) return std::string();
  if (Attr.dwValueType == CERT_RDN_UTF8_STRING || Attr.dwValueType == CERT_RDN_BMP_STRING) {
    std::u16string units(Attr.Value.cbData / 2, u'\0');
    std::memcpy(units.data(), Attr.Value.pbData, units.size() * 2);
    return Utf16ToText(units.data(), units.size());
  }
  return TkxTranslator::GetString(Attr.Value.pbData, Attr.Value.cbData, "us-ascii");
}

TkxKeyType KeyTypeOf(const char* KeyOid) {
  const std::string_view oid = KeyOid ? KeyOid : "";
  return oid == szOID_RSA_RSA          ? TkxKeyType::Rsa
         : oid == szOID_ECC_PUBLIC_KEY ? TkxKeyType::Ec
                                       : TkxKeyType::Unknown;
}

}  // namespace

void TkxCertificate::TContextRelease::operator()(PCCERT_CONTEXT Context) const {
  if (Context) kx::CertFreeCertificateContext(Context);  // failures of a release are not reported
}

TkxCertificate::TkxCertificate(PCCERT_CONTEXT Context) : FContext(Context) {}

const TkxCertificate::TFields& TkxCertificate::Fields() const {
  std::call_once(FDecodeOnce, [this] { DecodeFields(FFields); });
  return FFields;
}

// Read from the key's algorithm alone: every signature check asks for it, and decoding all the
// fields (names, e-mail, usages) for it would cost more than the check's digest.
TkxKeyType TkxCertificate::KeyType() const {
  const CERT_INFO* info = FContext->pCertInfo;
  return info ? KeyTypeOf(info->SubjectPublicKeyInfo.Algorithm.pszObjId) : TkxKeyType::Unknown;
}

TkxCertificate::~TkxCertificate() = default;

std::unique_ptr<TkxCertificate> TkxCertificate::CreateFromContext(PCCERT_CONTEXT Context) {
  if (!Context) Raise(crypt_err::InvalidArgument);
  PCCERT_CONTEXT own = kx::CertDuplicateCertificateContext(Context);
  if (!own) RaiseLastCryptError("CertDuplicateCertificateContext");
  return std::unique_ptr<TkxCertificate>(new TkxCertificate(own));
}

std::unique_ptr<TkxCertificate> TkxCertificate::CreateFromEncoded(const void* Data, int32_t Size) {
  if (Size < 0 || (!Data && Size > 0)) {
    Raise(crypt_err::InvalidArgument);
  }
  PCCERT_CONTEXT context = kx::CertCreateCertificateContext(
      kEncoding, static_cast<const BYTE*>(Data), static_cast<DWORD>(Size));
  if (!context) RaiseLastCryptError("CertDuplicateCertificateContext");
  return std::unique_ptr<TkxCertificate>(new TkxCertificate(context));
}

std::unique_ptr<TkxCertificate> TkxCertificate::CreateFromEncoded(const TkxByteArray& Der) {
  if (Der.size() > static_cast<size_t>(INT32_MAX)) {
    Raise(crypt_err::InvalidArgument);
  }
  return CreateFromEncoded(Der.data(), static_cast<int32_t>(Der.size()));
}

std::unique_ptr<TkxCertificate> TkxCertificate::CreateFromBase64(const std::string& Text) {
  TkxByteArray der = TkxEncoder::DecodeTextToBytes(Text, cmBase64);
  if (der.empty()) Raise(crypt_err::InvalidArgument);
  return CreateFromEncoded(der);
}

void TkxCertificate::DecodeFields(TFields& Out) const {
  PCCERT_CONTEXT ctx = FContext.get();
  const CERT_INFO* info = ctx->pCertInfo;
  Out.SubjectDisplayName = NameString(ctx, 0);
  Out.IssuerDisplayName = NameString(ctx, CERT_NAME_ISSUER_FLAG);
  if (!info) return;
  Out.EmailAddress = DecodeEmailAddress();

  // The provider stores the serial number least significant byte first.
  TkxByteArray serial(info->SerialNumber.pbData,
                      info->SerialNumber.pbData + info->SerialNumber.cbData);
  Out.SerialNumber = BytesToHex(ReverseBytes(serial));

  auto fileTime = [](const FILETIME& t) {
    return (static_cast<uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime;
  };
  Out.ValidFrom = FileTimeToLocalDateTime(fileTime(info->NotBefore));
  Out.ValidTo = FileTimeToLocalDateTime(fileTime(info->NotAfter));

  std::vector<uint8_t> friendly = PropertyBytes(ctx, CERT_FRIENDLY_NAME_PROP_ID);
  if (friendly.size() >= 2) {
    std::u16string units(friendly.size() / 2, u'\0');
    std::memcpy(units.data(), friendly.data(), units.size() * 2);
    Out.FriendlyName = Utf16ToText(units.data(), units.size());
  }

  Out.EnhancedKeyUsage = DecodeEnhancedKeyUsage();
  Out.Version = info->dwVersion <= 2 ? static_cast<uint8_t>(info->dwVersion) : 0;

  Out.SignatureAlgorithm =
      info->SignatureAlgorithm.pszObjId ? info->SignatureAlgorithm.pszObjId : "";
  Out.SignatureAlgorithmLabel = OidLabel(info->SignatureAlgorithm.pszObjId);
  const char* keyOid = info->SubjectPublicKeyInfo.Algorithm.pszObjId;
  Out.PublicKeyAlgorithm = keyOid ? keyOid : "";
  Out.PublicKeyAlgorithmLabel = OidLabel(keyOid);
  Out.KeyType = KeyTypeOf(keyOid);
  Out.PublicKeyLength = static_cast<int32_t>(kx::CertGetPublicKeyLength(
      ctx->dwCertEncodingType, const_cast<PCERT_PUBLIC_KEY_INFO>(&info->SubjectPublicKeyInfo)));

  std::vector<uint8_t> provInfo = PropertyBytes(ctx, CERT_KEY_PROV_INFO_PROP_ID);
  if (provInfo.size() >= sizeof(CRYPT_KEY_PROV_INFO)) {
    // Re-read into an aligned buffer: the structure's pointers point into it.
    DWORD size = static_cast<DWORD>(provInfo.size());
    TStructBuffer buffer(size);
    if (kx::CertGetCertificateContextProperty(ctx, CERT_KEY_PROV_INFO_PROP_ID, buffer.Data(),
                                              &size)) {
      Out.KeyContainerName = Utf16ToText(buffer.As<CRYPT_KEY_PROV_INFO>()->pwszContainerName);
    }
  }

  Out.Thumbprint = BytesToHex(PropertyBytes(ctx, CERT_SHA1_HASH_PROP_ID));

  PCERT_EXTENSION ski =
      kx::CertFindExtension(szOID_SUBJECT_KEY_IDENTIFIER, info->cExtension, info->rgExtension);
  std::unique_ptr<TStructBuffer> decoded;
  if (ski && Decode(szOID_SUBJECT_KEY_IDENTIFIER, ski->Value.pbData, ski->Value.cbData, decoded)) {
    const CRYPT_DATA_BLOB* blob = decoded->As<CRYPT_DATA_BLOB>();
    if (blob->pbData) Out.SubjectKeyIdentifier = BufferToHex(blob->pbData, blob->cbData);
  }
}

std::string TkxCertificate::DecodeEmailAddress() const {
  const CERT_INFO* info = FContext->pCertInfo;
  std::unique_ptr<TStructBuffer> decoded;
  std::string address;
  if (Decode(X509_NAME, info->Subject.pbData, info->Subject.cbData, decoded)) {
    const CERT_NAME_INFO* name = decoded->As<CERT_NAME_INFO>();
    bool found = false;
    for (DWORD i = 0; i < name->cRDN && !found; ++i) {
      const CERT_RDN& rdn = name->rgRDN[i];
      for (DWORD j = 0; j < rdn.cRDNAttr && !found; ++j) {
        const CERT_RDN_ATTR& attr = rdn.rgRDNAttr[j];
        if (attr.pszObjId && SameText(attr.pszObjId, kEmailOid)) {
          address = AttributeText(attr);
          found = true;
        }
      }
    }
  }
  if (!address.empty()) return address;
  // Else the first RFC 822 entry of the subject alternative name.
  PCERT_EXTENSION san =
      kx::CertFindExtension(szOID_SUBJECT_ALT_NAME2, info->cExtension, info->rgExtension);
  if (san && Decode(szOID_SUBJECT_ALT_NAME2, san->Value.pbData, san->Value.cbData, decoded)) {
    const CERT_ALT_NAME_INFO* alt = decoded->As<CERT_ALT_NAME_INFO>();
    for (DWORD i = 0; i < alt->cAltEntry; ++i) {
      if (alt->rgAltEntry[i].dwAltNameChoice == CERT_ALT_NAME_RFC822_NAME) {
        return Utf16ToText(alt->rgAltEntry[i].u.pwszRfc822Name);
      }
    }
  }
  return std::string();
}

std::string TkxCertificate::DecodeEnhancedKeyUsage() const {
  PCCERT_CONTEXT ctx = FContext.get();
  DWORD size = 0;
  if (!kx::CertGetEnhancedKeyUsage(ctx, 0, nullptr, &size)) {
    if (GetLastCryptError() != CRYPT_E_NOT_FOUND) RaiseLastCryptError("CertGetEnhancedKeyUsage");
    return std::string();
  }
  if (size == 0) return std::string();
  TStructBuffer buffer(size);
  auto* usage = static_cast<PCERT_ENHKEY_USAGE>(buffer.Data());
  if (!kx::CertGetEnhancedKeyUsage(ctx, 0, usage, &size)) {
    if (GetLastCryptError() != CRYPT_E_NOT_FOUND) RaiseLastCryptError("CertGetEnhancedKeyUsage");
    return std::string();
  }
  std::string joined;
  for (DWORD i = 0; i < usage->cUsageIdentifier; ++i) {
    const char* oid = usage->rgpszUsageIdentifier[i];
    if (!oid || !*oid) continue;
    if (!joined.empty()) joined += ",";
    joined += TkxTranslator::GetString(oid, static_cast<int64_t>(std::strlen(oid)), "us-ascii");
  }
  return joined;
}

std::string TkxCertificate::NameToText(const CERT_NAME_BLOB& Name, bool Reversed) const {
  DWORD type =
      CERT_X500_NAME_STR | CERT_NAME_STR_NO_PLUS_FLAG | (Reversed ? CERT_NAME_STR_REVERSE_FLAG : 0);
  auto* blob = const_cast<PCERT_NAME_BLOB>(&Name);
  DWORD length = kx::CertNameToStrW(FContext->dwCertEncodingType, blob, type, nullptr, 0);
  if (length <= 1) return std::string();
  std::vector<WCHAR> buffer(length);
  length = kx::CertNameToStrW(FContext->dwCertEncodingType, blob, type, buffer.data(), length);
  if (length <= 1) return std::string();
  return Utf16ToText(buffer.data(), std::min<size_t>(length, buffer.size()));
}

std::string TkxCertificate::GetIssuerName(bool Reversed) const {
  return FContext->pCertInfo ? NameToText(FContext->pCertInfo->Issuer, Reversed) : std::string();
}

std::string TkxCertificate::GetSubjectName(bool Reversed) const {
  return FContext->pCertInfo ? NameToText(FContext->pCertInfo->Subject, Reversed) : std::string();
}

TkxByteArray TkxCertificate::GetEncoded() const {
  const BYTE* der = FContext->pbCertEncoded;
  return der ? TkxByteArray(der, der + FContext->cbCertEncoded) : TkxByteArray();
}

std::string TkxCertificate::GetEncodedBase64() const {
  // The encoding of a context never changes.
  std::call_once(FBase64Once,
                 [this] { FBase64 = TkxEncoder::EncodeBytesWithMethod(GetEncoded(), cmBase64); });
  return FBase64;
}

const std::string& TkxCertificate::SubjectKeyIdentifierOrComputed() const {
  if (!SubjectKeyIdentifier().empty()) return SubjectKeyIdentifier();
  std::call_once(FKeyIdentifierOnce, [this] {
    // The BIT STRING's content without its unused-bits count: the provider keeps the two apart.
    const CRYPT_BIT_BLOB& bits = FContext->pCertInfo->SubjectPublicKeyInfo.PublicKey;
    if (!bits.pbData || bits.cbData == 0) return;
    TkxSha1 sha1;
    sha1.Init();
    sha1.Update(bits.pbData, 0, bits.cbData);
    FKeyIdentifier = BytesToHex(sha1.Done());
  });
  return FKeyIdentifier;
}

std::string TkxCertificate::SerialNumberToDecimal(const std::string& Hex) {
  return TkxBigIntegerHelper::HexToDecimal(Hex);
}

std::string TkxCertificate::SerialNumberFromDecimal(const std::string& Decimal) {
  return TkxBigIntegerHelper::DecimalToHex(Decimal);
}

// ---- TkxCertificateList ----

TkxCertificateList::TkxCertificateList(bool OwnsObjects) : FOwnsObjects(OwnsObjects) {}

TkxCertificateList::~TkxCertificateList() { Clear(); }

void TkxCertificateList::Add(std::unique_ptr<TkxCertificate> Certificate) {
  if (!FOwnsObjects) Raise(crypt_err::BorrowingListCannotTake);
  if (!Certificate) return;
  FItems.push_back(Certificate.get());
  FOwned.push_back(std::move(Certificate));
}

void TkxCertificateList::Add(TkxCertificate& Certificate) {
  if (FOwnsObjects) Raise(crypt_err::OwningListTakesOwnership);
  FItems.push_back(&Certificate);
}

void TkxCertificateList::Clear() {
  FItems.clear();
  FOwned.clear();
}

TkxCertificate& TkxCertificateList::Items(int Index) const {
  if (Index < 0 || Index >= Count()) Raise(rtl_err::ListIndexError, Index);
  return *FItems[static_cast<size_t>(Index)];
}

TkxCertificate* TkxCertificateList::FindEndCertificate() const {
  TkxCertificate* result = nullptr;
  std::vector<std::string> issuers;
  issuers.reserve(FItems.size());
  for (TkxCertificate* c : FItems) issuers.push_back(c->GetIssuerName(false));
  for (size_t i = 0; i < FItems.size(); ++i) {
    std::string subject = FItems[i]->GetSubjectName(false);
    bool isIssuer = false;
    for (size_t j = 0; j < FItems.size() && !isIssuer; ++j) {
      if (j != i && issuers[j] == subject) isIssuer = true;
    }
    if (!isIssuer) result = FItems[i];
  }
  return result;
}

}  // namespace kx
