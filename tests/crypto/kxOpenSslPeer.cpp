// OpenSSL as the independent peer of the crypto tests.
#include "kxOpenSslPeer.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cstdio>
#include <memory>
#include <stdexcept>

namespace kx::test {

TBytes OpenSslDigest(const std::string& Algorithm, const TBytes& Data) {
  const EVP_MD* md = EVP_get_digestbyname(Algorithm.c_str());
  if (!md) throw std::runtime_error("OpenSSL knows no digest " + Algorithm);
  TBytes out(EVP_MAX_MD_SIZE);
  unsigned int length = 0;
  if (!EVP_Digest(Data.data(), Data.size(), out.data(), &length, md, nullptr)) {
    throw std::runtime_error("EVP_Digest failed");
  }
  out.resize(length);
  return out;
}

bool OpenSslVerify(const std::string& CertificatePem, const std::string& Algorithm,
                   const TBytes& Data, const TBytes& Signature) {
  std::unique_ptr<FILE, decltype(&fclose)> file(fopen(CertificatePem.c_str(), "rb"), fclose);
  if (!file) throw std::runtime_error("cannot open " + CertificatePem);
  std::unique_ptr<X509, decltype(&X509_free)> cert(
      PEM_read_X509(file.get(), nullptr, nullptr, nullptr), X509_free);
  if (!cert) throw std::runtime_error("no certificate in " + CertificatePem);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(X509_get_pubkey(cert.get()),
                                                          EVP_PKEY_free);
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
  const EVP_MD* md = EVP_get_digestbyname(Algorithm.c_str());
  if (!key || !ctx || !md) throw std::runtime_error("OpenSSL set-up failed");
  if (EVP_DigestVerifyInit(ctx.get(), nullptr, md, nullptr, key.get()) != 1) return false;
  return EVP_DigestVerify(ctx.get(), Signature.data(), Signature.size(), Data.data(),
                          Data.size()) == 1;
}

}  // namespace kx::test
