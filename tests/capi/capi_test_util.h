// Helpers of the provider library tests: their openssl-made fixtures, text helpers and RAII
// holders for the library's handles. Commands, files and the openssl peer come from <kxtest/...>.
#pragma once

#include <kxsoap/platform/capi/kxCapiApi.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>
#include <kxtest/kxPeers.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

namespace kxtest {

using Bytes = std::vector<uint8_t>;

// A fixture of the provider tests' set ("capi") of tests/support/make_fixtures.sh.
inline std::string Fixture(const std::string& name) { return Fixture("capi", name); }

inline std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

inline std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80)
      out += static_cast<char>(c);
    else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// ---- Handle holders ----
struct Prov {
  kx::HCRYPTPROV h = 0;
  Prov() = default;
  explicit Prov(kx::HCRYPTPROV v) : h(v) {}
  Prov(const Prov&) = delete;
  Prov& operator=(const Prov&) = delete;
  ~Prov() {
    if (h) kx::capi::CryptReleaseContext(h, 0);
  }
};
struct Hash {
  kx::HCRYPTHASH h = 0;
  Hash() = default;
  Hash(const Hash&) = delete;
  Hash& operator=(const Hash&) = delete;
  ~Hash() {
    if (h) kx::capi::CryptDestroyHash(h);
  }
};
struct Key {
  kx::HCRYPTKEY h = 0;
  Key() = default;
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;
  ~Key() {
    if (h) kx::capi::CryptDestroyKey(h);
  }
};
struct Cert {
  kx::PCCERT_CONTEXT c = nullptr;
  Cert() = default;
  explicit Cert(kx::PCCERT_CONTEXT v) : c(v) {}
  Cert(Cert&& o) noexcept : c(o.c) { o.c = nullptr; }
  Cert(const Cert&) = delete;
  Cert& operator=(const Cert&) = delete;
  ~Cert() {
    if (c) kx::capi::CertFreeCertificateContext(c);
  }
};
struct Store {
  kx::HCERTSTORE h = nullptr;
  Store() = default;
  explicit Store(kx::HCERTSTORE v) : h(v) {}
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;
  ~Store() {
    if (h) kx::capi::CertCloseStore(h, 0);
  }
};

inline kx::HCRYPTPROV VerifyContext(kx::LPCSTR name = nullptr, kx::DWORD type = kx::PROV_RSA_FULL) {
  kx::HCRYPTPROV h = 0;
  if (!kx::capi::CryptAcquireContextA(&h, nullptr, name, type, kx::CRYPT_VERIFYCONTEXT)) return 0;
  return h;
}

// Imports a PKCS #12 fixture; null password when pass is null.
inline kx::HCERTSTORE ImportPfx(const std::string& file, const char16_t* pass) {
  Bytes data = ReadBytes(Fixture(file));
  kx::CRYPT_DATA_BLOB blob{static_cast<kx::DWORD>(data.size()), data.data()};
  return kx::capi::PFXImportCertStore(&blob, pass, kx::CRYPT_EXPORTABLE);
}

// The certificates of a store in enumeration order (new references).
inline std::vector<Cert> Certificates(kx::HCERTSTORE store) {
  std::vector<Cert> out;
  kx::PCCERT_CONTEXT c = nullptr;
  while ((c = kx::capi::CertEnumCertificatesInStore(store, c)) != nullptr) {
    out.emplace_back(kx::capi::CertDuplicateCertificateContext(c));
  }
  return out;
}

inline Cert CertFromFile(const std::string& derFile) {
  Bytes der = ReadBytes(Fixture(derFile));
  return Cert(
      kx::capi::CertCreateCertificateContext(kx::X509_ASN_ENCODING | kx::PKCS_7_ASN_ENCODING,
                                             der.data(), static_cast<kx::DWORD>(der.size())));
}

inline std::string Thumbprint(kx::PCCERT_CONTEXT c) {
  kx::BYTE sha1[20];
  kx::DWORD n = sizeof sha1;
  if (!kx::capi::CertGetCertificateContextProperty(c, kx::CERT_SHA1_HASH_PROP_ID, sha1, &n))
    return {};
  return Upper(Hex(sha1, n));
}

// What `openssl x509` prints for a field of a certificate fixture.
inline std::string OpensslX509(const std::string& pem, const std::string& args) {
  return Trim(OpenSslX509(Fixture(pem), args));
}

}  // namespace kxtest
