// RSA key transport: RsaEncryptKeyExchange and RsaDecryptKeyExchange (and their ...Ex forms with
// OAEP parameters) over OpenSSL, with the certificate found by thumbprint among the process's
// certificate contexts.
#include <kxsoap/platform/capi/kxCapiKeyAccess.h>
#include <kxsoap/platform/cryptext/kxCryptExtApi.h>
#include <kxsoap/platform/cryptext/kxRsaImplicitRejection.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <string_view>
#include <vector>

namespace kx::cryptext {

namespace {

template <class T, void (*F)(T*)>
struct Deleter {
  void operator()(T* p) const { F(p); }
};
using PKeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using PKeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, Deleter<X509, X509_free>>;

struct CertRef {
  PCCERT_CONTEXT Ctx = nullptr;
  ~CertRef() {
    if (Ctx) capi::CertFreeCertificateContext(Ctx);
  }
};

int HexDigit(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  return -1;
}

// The certificate whose thumbprint is the 40 hex digits given, or null.
PCCERT_CONTEXT FindCertificate(LPCWSTR thumbprint) {
  if (!thumbprint) return nullptr;
  BYTE sha1[20];
  for (int i = 0; i < 40; ++i) {
    const int d = HexDigit(thumbprint[i]);  // stops at the terminator of a short text
    if (d < 0) return nullptr;
    if (i % 2 == 0)
      sha1[i / 2] = static_cast<BYTE>(d << 4);
    else
      sha1[i / 2] |= static_cast<BYTE>(d);
  }
  if (thumbprint[40] != 0) return nullptr;
  return capi::KxCapiFindCertificateByThumbprint(sha1, sizeof sha1);
}

// The OpenSSL name of a digest named as CNG names it, or null.
const char* DigestName(LPCWSTR name) {
  static constexpr struct {
    const char16_t* Cng;
    const char* OpenSsl;
  } kNames[] = {{u"SHA1", "SHA1"},
                {u"SHA224", "SHA2-224"},
                {u"SHA256", "SHA2-256"},
                {u"SHA384", "SHA2-384"},
                {u"SHA512", "SHA2-512"}};
  if (!name) return nullptr;
  for (const auto& n : kNames) {
    if (std::u16string_view(name) == n.Cng) return n.OpenSsl;
  }
  return nullptr;
}

// PKCS #1 v1.5 without parameters, or OAEP with the given digests and label.
bool SetPadding(EVP_PKEY_CTX* ctx, const KX_OAEP_PADDING_INFO* oaep) {
  if (EVP_PKEY_CTX_set_rsa_padding(ctx, oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) != 1)
    return false;
  if (!oaep) return true;
  const char* md = DigestName(oaep->pszAlgId);
  const char* mgf = oaep->pszMgfAlgId ? DigestName(oaep->pszMgfAlgId) : md;
  if (!md || !mgf || (oaep->cbLabel && !oaep->pbLabel) ||
      EVP_PKEY_CTX_set_rsa_oaep_md_name(ctx, md, nullptr) != 1 ||
      EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx, mgf, nullptr) != 1) {
    return false;
  }
  if (oaep->cbLabel == 0) return true;
  // The context takes ownership of a copy of the label.
  void* label = OPENSSL_memdup(oaep->pbLabel, oaep->cbLabel);
  if (!label) return false;
  if (EVP_PKEY_CTX_set0_rsa_oaep_label(ctx, label, static_cast<int>(oaep->cbLabel)) != 1) {
    OPENSSL_free(label);
    return false;
  }
  return true;
}

// rsa-oaep-mgf1p: SHA-1 digest, MGF1 with SHA-1, empty OAEP parameters.
constexpr KX_OAEP_PADDING_INFO kOaepSha1{u"SHA1", u"SHA1", nullptr, 0};

DWORD EncryptKeyExchange(LPCWSTR thumbprint, const BYTE* pbInput, DWORD cbInput, BYTE* pbOutput,
                         DWORD cbOutput, const KX_OAEP_PADDING_INFO* oaep) {
  if ((cbInput && !pbInput) || (cbOutput && !pbOutput)) return 0;
  CertRef cert{FindCertificate(thumbprint)};
  if (!cert.Ctx) return 0;
  const unsigned char* q = cert.Ctx->pbCertEncoded;
  X509Ptr x(d2i_X509(nullptr, &q, static_cast<long>(cert.Ctx->cbCertEncoded)));
  EVP_PKEY* pub = x ? X509_get0_pubkey(x.get()) : nullptr;
  if (!pub || !EVP_PKEY_is_a(pub, "RSA")) return 0;
  const int k = EVP_PKEY_get_size(pub);
  if (k <= 0) return 0;
  if (cbOutput < static_cast<DWORD>(k)) return static_cast<DWORD>(k);  // size needed

  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pub, nullptr));
  size_t len = cbOutput;
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || !SetPadding(ctx.get(), oaep) ||
      EVP_PKEY_encrypt(ctx.get(), pbOutput, &len, pbInput, cbInput) != 1) {
    return 0;
  }
  return static_cast<DWORD>(len);
}

