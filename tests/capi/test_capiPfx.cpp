// PKCS #12 import: modern and legacy encryption, empty and absent passwords, damaged files,
// enumeration order, private keys linked to their contexts, and store lifetime.
#include "capi_test_util.h"

#include <openssl/provider.h>

#include <atomic>
#include <thread>

using namespace kx;
using namespace kx::capi;
using namespace kxtest;

namespace {

struct ImportCase {
  const char* File;
  const char16_t* Password;  // null: no password at all
  DWORD Error;               // 0: imports
};
const ImportCase kImports[] = {
    {"rsa2048-aes.p12", u"Secr3t-\u00fc", 0},
    {"rsa1024-legacy.p12", u"legacy", 0},
    {"rsa1024-empty.p12", u"", 0},
    {"rsa1024-nopass.p12", u"", 0},
    {"rsa1024-nopass.p12", nullptr, 0},
    {"chain.p12", u"chain", 0},
    // An empty password and no password are different PKCS #12 passwords.
    {"rsa1024-empty.p12", nullptr, ERROR_INVALID_PASSWORD},
    {"rsa2048-aes.p12", u"Secr3t-u", ERROR_INVALID_PASSWORD},
    {"rsa1024-legacy.p12", u"", ERROR_INVALID_PASSWORD},
    // One byte changed inside the protected contents fails the integrity check.
    {"flipped.p12", u"Secr3t-\u00fc", ERROR_INVALID_PASSWORD},
    {"truncated.p12", u"Secr3t-\u00fc", CRYPT_E_BAD_ENCODE},
    {"rsa2048.pem", u"x", CRYPT_E_BAD_ENCODE},
};

TEST(CapiPfx, ImportsOrFailsWithTheRightCode) {
  for (const auto& c : kImports) {
    SCOPED_TRACE(std::string(c.File) + (c.Password ? " '" + Utf8(c.Password) + "'" : " null"));
    Store s(ImportPfx(c.File, c.Password));
    if (c.Error == 0) {
      ASSERT_NE(s.h, nullptr) << std::hex << KxCapiGetLastError();
      EXPECT_FALSE(Certificates(s.h).empty());
    } else {
      EXPECT_EQ(s.h, nullptr);
      EXPECT_EQ(KxCapiGetLastError(), c.Error);
    }
  }
  // The legacy files decrypted in the library's own OpenSSL context: the process's default
  // context did not get the legacy provider.
  EXPECT_EQ(OSSL_PROVIDER_available(nullptr, "legacy"), 0);
  CRYPT_DATA_BLOB empty{0, nullptr};
  EXPECT_EQ(PFXImportCertStore(&empty, u"", 0), nullptr);
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_BAD_ENCODE);
}

TEST(CapiPfx, RefusesAbsurdIterationCounts) {
  // The file's MAC iteration count 2048 (INTEGER 02 02 08 00, the last bytes) raised to
  // 2^31 - 1: refused as damaged at once rather than derived for minutes.
  Bytes d = ReadBytes(Fixture("rsa2048-aes.p12"));
  ASSERT_EQ(Hex(Bytes(d.end() - 4, d.end())), "02020800");
  size_t mac = d.size() - 2;
  while (mac > 0 && !(d[mac] == 0x30 && d[mac + 1] == d.size() - mac - 2)) --mac;
  ASSERT_GT(mac, 0u);
  ASSERT_EQ(d[1], 0x82);
  d[mac + 1] += 2;
  const size_t outer = (size_t{d[2]} << 8 | d[3]) + 2;
  d[2] = static_cast<uint8_t>(outer >> 8);
  d[3] = static_cast<uint8_t>(outer);
  d.resize(d.size() - 4);
  d.insert(d.end(), {0x02, 0x04, 0x7F, 0xFF, 0xFF, 0xFF});
  CRYPT_DATA_BLOB blob{static_cast<DWORD>(d.size()), d.data()};
  EXPECT_EQ(PFXImportCertStore(&blob, u"Secr3t-\u00fc", 0), nullptr);
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_BAD_ENCODE);
}

