// The crypto operations: each provider call sequence written once, each failure raised with the
// name of the provider function that failed, every handle released on every path.
#include <kxsoap/crypto/kxCryptOps.h>

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCryptAPI.h>

#include <algorithm>

namespace kx {

void TkxProviderTraits::Free(Handle Value) { kx::CryptReleaseContext(Value, 0); }
void TkxHashTraits::Free(Handle Value) { kx::CryptDestroyHash(Value); }
void TkxKeyTraits::Free(Handle Value) { kx::CryptDestroyKey(Value); }

ALG_ID HashAlgId(TkxHashAlgorithm Algorithm) {
  switch (Algorithm) {
    case TkxHashAlgorithm::haSha1:
      return CALG_SHA1;
    case TkxHashAlgorithm::haSha224:
      return CALG_SHA_224;
    case TkxHashAlgorithm::haSha256:
      return CALG_SHA_256;
    case TkxHashAlgorithm::haSha384:
      return CALG_SHA_384;
    case TkxHashAlgorithm::haSha512:
      return CALG_SHA_512;
    case TkxHashAlgorithm::haNone:
      break;
  }
  return 0;
}

int32_t HashLength(TkxHashAlgorithm Algorithm) {
  switch (Algorithm) {
    case TkxHashAlgorithm::haSha1:
      return 20;
    case TkxHashAlgorithm::haSha224:
      return 28;
    case TkxHashAlgorithm::haSha256:
      return 32;
    case TkxHashAlgorithm::haSha384:
      return 48;
    case TkxHashAlgorithm::haSha512:
      return 64;
    case TkxHashAlgorithm::haNone:
      break;
  }
  return 0;
}

namespace crypt {

static_assert(TProviderSpec{}.Type == PROV_RSA_FULL);

namespace {

// The provider takes 32-bit lengths.
constexpr size_t kPiece = size_t{1} << 30;

DWORD Length(TBytes Bytes) {
  if (Bytes.size() > 0xFFFFFFFFu) Raise(crypt_err::InvalidArgument);
  return static_cast<DWORD>(Bytes.size());
}

}  // namespace

TkxProviderHandle AcquireContext(const TProviderSpec& Provider) {
  TkxProviderHandle context;
  if (!kx::CryptAcquireContextA(context.Out(), nullptr, Provider.Name, Provider.Type,
                                CRYPT_VERIFYCONTEXT))
    RaiseLastCryptError("CryptAcquireContext");
  return context;
}

TkxHashHandle CreateHash(HCRYPTPROV Provider, ALG_ID Algorithm) {
  TkxHashHandle hash;
  if (!kx::CryptCreateHash(Provider, Algorithm, 0, 0, hash.Out()))
    RaiseLastCryptError("CryptCreateHash");
  return hash;
}

void HashData(HCRYPTHASH Hash, TBytes Bytes) {
  // At least one call, so that a hash handle the provider refuses fails here as well.
  do {
    const size_t piece = std::min(Bytes.size(), kPiece);
    if (!kx::CryptHashData(Hash, Bytes.data(), static_cast<DWORD>(piece), 0))
      RaiseLastCryptError("CryptHashData");
    Bytes = Bytes.subspan(piece);
  } while (!Bytes.empty());
}

DWORD HashSize(HCRYPTHASH Hash) {
  DWORD size = 0;
  DWORD length = sizeof size;
  if (!kx::CryptGetHashParam(Hash, HP_HASHSIZE, reinterpret_cast<BYTE*>(&size), &length, 0))
    RaiseLastCryptError("CryptGetHashParam");
  return size;
}

TkxByteArray HashValue(HCRYPTHASH Hash, DWORD Size) {
  TkxByteArray value(Size);
  DWORD length = Size;
  if (!kx::CryptGetHashParam(Hash, HP_HASHVAL, value.data(), &length, 0))
    RaiseLastCryptError("CryptGetHashParam");
  value.resize(std::min<DWORD>(length, Size));
  return value;
}

THash::THash(ALG_ID Algorithm, const TProviderSpec& Provider)
    : FContext(AcquireContext(Provider)), FHash(CreateHash(FContext.Get(), Algorithm)) {}

void THash::Update(TBytes Bytes) {
  FUpdated = true;
  HashData(FHash.Get(), Bytes);
}

TkxByteArray THash::Finish() {
  if (!FUpdated) Update(TBytes());
  const DWORD size = HashSize(FHash.Get());
  if (size == 0) return TkxByteArray();
  return HashValue(FHash.Get(), size);
}

TkxByteArray Hash(ALG_ID Algorithm, TBytes Bytes, const TProviderSpec& Provider) {
  THash hash(Algorithm, Provider);
  hash.Update(Bytes);
  return hash.Finish();
}

TkxByteArray Hash(TkxHashAlgorithm Algorithm, TBytes Bytes, const TProviderSpec& Provider) {
  return Hash(HashAlgId(Algorithm), Bytes, Provider);
}

TkxByteArray Sign(const TkxCertificate& Certificate, ALG_ID Algorithm, TBytes Bytes) {
  HCRYPTPROV acquired = 0;
  DWORD keySpec = 0;
  BOOL callerFree = FALSE;
  if (!kx::CryptAcquireCertificatePrivateKey(Certificate.Context(), CRYPT_ACQUIRE_COMPARE_KEY_FLAG,
                                             nullptr, &acquired, &keySpec, &callerFree))
    RaiseLastCryptError("CryptAcquireCertificatePrivateKey");
  // A context the caller must not free belongs to the certificate; it is not used here.
  if (!callerFree) RaiseLastCryptError("CryptAcquireCertificatePrivateKey");
  const TkxProviderHandle context(acquired);

  const TkxHashHandle hash = CreateHash(context.Get(), Algorithm);
  HashData(hash.Get(), Bytes);
  DWORD length = 0;
  if (!kx::CryptSignHashA(hash.Get(), keySpec, nullptr, 0, nullptr, &length))
    RaiseLastCryptError("CryptSignHash");
  if (length == 0) return TkxByteArray();
  TkxByteArray signature(length);
  if (!kx::CryptSignHashA(hash.Get(), keySpec, nullptr, 0, signature.data(), &length))
    RaiseLastCryptError("CryptSignHash");
  signature.resize(std::min<size_t>(length, signature.size()));
  return signature;
}

void Verify(const TkxCertificate& Certificate, ALG_ID Algorithm, TBytes Bytes, TBytes Signature,
            const TProviderSpec& Provider) {
  const TkxProviderHandle context = AcquireContext(Provider);
  TkxKeyHandle key;
  if (!kx::CryptImportPublicKeyInfoEx(context.Get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                      &Certificate.Context()->pCertInfo->SubjectPublicKeyInfo, 0, 0,
                                      nullptr, key.Out()))
    RaiseLastCryptError("CryptImportPublicKeyInfoEx");
  const TkxHashHandle hash = CreateHash(context.Get(), Algorithm);
  HashData(hash.Get(), Bytes);
  const DWORD length = Length(Signature);
  if (kx::CryptVerifySignatureA(hash.Get(), Signature.data(), length, key.Get(), nullptr, 0))
    return;
  // The other byte order: signatures of either style verify.
  const TkxByteArray reversed(Signature.rbegin(), Signature.rend());
  if (!kx::CryptVerifySignatureA(hash.Get(), reversed.data(), length, key.Get(), nullptr, 0))
    RaiseLastCryptError("CryptVerifySignature");
}

TkxByteArray Encrypt(HCRYPTKEY Key, TBytes Bytes, bool Final) {
  const DWORD size = Length(Bytes);
  DWORD length = size;
  // The size query: padding may make the result longer than the input.
  if (!kx::CryptEncrypt(Key, 0, Final ? TRUE : FALSE, 0, nullptr, &length, 0))
    RaiseLastCryptError("CryptEncrypt");
  TkxByteArray buffer(std::max(length, size));
  std::copy(Bytes.begin(), Bytes.end(), buffer.begin());
  length = size;
  if (!kx::CryptEncrypt(Key, 0, Final ? TRUE : FALSE, 0, buffer.data(), &length,
                        static_cast<DWORD>(buffer.size())))
    RaiseLastCryptError("CryptEncrypt");
  buffer.resize(std::min<size_t>(length, buffer.size()));
  return buffer;
}

TkxByteArray Decrypt(HCRYPTKEY Key, TBytes Bytes, bool Final) {
  TkxByteArray buffer(Bytes.begin(), Bytes.end());
  DWORD length = Length(Bytes);
  if (!kx::CryptDecrypt(Key, 0, Final ? TRUE : FALSE, 0, buffer.data(), &length))
    RaiseLastCryptError("CryptDecrypt");
  buffer.resize(std::min<size_t>(length, buffer.size()));
  return buffer;
}

TkxByteArray ExportPrivateKeyPkcs8(const TkxCertificate& Certificate) {
  DWORD size = 0;
  if (!kx::KxCapiExportPrivateKeyPkcs8(Certificate.Context(), nullptr, &size))
    RaiseLastCryptError("KxCapiExportPrivateKeyPkcs8");
  TkxByteArray der(size);
  if (!kx::KxCapiExportPrivateKeyPkcs8(Certificate.Context(), der.data(), &size))
    RaiseLastCryptError("KxCapiExportPrivateKeyPkcs8");
  der.resize(size);
  return der;
}

TkxByteArray Random(size_t Count, const TProviderSpec& Provider) {
  if (Count > 0x7FFFFFFFu) Raise(crypt_err::InvalidArgument);
  const TkxProviderHandle context = AcquireContext(Provider);
  TkxByteArray bytes(Count);
  if (Count > 0 && !kx::CryptGenRandom(context.Get(), static_cast<DWORD>(Count), bytes.data()))
    RaiseLastCryptError("CryptGenRandom");  // the error is made before the context is released
  return bytes;
}

}  // namespace crypt

}  // namespace kx
