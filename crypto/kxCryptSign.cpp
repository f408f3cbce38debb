// Signatures of octets through the provider: one hash object per call, the key chosen by the
// certificate, the provider's RSA byte order turned into the standards' one here.
#include <kxsoap/crypto/kxCryptSign.h>

#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/crypto/kxCryptOps.h>

#include <algorithm>

namespace kx {

namespace {

// PKCS #1 and PSS take RSA keys, ECDSA takes EC keys; anything else is the wrong key for the call.
void CheckScheme(const TkxCertificate& Certificate, TkxSignatureScheme Scheme,
                 const char* FunctionName) {
  const TkxKeyType wanted = Scheme == TkxSignatureScheme::Ecdsa ? TkxKeyType::Ec : TkxKeyType::Rsa;
  if (Certificate.KeyType() == wanted) return;
  SetLastCryptError(NTE_BAD_KEY);
  RaiseLastCryptError(FunctionName);
}

// The provider's PSS parameters: null for the defaults, which the provider knows itself.
const KX_PSS_PARAMS* PssParams(HCRYPTHASH Hash, const TkxPssParameters& Pss, KX_PSS_PARAMS& Out) {
  if (Pss.MgfHash == 0 && Pss.SaltLength < 0 && Pss.TrailerField == 1) return nullptr;
  Out.aiMgfHash = Pss.MgfHash;
  Out.dwTrailerField = static_cast<DWORD>(Pss.TrailerField);
  Out.cbSalt = Pss.SaltLength >= 0 ? static_cast<DWORD>(Pss.SaltLength) : crypt::HashSize(Hash);
  return &Out;
}

}  // namespace

TkxByteArray SignData(const TkxCertificate& Certificate, ALG_ID HashAlgorithm,
                      TkxSignatureScheme Scheme, const TkxByteArray& Data,
                      const TkxPssParameters& Pss) {
  CheckScheme(Certificate, Scheme, "CryptSignHash");
  HCRYPTPROV context = 0;
  DWORD keySpec = 0;
  BOOL callerFree = FALSE;
  if (!kx::CryptAcquireCertificatePrivateKey(Certificate.Context(), CRYPT_ACQUIRE_COMPARE_KEY_FLAG,
                                             nullptr, &context, &keySpec, &callerFree))
    RaiseLastCryptError("CryptAcquireCertificatePrivateKey");
  TkxProviderHandle provider;
  if (callerFree) provider.Reset(context);  // a cached context belongs to the certificate
  const TkxHashHandle hash = crypt::CreateHash(context, HashAlgorithm);
  crypt::HashData(hash.Get(), Data);
  KX_PSS_PARAMS params{};
  const KX_PSS_PARAMS* explicitParams =
      Scheme == TkxSignatureScheme::Pss ? PssParams(hash.Get(), Pss, params) : nullptr;
  auto sign = [&](BYTE* Out, DWORD* Length) {
    if (Scheme != TkxSignatureScheme::Pss)
      return kx::CryptSignHashA(hash.Get(), keySpec, nullptr, 0, Out, Length);
    if (!explicitParams)
      return kx::CryptSignHashA(hash.Get(), keySpec, nullptr, CRYPT_KX_PSS_PADDING, Out, Length);
    return kx::KxCapiSignHashPss(hash.Get(), keySpec, explicitParams, 0, Out, Length);
  };
  DWORD length = 0;
  if (!sign(nullptr, &length)) RaiseLastCryptError("CryptSignHash");
  TkxByteArray signature(length);
  if (!sign(signature.data(), &length)) RaiseLastCryptError("CryptSignHash");
  signature.resize(std::min<size_t>(length, signature.size()));
  // The provider gives RSA values least significant byte first; ECDSA values are in order.
  if (Scheme != TkxSignatureScheme::Ecdsa) std::reverse(signature.begin(), signature.end());
  return signature;
}

void VerifyData(const TkxCertificate& Certificate, ALG_ID HashAlgorithm, TkxSignatureScheme Scheme,
                const TkxByteArray& Data, const TkxByteArray& Signature,
                const TkxPssParameters& Pss) {
  CheckScheme(Certificate, Scheme, "CryptVerifySignature");
  TkxProviderHandle provider;
  if (!kx::CryptAcquireContextA(provider.Out(), nullptr, nullptr, PROV_RSA_AES,
                                CRYPT_VERIFYCONTEXT))
    RaiseLastCryptError("CryptAcquireContext");
  TkxKeyHandle key;
  if (!kx::CryptImportPublicKeyInfoEx(provider.Get(), X509_ASN_ENCODING | PKCS_7_ASN_ENCODING,
                                      &Certificate.Context()->pCertInfo->SubjectPublicKeyInfo, 0, 0,
                                      nullptr, key.Out()))
    RaiseLastCryptError("CryptImportPublicKeyInfoEx");
  const TkxHashHandle hash = crypt::CreateHash(provider.Get(), HashAlgorithm);
  crypt::HashData(hash.Get(), Data);
  TkxByteArray value = Signature;
  if (Scheme != TkxSignatureScheme::Ecdsa) std::reverse(value.begin(), value.end());
  const auto length = static_cast<DWORD>(value.size());
  BOOL ok = FALSE;
  if (Scheme != TkxSignatureScheme::Pss) {
    ok = kx::CryptVerifySignatureA(hash.Get(), value.data(), length, key.Get(), nullptr, 0);
  } else {
    KX_PSS_PARAMS params{};
    if (const KX_PSS_PARAMS* explicitParams = PssParams(hash.Get(), Pss, params))
      ok = kx::KxCapiVerifySignaturePss(hash.Get(), value.data(), length, key.Get(), explicitParams,
                                        0);
    else
      ok = kx::CryptVerifySignatureA(hash.Get(), value.data(), length, key.Get(), nullptr,
                                     CRYPT_KX_PSS_PADDING);
  }
  if (!ok) RaiseLastCryptError("CryptVerifySignature");
}

}  // namespace kx