TEST(CapiPfx, KeyCertificateFirstThenFileOrder) {
  Store s(ImportPfx("chain.p12", u"chain"));
  ASSERT_NE(s.h, nullptr);
  auto certs = Certificates(s.h);
  ASSERT_EQ(certs.size(), 3u);
  // The file holds end (with the key), root, intermediate.
  EXPECT_EQ(Thumbprint(certs[0].c), Thumbprint(CertFromFile("end.der").c));
  EXPECT_EQ(Thumbprint(certs[1].c), Thumbprint(CertFromFile("root.der").c));
  EXPECT_EQ(Thumbprint(certs[2].c), Thumbprint(CertFromFile("inter.der").c));
  DWORD n = 0;
  EXPECT_TRUE(
      CertGetCertificateContextProperty(certs[0].c, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &n));
  EXPECT_FALSE(
      CertGetCertificateContextProperty(certs[1].c, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &n));
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_NOT_FOUND);
  for (const auto& c : certs) EXPECT_EQ(c.c->hCertStore, s.h);
}

TEST(CapiPfx, PrivateKeyIsLinkedToItsContext) {
  for (const auto& [file, pass] : {std::pair{"rsa2048-aes.p12", u"Secr3t-\u00fc"},
                                   std::pair{"rsa1024-legacy.p12", u"legacy"}}) {
    SCOPED_TRACE(file);
    Store s(ImportPfx(file, pass));
    ASSERT_NE(s.h, nullptr);
    auto certs = Certificates(s.h);
    ASSERT_EQ(certs.size(), 1u);
    DWORD n = 0;
    ASSERT_TRUE(
        CertGetCertificateContextProperty(certs[0].c, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &n));
    std::vector<BYTE> buf(n);
    ASSERT_TRUE(
        CertGetCertificateContextProperty(certs[0].c, CERT_KEY_PROV_INFO_PROP_ID, buf.data(), &n));
    const auto* info = reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buf.data());
    ASSERT_NE(info->pwszContainerName, nullptr);
    const std::string container = Utf8(info->pwszContainerName);
    EXPECT_FALSE(container.empty());
    EXPECT_EQ(Utf8(info->pwszProvName), MS_ENH_RSA_AES_PROV_A);
    EXPECT_EQ(info->dwProvType, PROV_RSA_AES);
    EXPECT_EQ(info->dwKeySpec, AT_KEYEXCHANGE);

    // The container opens by name while the context lives, and holds the key.
    HCRYPTPROV h = 0;
    ASSERT_TRUE(CryptAcquireContextA(&h, container.c_str(),
                                     info->pwszProvName ? MS_ENH_RSA_AES_PROV_A : nullptr,
                                     PROV_RSA_AES, 0));
    Prov byName(h);
    Key user;
    EXPECT_TRUE(CryptGetUserKey(byName.h, AT_KEYEXCHANGE, &user.h));

    HCRYPTPROV keyProv = 0;
    DWORD spec = 0;
    BOOL callerFree = FALSE;
    ASSERT_TRUE(CryptAcquireCertificatePrivateKey(certs[0].c, CRYPT_ACQUIRE_COMPARE_KEY_FLAG,
                                                  nullptr, &keyProv, &spec, &callerFree));
    Prov owned(keyProv);
    EXPECT_EQ(spec, AT_KEYEXCHANGE);
    EXPECT_TRUE(callerFree);

    // The friendly name the file gives.
    n = 0;
    ASSERT_TRUE(
        CertGetCertificateContextProperty(certs[0].c, CERT_FRIENDLY_NAME_PROP_ID, nullptr, &n));
    std::u16string name(n / 2, u'\0');
    ASSERT_TRUE(
        CertGetCertificateContextProperty(certs[0].c, CERT_FRIENDLY_NAME_PROP_ID, name.data(), &n));
    name.pop_back();
    EXPECT_EQ(Utf8(name),
              std::string(file).find("legacy") != std::string::npos ? "Kx legacy" : "Kx modern");
  }
  // The same certificate made from its DER bytes has no key.
  Cert der = CertFromFile("rsa2048.der");
  HCRYPTPROV h = 0;
  EXPECT_FALSE(CryptAcquireCertificatePrivateKey(der.c, 0, nullptr, &h, nullptr, nullptr));
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_NO_KEY_PROPERTY);
  DWORD n = 0;
  EXPECT_FALSE(CertGetCertificateContextProperty(der.c, CERT_FRIENDLY_NAME_PROP_ID, nullptr, &n));
}

