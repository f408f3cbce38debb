// RSA key transport: RsaEncryptKeyExchange and RsaDecryptKeyExchange over OpenSSL, with the
// certificate found by thumbprint among the process's certificate contexts.
#include <kxsoap/platform/cryptext/kxCryptExtApi.h>
#include <kxsoap/platform/capi/kxCapiKeyAccess.h>
#include <kxsoap/platform/cryptext/kxRsaImplicitRejection.h>

#include <openssl/evp.h>
#include <openssl/rsa.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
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
    if (i % 2 == 0) sha1[i / 2] = static_cast<BYTE>(d << 4);
    else sha1[i / 2] |= static_cast<BYTE>(d);
  }
  if (thumbprint[40] != 0) return nullptr;
  return capi::KxCapiFindCertificateByThumbprint(sha1, sizeof sha1);
}

bool SetPadding(EVP_PKEY_CTX* ctx, bool oaep) {
  if (EVP_PKEY_CTX_set_rsa_padding(ctx, oaep ? RSA_PKCS1_OAEP_PADDING : RSA_PKCS1_PADDING) != 1)
    return false;
  // rsa-oaep-mgf1p: SHA-1 digest, MGF1 with SHA-1, empty OAEP parameters.
  return !oaep || (EVP_PKEY_CTX_set_rsa_oaep_md_name(ctx, "SHA1", nullptr) == 1 &&
                   EVP_PKEY_CTX_set_rsa_mgf1_md_name(ctx, "SHA1", nullptr) == 1);
}

}  // namespace

extern "C" {

KXCRYPTEXT_API DWORD RsaEncryptKeyExchange(LPCWSTR pwszThumbprint, LPCWSTR /*pwszStoreName*/,
                                           DWORD /*dwStoreLocation*/, const BYTE* pbInput,
                                           DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                                           BOOL fUseOaep) {
  if ((cbInput && !pbInput) || (cbOutput && !pbOutput)) return 0;
  CertRef cert{FindCertificate(pwszThumbprint)};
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
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 || !SetPadding(ctx.get(), fUseOaep) ||
      EVP_PKEY_encrypt(ctx.get(), pbOutput, &len, pbInput, cbInput) != 1) {
    return 0;
  }
  return static_cast<DWORD>(len);
}

KXCRYPTEXT_API DWORD RsaDecryptKeyExchange(LPCWSTR pwszThumbprint, LPCWSTR /*pwszStoreName*/,
                                           DWORD /*dwStoreLocation*/, const BYTE* pbInput,
                                           DWORD cbInput, BYTE* pbOutput, DWORD cbOutput,
                                           BOOL fUseOaep) {
  if (!pbInput || (cbOutput && !pbOutput)) return 0;
  CertRef cert{FindCertificate(pwszThumbprint)};
  if (!cert.Ctx) return 0;
  PKeyPtr key(capi::KxCapiGetPrivateKey(cert.Ctx));
  if (!key || !EVP_PKEY_is_a(key.get(), "RSA")) return 0;
  const int k = EVP_PKEY_get_size(key.get());
  if (k <= 0 || cbInput != static_cast<DWORD>(k)) return 0;

  if (!fUseOaep) {
    return static_cast<DWORD>(kx::cryptext::DecryptPkcs1ImplicitRejection(key.get(), pbInput, cbInput,
                                                                          pbOutput, cbOutput));
  }
  PKeyCtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key.get(), nullptr));
  std::vector<BYTE> plain(static_cast<size_t>(k));
  size_t len = plain.size();
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 || !SetPadding(ctx.get(), true) ||
      EVP_PKEY_decrypt(ctx.get(), plain.data(), &len, pbInput, cbInput) != 1) {
    return 0;
  }
  if (len == 0) return 0;  // nothing to hand back: 0 would read as failure anyway
  if (cbOutput >= len) std::memcpy(pbOutput, plain.data(), len);
  OPENSSL_cleanse(plain.data(), plain.size());
  return static_cast<DWORD>(len);
}

}  // extern "C"

}  // namespace kx::cryptext