DWORD DecryptKeyExchange(LPCWSTR thumbprint, const BYTE* pbInput, DWORD cbInput, BYTE* pbOutput,
                         DWORD cbOutput, const KX_OAEP_PADDING_INFO* oaep) {
  if (!pbInput || (cbOutput && !pbOutput)) return 0;
  CertRef cert{FindCertificate(thumbprint)};
  if (!cert.Ctx) return 0;
  PKeyPtr key(capi::KxCapiGetPrivateKey(cert.Ctx));
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) return 0;
  const int k = EVP_PKEY_get_size(key.get());
  if (k <= 0 || cbInput != static_cast<DWORD>(k)) return 0;

  if (!oaep) {
    return static_cast<DWORD>(kx::cryptext::DecryptPkcs1ImplicitRejection(
        key.get(), pbInput, cbInput, pbOutput, cbOutput));
  }
  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  std::vector<BYTE> plain(static_cast<size_t>(k));
  size_t len = plain.size();
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || !SetPadding(ctx.get(), oaep) ||
      EVP_PKEY_decrypt(ctx.get(), plain.data(), &len, pbInput, cbInput) != 1) {
    return 0;
  }
  if (len == 0) return 0;  // nothing to hand back: 0 would read as failure anyway
  if (cbOutput >= len) std::memcpy(pbOutput, plain.data(), len);
  OPENSSL_cleanse(plain.data(), plain.size());
  return static_cast<DWORD>(len);
}

}  // namespace

extern "C" {

KXCRYPTEXT_API DWORD RsaEncryptKeyExchange(LPCWSTR pwszThumbprint, LPCWSTR /*pwszStoreName*/,
                                           DWORD /*dwStoreLocation*/, const BYTE* pbInput,
                                           DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                                           BOOL fUseOaep) {
  return EncryptKeyExchange(pwszThumbprint, pbInput, cbInput, pbOutput, cbOutput,
                            fUseOaep ? &kOaepSha1 : nullptr);
}

KXCRYPTEXT_API DWORD RsaDecryptKeyExchange(LPCWSTR pwszThumbprint, LPCWSTR /*pwszStoreName*/,
                                           DWORD /*dwStoreLocation*/, const BYTE* pbInput,
                                           DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                                           BOOL fUseOaep) {
  return DecryptKeyExchange(pwszThumbprint, pbInput, cbInput, pbOutput, cbOutput,
                            fUseOaep ? &kOaepSha1 : nullptr);
}

KXCRYPTEXT_API DWORD RsaEncryptKeyExchangeEx(LPCWSTR pwszThumbprint, LPCWSTR /*pwszStoreName*/,
                                             DWORD /*dwStoreLocation*/, const BYTE* pbInput,
                                             DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                                             const KX_OAEP_PADDING_INFO* pPaddingInfo) {
  return EncryptKeyExchange(pwszThumbprint, pbInput, cbInput, pbOutput, cbOutput, pPaddingInfo);
}

KXCRYPTEXT_API DWORD RsaDecryptKeyExchangeEx(LPCWSTR pwszThumbprint, LPCWSTR /*pwszStoreName*/,
                                             DWORD /*dwStoreLocation*/, const BYTE* pbInput,
                                             DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                                             const KX_OAEP_PADDING_INFO* pPaddingInfo) {
  return DecryptKeyExchange(pwszThumbprint, pbInput, cbInput, pbOutput, cbOutput, pPaddingInfo);
}

}  // extern "C"

}  // namespace kx::cryptext