TEST(CapiPfx, ContextsOutliveTheirClosedStore) {
  std::string container;
  Cert kept;
  {
    Store s(ImportPfx("chain.p12", u"chain"));
    ASSERT_NE(s.h, nullptr);
    PCCERT_CONTEXT first = CertEnumCertificatesInStore(s.h, nullptr);
    ASSERT_NE(first, nullptr);
    kept.c = CertDuplicateCertificateContext(first);
    // The enumeration releases the previous context and ends with CRYPT_E_NOT_FOUND.
    PCCERT_CONTEXT c = first;
    int count = 1;
    while ((c = CertEnumCertificatesInStore(s.h, c)) != nullptr) ++count;
    EXPECT_EQ(count, 3);
    EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_NOT_FOUND);
    EXPECT_TRUE(CertCloseStore(s.h, 0));
    EXPECT_FALSE(CertCloseStore(s.h, 0));  // closing twice is refused
    s.h = nullptr;
  }
  // The store's other certificates stay reachable through the kept context's store.
  ASSERT_NE(kept.c->hCertStore, nullptr);
  EXPECT_EQ(kept.c->pCertInfo->SubjectPublicKeyInfo.PublicKey.cbData > 0, true);
  HCRYPTPROV prov = 0;
  ASSERT_TRUE(CryptAcquireCertificatePrivateKey(kept.c, 0, nullptr, &prov, nullptr, nullptr));
  Prov owned(prov);

  // Every context of the process is found by its thumbprint; the one with the key first.
  Cert derCopy = CertFromFile("end.der");
  BYTE sha1[20];
  DWORD n = sizeof sha1;
  ASSERT_TRUE(CertGetCertificateContextProperty(kept.c, CERT_SHA1_HASH_PROP_ID, sha1, &n));
  Cert found(KxCapiFindCertificateByThumbprint(sha1, sizeof sha1));
  EXPECT_EQ(found.c, kept.c);
  sha1[0] ^= 1;
  EXPECT_EQ(KxCapiFindCertificateByThumbprint(sha1, sizeof sha1), nullptr);
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_NOT_FOUND);
}

TEST(CapiPfx, KeyContainerEndsWithItsLastContext) {
  std::string container;
  {
    Store s(ImportPfx("rsa1024-legacy.p12", u"legacy"));
    ASSERT_NE(s.h, nullptr);
    auto certs = Certificates(s.h);
    DWORD n = 0;
    ASSERT_TRUE(
        CertGetCertificateContextProperty(certs[0].c, CERT_KEY_PROV_INFO_PROP_ID, nullptr, &n));
    std::vector<BYTE> buf(n);
    ASSERT_TRUE(
        CertGetCertificateContextProperty(certs[0].c, CERT_KEY_PROV_INFO_PROP_ID, buf.data(), &n));
    container = Utf8(reinterpret_cast<const CRYPT_KEY_PROV_INFO*>(buf.data())->pwszContainerName);
  }
  HCRYPTPROV h = 0;
  EXPECT_FALSE(CryptAcquireContextA(&h, container.c_str(), nullptr, PROV_RSA_AES, 0));
  EXPECT_EQ(KxCapiGetLastError(), NTE_BAD_KEYSET);
}

TEST(CapiPfx, ConcurrentImportsLookupsAndReleases) {
  // The process-wide registries (contexts, stores, containers) under several threads at once;
  // a context found by thumbprint may be another thread's, its public key decoded by whichever
  // thread asks first.
  const Bytes data = ReadBytes(Fixture("chain.p12"));
  BYTE endSha1[20];
  {
    Cert end = CertFromFile("end.der");
    DWORD n = sizeof endSha1;
    ASSERT_TRUE(CertGetCertificateContextProperty(end.c, CERT_SHA1_HASH_PROP_ID, endSha1, &n));
  }
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 5; ++i) {
        Bytes copy = data;
        CRYPT_DATA_BLOB blob{static_cast<DWORD>(copy.size()), copy.data()};
        Store s(PFXImportCertStore(&blob, u"chain", 0));
        if (!s.h) {
          ++failures;
          continue;
        }
        auto certs = Certificates(s.h);
        Cert found(KxCapiFindCertificateByThumbprint(endSha1, sizeof endSha1));
        HCRYPTPROV prov = 0;
        if (certs.size() != 3 || !found.c ||
            !CryptAcquireCertificatePrivateKey(found.c, CRYPT_ACQUIRE_COMPARE_KEY_FLAG, nullptr,
                                               &prov, nullptr, nullptr)) {
          ++failures;
        }
        Prov owned(prov);
        Key pub;
        if (found.c && (!CryptImportPublicKeyInfoEx(prov, X509_ASN_ENCODING,
                                                    &found.c->pCertInfo->SubjectPublicKeyInfo, 0, 0,
                                                    nullptr, &pub.h) ||
                        CertGetPublicKeyLength(X509_ASN_ENCODING,
                                               &found.c->pCertInfo->SubjectPublicKeyInfo) == 0)) {
          ++failures;
        }
        CertCloseStore(s.h, 0);
        s.h = nullptr;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
