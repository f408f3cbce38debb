// Helpers of the provider library tests: the openssl-made fixtures, running the openssl
// command as the independent peer, and RAII holders for the library's handles.
#pragma once

#include <kxsoap/platform/capi/kxCapiApi.h>

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <stdlib.h>
#include <sys/wait.h>

namespace kxtest {

using Bytes = std::vector<uint8_t>;

// The fixture directory, made once per build tree by make_fixtures.sh (serialised with flock,
// so parallel test processes share one set).
inline std::string FixtureDir() {
  static const std::string dir = [] {
    const std::string d = std::string(KX_BINARY_DIR) + "/test-fixtures/capi";
    std::filesystem::create_directories(d);
    const std::string script = KX_CAPI_FIXTURE_SCRIPT;
    const std::string cmd = "flock '" + d + ".lock' sh -c '[ -f \"" + d + "/stamp\" ] && [ \"" + d +
                            "/stamp\" -nt \"" + script + "\" ] || bash \"" + script + "\" \"" + d + "\"'";
    if (std::system(cmd.c_str()) != 0) throw std::runtime_error("fixture script failed: " + cmd);
    return d;
  }();
  return dir;
}

inline std::string Fixture(const std::string& name) { return FixtureDir() + "/" + name; }

// A directory of this test process's own for files handed to the openssl command; removed at
// exit.
inline std::string ScratchDir() {
  struct Dir {
    std::string Path;
    Dir() {
      std::string tmpl = std::filesystem::temp_directory_path().string() + "/kx-capi-test-XXXXXX";
      if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
      Path = tmpl;
    }
    ~Dir() {
      std::error_code ec;
      std::filesystem::remove_all(Path, ec);
    }
  };
  static Dir dir;
  return dir.Path;
}

inline Bytes ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  if (!f) throw std::runtime_error("cannot read " + path);
  return Bytes(std::istreambuf_iterator<char>(f), {});
}

inline void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Runs a shell command; returns its exit status and fills out with its standard output.
inline int Shell(const std::string& cmd, std::string* out = nullptr) {
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string text;
  std::array<char, 4096> buf{};
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) text.append(buf.data(), n);
  const int status = pclose(p);
  if (out) *out = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

inline std::string Trim(std::string s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
  return s;
}

inline std::string Hex(const uint8_t* p, size_t n) {
  static const char* d = "0123456789abcdef";
  std::string s;
  for (size_t i = 0; i < n; ++i) {
    s += d[p[i] >> 4];
    s += d[p[i] & 15];
  }
  return s;
}
inline std::string Hex(const Bytes& b) { return Hex(b.data(), b.size()); }

inline std::string Upper(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

inline std::string Utf8(const std::u16string& s) {
  std::string out;
  for (char16_t c : s) {
    if (c < 0x80) out += static_cast<char>(c);
    else if (c < 0x800) { out += static_cast<char>(0xC0 | (c >> 6)); out += static_cast<char>(0x80 | (c & 0x3F)); }
    else { out += static_cast<char>(0xE0 | (c >> 12)); out += static_cast<char>(0x80 | ((c >> 6) & 0x3F)); out += static_cast<char>(0x80 | (c & 0x3F)); }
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
  Bytes data = ReadFile(Fixture(file));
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
  Bytes der = ReadFile(Fixture(derFile));
  return Cert(kx::capi::CertCreateCertificateContext(kx::X509_ASN_ENCODING | kx::PKCS_7_ASN_ENCODING,
                                                     der.data(), static_cast<kx::DWORD>(der.size())));
}

inline std::string Thumbprint(kx::PCCERT_CONTEXT c) {
  kx::BYTE sha1[20];
  kx::DWORD n = sizeof sha1;
  if (!kx::capi::CertGetCertificateContextProperty(c, kx::CERT_SHA1_HASH_PROP_ID, sha1, &n)) return {};
  return Upper(Hex(sha1, n));
}

// What `openssl x509` prints for a field of a certificate file.
inline std::string OpensslX509(const std::string& pem, const std::string& args) {
  std::string out;
  Shell("openssl x509 -in '" + Fixture(pem) + "' -noout " + args, &out);
  return Trim(out);
}

}  // namespace kxtest
