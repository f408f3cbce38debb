// Import of a private key and its certificates given apart (PEM or DER key files as OpenSSL,
// xmlsec1 and most web servers keep them): the same memory store and in-memory key container
// as a PKCS #12 import, so the certificate signs and decrypts alike.
#include <kxsoap/platform/capi/kxCapiCert.h>
#include <kxsoap/platform/capi/kxCapiInternal.h>

#include <openssl/bio.h>
#include <openssl/pem.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace kx::capi {

namespace {

using BioPtr = OsslPtr<BIO, BIO_free_all>;
using P8Ptr = OsslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;
using SigPtr = OsslPtr<X509_SIG, X509_SIG_free>;

inline void FreeOpenSslText(char* p) { OPENSSL_free(p); }
inline void FreeOpenSslBytes(unsigned char* p) { OPENSSL_free(p); }
using OsslTextPtr = OsslPtr<char, FreeOpenSslText>;
using OsslBytesPtr = OsslPtr<unsigned char, FreeOpenSslBytes>;

// The password of an encrypted key, kept apart from the bytes it is cleansed from.
struct KeyPassword {
  std::string Text;
  bool Given = false;
  ~KeyPassword() { OPENSSL_cleanse(Text.data(), Text.size()); }
};

// OpenSSL's PEM password callback: copies the password, or fails when none is given.
int PasswordCallback(char* buf, int size, int /*rwflag*/, void* u) {
  const auto* pass = static_cast<const KeyPassword*>(u);
  if (!pass->Given || pass->Text.size() > static_cast<size_t>(size)) return -1;
  std::memcpy(buf, pass->Text.data(), pass->Text.size());
  return static_cast<int>(pass->Text.size());
}

// The key of a DER PKCS #8 PrivateKeyInfo; null with err set.
EVP_PKEY* FromPkcs8(const PKCS8_PRIV_KEY_INFO* p8, DWORD& err) {
  EVP_PKEY* key = EVP_PKCS82PKEY_ex(p8, LibCtx(), nullptr);
  if (!key) err = CRYPT_E_BAD_ENCODE;
  return key;
}

// Decrypts an EncryptedPrivateKeyInfo; a failure to decrypt, or a plaintext that is no key info
// (what a wrong password gives), is a wrong password.
EVP_PKEY* FromEncryptedPkcs8(const X509_SIG* sig, const KeyPassword& pass, DWORD& err) {
  const X509_ALGOR* alg = nullptr;
  X509_SIG_get0(sig, &alg, nullptr);
  const long iter = alg ? PbeIterations(alg) : -1;
  if (iter < 0 || iter > MaxImportIterations) {
    err = CRYPT_E_BAD_ENCODE;
    return nullptr;
  }
  if (!pass.Given) {
    err = ERROR_INVALID_PASSWORD;
    return nullptr;
  }
  P8Ptr p8(PKCS8_decrypt_ex(sig, pass.Text.c_str(), static_cast<int>(pass.Text.size()), LibCtx(),
                            nullptr));
  if (!p8) {
    err = ERROR_INVALID_PASSWORD;
    return nullptr;
  }
  return FromPkcs8(p8.get(), err);
}

// A DER key of a type-specific form (RSAPrivateKey, ECPrivateKey), the whole of [p, p + n).
EVP_PKEY* FromTraditional(int type, const unsigned char* p, long n) {
  const unsigned char* q = p;
  EVP_PKEY* key = type ? d2i_PrivateKey_ex(type, nullptr, &q, n, LibCtx(), nullptr)
                       : d2i_AutoPrivateKey_ex(nullptr, &q, n, LibCtx(), nullptr);
  if (key && q != p + n) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

// A DER key: PKCS #8, encrypted PKCS #8 or a traditional form, each as the whole data.
EVP_PKEY* FromDer(const unsigned char* p, long n, const KeyPassword& pass, DWORD& err) {
  const unsigned char* q = p;
  if (P8Ptr p8(d2i_PKCS8_PRIV_KEY_INFO(nullptr, &q, n)); p8 && q == p + n)
    return FromPkcs8(p8.get(), err);
  q = p;
  if (SigPtr sig(d2i_X509_SIG(nullptr, &q, n)); sig && q == p + n)
    return FromEncryptedPkcs8(sig.get(), pass, err);
  if (EVP_PKEY* key = FromTraditional(0, p, n)) return key;
  err = CRYPT_E_BAD_ENCODE;
  return nullptr;
}

// A PEM key block; a traditional block encrypted under a DEK-Info header is decrypted first.
EVP_PKEY* FromPem(const unsigned char* p, long n, const KeyPassword& pass, DWORD& err) {
  BioPtr bio(BIO_new_mem_buf(p, static_cast<int>(n)));
  char* rawName = nullptr;
  char* rawHeader = nullptr;
  unsigned char* rawData = nullptr;
  long len = 0;
  const int read = bio ? PEM_read_bio(bio.get(), &rawName, &rawHeader, &rawData, &len) : 0;
  OsslTextPtr name(rawName), header(rawHeader);
  OsslBytesPtr data(rawData);
  // The decoded block holds the key (once decrypted, its plaintext): cleansed on every path.
  struct Cleanse {
    unsigned char* const& Data;
    long& Len;
    ~Cleanse() {
      if (Data && Len > 0) OPENSSL_cleanse(Data, static_cast<size_t>(Len));
    }
  };
  Cleanse cleanse{rawData, len};
  if (read != 1) {
    err = CRYPT_E_BAD_ENCODE;
    return nullptr;
  }
  const std::string label = name.get();
  if (label == "PRIVATE KEY" || label == "ENCRYPTED PRIVATE KEY") {
    return FromDer(data.get(), len, pass, err);
  }
  int type = 0;
  if (label == "RSA PRIVATE KEY") {
    type = EVP_PKEY_RSA;
  } else if (label == "EC PRIVATE KEY") {
    type = EVP_PKEY_EC;
  } else {
    err = CRYPT_E_BAD_ENCODE;
    return nullptr;
  }
  EVP_CIPHER_INFO cipher;
  if (PEM_get_EVP_CIPHER_INFO(header.get(), &cipher) != 1) {
    err = CRYPT_E_BAD_ENCODE;
    return nullptr;
  }
  const bool encrypted = cipher.cipher != nullptr;
  if (encrypted) {
    if (!pass.Given || PEM_do_header(&cipher, data.get(), &len, PasswordCallback,
                                     const_cast<KeyPassword*>(&pass)) != 1) {
      err = ERROR_INVALID_PASSWORD;
      return nullptr;
    }
  }
  EVP_PKEY* key = FromTraditional(type, data.get(), len);
  // Plaintext that is no key after decryption is what a wrong password gives.
  if (!key) err = encrypted ? ERROR_INVALID_PASSWORD : CRYPT_E_BAD_ENCODE;
  return key;
}

bool IsPem(const uint8_t* p, size_t n) {
  static constexpr char kBegin[] = "-----BEGIN ";
  const std::string_view text(reinterpret_cast<const char*>(p), n);
  return text.find(kBegin) != std::string_view::npos;
}

}  // namespace

extern "C" {

KXCAPI_API HCERTSTORE KxCapiImportKeyCertStore(const CRYPT_DATA_BLOB* pKey, LPCWSTR szPassword,
                                               DWORD cCerts, const CRYPT_DATA_BLOB* rgCerts,
                                               DWORD dwFlags) {
  if (!pKey || !pKey->cbData || !pKey->pbData || pKey->cbData > 0x7FFFFFFF ||
      (cCerts && !rgCerts)) {
    SetError(E_INVALIDARG);
    return nullptr;
  }
  for (DWORD i = 0; i < cCerts; ++i) {
    if (rgCerts[i].cbData && !rgCerts[i].pbData) {
      SetError(E_INVALIDARG);
      return nullptr;
    }
  }
  KeyPassword pass;
  if (szPassword) {
    pass.Text = Utf16ToUtf8(std::u16string_view(szPassword, WStrLen(szPassword)));
    pass.Given = true;
  }
  DWORD err = 0;
  const long n = static_cast<long>(pKey->cbData);
  EVP_PKEY* raw = IsPem(pKey->pbData, pKey->cbData) ? FromPem(pKey->pbData, n, pass, err)
                                                    : FromDer(pKey->pbData, n, pass, err);
  if (!raw) {
    SetError(err ? err : CRYPT_E_BAD_ENCODE);
    return nullptr;
  }
  const SharedKey key = ShareKey(raw);

  // Decoded in the order given, a certificate given twice once; the key's one comes first.
  std::vector<std::unique_ptr<CertContext>> contexts;
  size_t keyIndex = SIZE_MAX;
  for (DWORD i = 0; i < cCerts; ++i) {
    DWORD decodeErr = 0;
    auto ctx = DecodeCertificate(rgCerts[i].pbData, rgCerts[i].cbData, decodeErr);
    if (!ctx) {
      SetError(decodeErr ? decodeErr : CRYPT_E_BAD_ENCODE);
      return nullptr;
    }
    bool seen = false;
    for (const auto& c : contexts) seen = seen || c->Der == ctx->Der;
    if (seen) continue;
    if (keyIndex == SIZE_MAX) {
      const SharedKey pub = ctx->SubjectPublicKey();
      if (pub && EVP_PKEY_eq(pub.get(), key.get()) == 1) keyIndex = contexts.size();
    }
    contexts.push_back(std::move(ctx));
  }
  if (keyIndex == SIZE_MAX) {
    SetError(NTE_BAD_PUBLIC_KEY);
    return nullptr;
  }
  if (!LinkPrivateKey(*contexts[keyIndex], key, dwFlags)) {
    SetError(NTE_FAIL);
    return nullptr;
  }
  std::rotate(contexts.begin(), contexts.begin() + static_cast<std::ptrdiff_t>(keyIndex),
              contexts.begin() + static_cast<std::ptrdiff_t>(keyIndex) + 1);
  SetError(ERROR_SUCCESS);
  return PublishStore(std::move(contexts));
}

}  // extern "C"

}  // namespace kx::capi
