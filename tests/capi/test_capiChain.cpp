// Chain building: root -> intermediate -> end with the trust status bits, untrusted and
// partial chains, time, revocation without network, and requested usage.
#include "capi_test_util.h"

#include <cstdlib>

using namespace kx;
using namespace kx::capi;
using namespace kxtest;

namespace {

// The fixtures' root is the one trusted root of these tests: OpenSSL reads SSL_CERT_FILE when
// the trust store is first loaded.
class TrustFixtureRoot : public testing::Environment {
 public:
  void SetUp() override { setenv("SSL_CERT_FILE", Fixture("root.pem").c_str(), 1); }
};
testing::Environment* const kTrust = testing::AddGlobalTestEnvironment(new TrustFixtureRoot);

struct Chain {
  PCCERT_CHAIN_CONTEXT c = nullptr;
  Chain() = default;
  Chain(const Chain&) = delete;
  Chain& operator=(const Chain&) = delete;
  ~Chain() { CertFreeCertificateChain(c); }
};

BOOL Build(PCCERT_CONTEXT cert, HCERTSTORE extra, Chain& chain, DWORD flags = 0, LPFILETIME time = nullptr,
           const char* usage = nullptr) {
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  LPSTR ids[] = {const_cast<LPSTR>(usage)};
  if (usage) {
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = ids;
  }
  return CertGetCertificateChain(nullptr, cert, time, extra, &para, flags, nullptr, &chain.c);
}

const CERT_CHAIN_ELEMENT& Element(const Chain& chain, DWORD i) { return *chain.c->rgpChain[0]->rgpElement[i]; }

TEST(CapiChain, RootIntermediateEnd) {
  Store s(ImportPfx("chain.p12", u"chain"));
  ASSERT_NE(s.h, nullptr);
  auto certs = Certificates(s.h);
  Chain chain;
  ASSERT_TRUE(Build(certs[0].c, s.h, chain)) << std::hex << KxCapiGetLastError();
  ASSERT_EQ(chain.c->cChain, 1u);
  ASSERT_EQ(chain.c->rgpChain[0]->cElement, 3u);
  // End first; its element is the store's own context.
  EXPECT_EQ(Element(chain, 0).pCertContext, certs[0].c);
  EXPECT_EQ(Thumbprint(Element(chain, 1).pCertContext), Thumbprint(CertFromFile("inter.der").c));
  EXPECT_EQ(Thumbprint(Element(chain, 2).pCertContext), Thumbprint(CertFromFile("root.der").c));
  for (DWORD i = 0; i < 3; ++i) EXPECT_EQ(Element(chain, i).TrustStatus.dwErrorStatus, CERT_TRUST_NO_ERROR) << i;
  EXPECT_EQ(chain.c->TrustStatus.dwErrorStatus, CERT_TRUST_NO_ERROR);
  EXPECT_EQ(Element(chain, 0).TrustStatus.dwInfoStatus, CERT_TRUST_HAS_KEY_MATCH_ISSUER | CERT_TRUST_HAS_PREFERRED_ISSUER);
  EXPECT_EQ(Element(chain, 2).TrustStatus.dwInfoStatus,
            CERT_TRUST_HAS_KEY_MATCH_ISSUER | CERT_TRUST_IS_SELF_SIGNED | CERT_TRUST_HAS_PREFERRED_ISSUER);
  EXPECT_EQ(chain.c->TrustStatus.dwInfoStatus, CERT_TRUST_HAS_KEY_MATCH_ISSUER | CERT_TRUST_HAS_PREFERRED_ISSUER);

  // The chain holds its own references: it outlives the store and the certificates.
  Chain kept;
  ASSERT_TRUE(Build(certs[0].c, s.h, kept, CERT_CHAIN_REVOCATION_CHECK_CHAIN));
  certs.clear();
  CertCloseStore(s.h, 0);
  s.h = nullptr;
  const DWORD offline = CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
  EXPECT_EQ(Element(kept, 0).TrustStatus.dwErrorStatus, offline);
  EXPECT_EQ(Element(kept, 1).TrustStatus.dwErrorStatus, offline);
  EXPECT_EQ(Element(kept, 2).TrustStatus.dwErrorStatus, 0u);  // nothing revokes a root
  EXPECT_EQ(Thumbprint(Element(kept, 2).pCertContext), Thumbprint(CertFromFile("root.der").c));
}

TEST(CapiChain, UntrustedPartialAndExpired) {
  // A self-signed certificate that no one trusts.
  Cert self = CertFromFile("rsa2048.der");
  Chain untrusted;
  ASSERT_TRUE(Build(self.c, nullptr, untrusted));
  ASSERT_EQ(untrusted.c->rgpChain[0]->cElement, 1u);
  EXPECT_EQ(Element(untrusted, 0).TrustStatus.dwErrorStatus, CERT_TRUST_IS_UNTRUSTED_ROOT);
  EXPECT_TRUE(Element(untrusted, 0).TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED);

  // The end certificate alone: its issuer is nowhere.
  Cert end = CertFromFile("end.der");
  Chain partial;
  ASSERT_TRUE(Build(end.c, nullptr, partial));
  ASSERT_EQ(partial.c->rgpChain[0]->cElement, 1u);
  EXPECT_EQ(partial.c->TrustStatus.dwErrorStatus, CERT_TRUST_IS_PARTIAL_CHAIN);

  // In 2100 every certificate of the chain has expired.
  Store s(ImportPfx("chain.p12", u"chain"));
  auto certs = Certificates(s.h);
  const uint64_t t = (4102444800ULL + 11644473600ULL) * 10000000ULL;  // 1 January 2100
  FILETIME ft{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
  Chain expired;
  ASSERT_TRUE(Build(certs[0].c, s.h, expired, 0, &ft));
  for (DWORD i = 0; i < 3; ++i) {
    EXPECT_TRUE(Element(expired, i).TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID) << i;
  }
}

TEST(CapiChain, RequestedUsageAndArguments) {
  Cert c = CertFromFile("rsa1024.der");  // client authentication and e-mail protection only
  Chain client, server;
  ASSERT_TRUE(Build(c.c, nullptr, client, 0, nullptr, "1.3.6.1.5.5.7.3.2"));
  EXPECT_FALSE(Element(client, 0).TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_VALID_FOR_USAGE);
  ASSERT_TRUE(Build(c.c, nullptr, server, 0, nullptr, "1.3.6.1.5.5.7.3.1"));
  EXPECT_TRUE(Element(server, 0).TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_VALID_FOR_USAGE);

  PCCERT_CHAIN_CONTEXT out = nullptr;
  EXPECT_FALSE(CertGetCertificateChain(nullptr, c.c, nullptr, nullptr, nullptr, 0, nullptr, &out));
  EXPECT_EQ(KxCapiGetLastError(), E_INVALIDARG);
  CERT_CHAIN_PARA para{sizeof(CERT_CHAIN_PARA), {}};
  int engine = 0;
  EXPECT_FALSE(CertGetCertificateChain(&engine, c.c, nullptr, nullptr, &para, 0, nullptr, &out));
  EXPECT_EQ(out, nullptr);
  CertFreeCertificateChain(nullptr);  // nothing to free
}

}  // namespace
