// Chain building: root -> intermediate -> end with the trust status bits, untrusted and
// partial chains, time, revocation without network, and requested usage; memory stores and
// chain engines whose exclusive roots and trusted people are their only trust.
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

BOOL Build(PCCERT_CONTEXT cert, HCERTSTORE extra, Chain& chain, DWORD flags = 0,
           LPFILETIME time = nullptr, const char* usage = nullptr,
           HCERTCHAINENGINE engine = nullptr) {
  CERT_CHAIN_PARA para{};
  para.cbSize = sizeof para;
  LPSTR ids[] = {const_cast<LPSTR>(usage)};
  if (usage) {
    para.RequestedUsage.dwType = USAGE_MATCH_TYPE_AND;
    para.RequestedUsage.Usage.cUsageIdentifier = 1;
    para.RequestedUsage.Usage.rgpszUsageIdentifier = ids;
  }
  return CertGetCertificateChain(engine, cert, time, extra, &para, flags, nullptr, &chain.c);
}

const CERT_CHAIN_ELEMENT& Element(const Chain& chain, DWORD i) {
  return *chain.c->rgpChain[0]->rgpElement[i];
}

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
  for (DWORD i = 0; i < 3; ++i)
    EXPECT_EQ(Element(chain, i).TrustStatus.dwErrorStatus, CERT_TRUST_NO_ERROR) << i;
  EXPECT_EQ(chain.c->TrustStatus.dwErrorStatus, CERT_TRUST_NO_ERROR);
  EXPECT_EQ(Element(chain, 0).TrustStatus.dwInfoStatus,
            CERT_TRUST_HAS_KEY_MATCH_ISSUER | CERT_TRUST_HAS_PREFERRED_ISSUER);
  EXPECT_EQ(Element(chain, 2).TrustStatus.dwInfoStatus, CERT_TRUST_HAS_KEY_MATCH_ISSUER |
                                                            CERT_TRUST_IS_SELF_SIGNED |
                                                            CERT_TRUST_HAS_PREFERRED_ISSUER);
  EXPECT_EQ(chain.c->TrustStatus.dwInfoStatus,
            CERT_TRUST_HAS_KEY_MATCH_ISSUER | CERT_TRUST_HAS_PREFERRED_ISSUER);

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

// A memory store holding copies of the given certificates.
HCERTSTORE MemoryStore(std::initializer_list<PCCERT_CONTEXT> certs) {
  HCERTSTORE s = CertOpenStore(CERT_STORE_PROV_MEMORY, X509_ASN_ENCODING, 0, 0, nullptr);
  for (PCCERT_CONTEXT c : certs) {
    if (s && !CertAddCertificateContextToStore(s, c, CERT_STORE_ADD_ALWAYS, nullptr))
      return nullptr;
  }
  return s;
}

struct Engine {
  HCERTCHAINENGINE h = nullptr;
  Engine() = default;
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;
  ~Engine() { CertFreeCertificateChainEngine(h); }
};

BOOL MakeEngine(Engine& engine, HCERTSTORE roots, HCERTSTORE peers = nullptr,
                DWORD exclusiveFlags = 0) {
  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = sizeof config;
  config.hExclusiveRoot = roots;
  config.hExclusiveTrustedPeople = peers;
  config.dwExclusiveFlags = exclusiveFlags;
  return CertCreateCertificateChainEngine(&config, &engine.h);
}

FILETIME At(uint64_t unixSeconds) {
  const uint64_t t = (unixSeconds + 11644473600ULL) * 10000000ULL;
  return FILETIME{static_cast<DWORD>(t), static_cast<DWORD>(t >> 32)};
}

TEST(CapiStore, MemoryStoreAddDispositions) {
  Cert root = CertFromFile("root.der"), end = CertFromFile("end.der");
  Store s(CertOpenStore(sz_CERT_STORE_PROV_MEMORY, X509_ASN_ENCODING, 0, 0, nullptr));
  ASSERT_NE(s.h, nullptr);
  EXPECT_TRUE(Certificates(s.h).empty());

  PCCERT_CONTEXT added = nullptr;
  ASSERT_TRUE(CertAddCertificateContextToStore(s.h, root.c, CERT_STORE_ADD_NEW, &added));
  Cert addedRef(added);
  EXPECT_NE(added, root.c);  // the store holds a copy of its own
  EXPECT_EQ(added->hCertStore, s.h);
  EXPECT_EQ(Thumbprint(added), Thumbprint(root.c));
  EXPECT_FALSE(CertAddCertificateContextToStore(s.h, root.c, CERT_STORE_ADD_NEW, nullptr));
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_EXISTS);
  PCCERT_CONTEXT existing = nullptr;
  ASSERT_TRUE(
      CertAddCertificateContextToStore(s.h, root.c, CERT_STORE_ADD_USE_EXISTING, &existing));
  Cert existingRef(existing);
  EXPECT_EQ(existing, added);
  // Replaced: the old context leaves the store but stays valid while referenced.
  ASSERT_TRUE(
      CertAddCertificateContextToStore(s.h, root.c, CERT_STORE_ADD_REPLACE_EXISTING, nullptr));
  EXPECT_EQ(added->hCertStore, nullptr);
  EXPECT_EQ(Thumbprint(added), Thumbprint(root.c));
  ASSERT_TRUE(CertAddCertificateContextToStore(s.h, end.c, CERT_STORE_ADD_ALWAYS, nullptr));
  ASSERT_TRUE(CertAddCertificateContextToStore(s.h, end.c, CERT_STORE_ADD_ALWAYS, nullptr));
  auto certs = Certificates(s.h);
  ASSERT_EQ(certs.size(), 3u);
  EXPECT_EQ(Thumbprint(certs[0].c), Thumbprint(root.c));
  EXPECT_NE(certs[0].c, added);
  EXPECT_EQ(Thumbprint(certs[2].c), Thumbprint(end.c));

  EXPECT_FALSE(CertAddCertificateContextToStore(s.h, end.c, 0, nullptr));
  EXPECT_EQ(KxCapiGetLastError(), E_INVALIDARG);
  EXPECT_EQ(CertOpenStore("System", X509_ASN_ENCODING, 0, 0, nullptr), nullptr);
  EXPECT_EQ(KxCapiGetLastError(), ERROR_CALL_NOT_IMPLEMENTED);
}

TEST(CapiStore, IntendedKeyUsage) {
  struct Row {
    const char* File;
    BOOL Present;
    BYTE First;
  };
  constexpr Row rows[] = {
      {"end.der", TRUE, CERT_DIGITAL_SIGNATURE_KEY_USAGE | CERT_KEY_ENCIPHERMENT_KEY_USAGE},
      {"root.der", TRUE, CERT_KEY_CERT_SIGN_KEY_USAGE | CERT_CRL_SIGN_KEY_USAGE},
      {"rsa2048.der", FALSE, 0},  // no key usage extension: every usage
  };
  for (const Row& row : rows) {
    Cert c = CertFromFile(row.File);
    BYTE usage[2] = {0xFF, 0xFF};
    KxCapiSetLastError(NTE_FAIL);
    EXPECT_EQ(CertGetIntendedKeyUsage(X509_ASN_ENCODING, c.c->pCertInfo, usage, sizeof usage),
              row.Present)
        << row.File;
    EXPECT_EQ(KxCapiGetLastError(), ERROR_SUCCESS) << row.File;
    EXPECT_EQ(usage[0], row.First) << row.File;
    EXPECT_EQ(usage[1], 0) << row.File;
  }
}

TEST(CapiChainEngine, ExclusiveRootsAreTheOnlyTrust) {
  Store p12(ImportPfx("chain.p12", u"chain"));
  auto certs = Certificates(p12.h);
  Cert root = CertFromFile("root.der"), inter = CertFromFile("inter.der"),
       other = CertFromFile("rsa2048.der");

  // The system store trusts the fixtures' root; an engine whose only root is another does not.
  Store otherRoots(MemoryStore({other.c}));
  Engine foreign;
  ASSERT_TRUE(MakeEngine(foreign, otherRoots.h));
  Chain refused;
  ASSERT_TRUE(Build(certs[0].c, p12.h, refused, 0, nullptr, nullptr, foreign.h));
  ASSERT_EQ(refused.c->rgpChain[0]->cElement, 3u);
  EXPECT_EQ(refused.c->TrustStatus.dwErrorStatus, CERT_TRUST_IS_UNTRUSTED_ROOT);

  // With the root as its root the chain is trusted, its intermediate found in the additional
  // store; the engine outlives its root store.
  Engine own;
  {
    Store roots(MemoryStore({root.c}));
    ASSERT_TRUE(MakeEngine(own, roots.h));
  }
  Chain trusted;
  ASSERT_TRUE(Build(certs[0].c, p12.h, trusted, 0, nullptr, nullptr, own.h));
  ASSERT_EQ(trusted.c->rgpChain[0]->cElement, 3u);
  EXPECT_EQ(trusted.c->TrustStatus.dwErrorStatus, CERT_TRUST_NO_ERROR);
  EXPECT_TRUE(Element(trusted, 2).TrustStatus.dwInfoStatus & CERT_TRUST_IS_SELF_SIGNED);
  // Without the intermediate the path ends short of the root.
  Cert end = CertFromFile("end.der");
  Chain partial;
  ASSERT_TRUE(Build(end.c, nullptr, partial, 0, nullptr, nullptr, own.h));
  EXPECT_EQ(partial.c->TrustStatus.dwErrorStatus, CERT_TRUST_IS_PARTIAL_CHAIN);

  // The verification time: in 2100 every element has expired, in 2000 none was valid yet.
  for (uint64_t when : {4102444800ULL, 946684800ULL}) {
    FILETIME ft = At(when);
    Chain timed;
    ASSERT_TRUE(Build(certs[0].c, p12.h, timed, 0, &ft, nullptr, own.h));
    for (DWORD i = 0; i < 3; ++i)
      EXPECT_TRUE(Element(timed, i).TrustStatus.dwErrorStatus & CERT_TRUST_IS_NOT_TIME_VALID)
          << when << " " << i;
  }

  // A chain outlives its engine; a freed engine is no engine.
  HCERTCHAINENGINE freed = own.h;
  CertFreeCertificateChainEngine(own.h);
  own.h = nullptr;
  EXPECT_EQ(Element(trusted, 0).pCertContext, certs[0].c);
  Chain none;
  EXPECT_FALSE(Build(certs[0].c, p12.h, none, 0, nullptr, nullptr, freed));
  EXPECT_EQ(KxCapiGetLastError(), E_INVALIDARG);
}

TEST(CapiChainEngine, IntermediateAnchorsAndTrustedPeople) {
  Store p12(ImportPfx("chain.p12", u"chain"));
  auto certs = Certificates(p12.h);
  Cert inter = CertFromFile("inter.der"), end = CertFromFile("end.der");
  Store inters(MemoryStore({inter.c}));

  // An intermediate in the root store is no anchor unless the flag says so.
  Engine plain, enabled;
  ASSERT_TRUE(MakeEngine(plain, inters.h));
  ASSERT_TRUE(MakeEngine(enabled, inters.h, nullptr, CERT_CHAIN_EXCLUSIVE_ENABLE_CA_FLAG));
  Chain viaRoot, viaInter;
  ASSERT_TRUE(Build(certs[0].c, p12.h, viaRoot, 0, nullptr, nullptr, plain.h));
  EXPECT_EQ(viaRoot.c->TrustStatus.dwErrorStatus, CERT_TRUST_IS_UNTRUSTED_ROOT);
  ASSERT_TRUE(Build(end.c, nullptr, viaInter, 0, nullptr, nullptr, enabled.h));
  ASSERT_EQ(viaInter.c->rgpChain[0]->cElement, 2u);
  EXPECT_EQ(viaInter.c->TrustStatus.dwErrorStatus, CERT_TRUST_NO_ERROR);
  EXPECT_EQ(Thumbprint(Element(viaInter, 1).pCertContext), Thumbprint(inter.c));

  // A trusted person is trusted as it is, alone in its chain, yet still only in its validity.
  Store peers(MemoryStore({end.c}));
  Engine people;
  ASSERT_TRUE(MakeEngine(people, nullptr, peers.h));
  Chain peer;
  ASSERT_TRUE(Build(end.c, nullptr, peer, 0, nullptr, nullptr, people.h));
  ASSERT_EQ(peer.c->rgpChain[0]->cElement, 1u);
  EXPECT_EQ(peer.c->TrustStatus.dwErrorStatus, CERT_TRUST_NO_ERROR);
  EXPECT_TRUE(Element(peer, 0).TrustStatus.dwInfoStatus & CERT_TRUST_IS_PEER_TRUSTED);
  FILETIME late = At(4102444800ULL);
  Chain peerLate;
  ASSERT_TRUE(Build(end.c, nullptr, peerLate, 0, &late, nullptr, people.h));
  EXPECT_EQ(peerLate.c->TrustStatus.dwErrorStatus, CERT_TRUST_IS_NOT_TIME_VALID);
  // Others are not trusted by it, not even its issuer.
  Cert other = CertFromFile("rsa2048.der");
  Chain stranger, issuer;
  ASSERT_TRUE(Build(other.c, nullptr, stranger, 0, nullptr, nullptr, people.h));
  EXPECT_EQ(stranger.c->TrustStatus.dwErrorStatus, CERT_TRUST_IS_UNTRUSTED_ROOT);
  ASSERT_TRUE(Build(inter.c, p12.h, issuer, 0, nullptr, nullptr, people.h));
  EXPECT_EQ(issuer.c->TrustStatus.dwErrorStatus, CERT_TRUST_IS_UNTRUSTED_ROOT);
}

TEST(CapiChainEngine, Arguments) {
  HCERTCHAINENGINE h = nullptr;
  EXPECT_FALSE(CertCreateCertificateChainEngine(nullptr, &h));
  EXPECT_EQ(KxCapiGetLastError(), E_INVALIDARG);
  CERT_CHAIN_ENGINE_CONFIG config{};
  config.cbSize = sizeof(DWORD);
  EXPECT_FALSE(CertCreateCertificateChainEngine(&config, &h));
  EXPECT_EQ(KxCapiGetLastError(), E_INVALIDARG);
  config.cbSize = sizeof config;
  int notAStore = 0;
  config.hRestrictedRoot = &notAStore;  // restricted trust is not offered
  EXPECT_FALSE(CertCreateCertificateChainEngine(&config, &h));
  config.hRestrictedRoot = nullptr;
  config.hExclusiveRoot = &notAStore;
  EXPECT_FALSE(CertCreateCertificateChainEngine(&config, &h));
  EXPECT_EQ(KxCapiGetLastError(), E_INVALIDARG);
  EXPECT_EQ(h, nullptr);
  // Without exclusive trust an engine uses the system store, as the default engine does.
  config.hExclusiveRoot = nullptr;
  Engine system;
  ASSERT_TRUE(CertCreateCertificateChainEngine(&config, &system.h));
  Store p12(ImportPfx("chain.p12", u"chain"));
  auto certs = Certificates(p12.h);
  Chain chain;
  ASSERT_TRUE(Build(certs[0].c, p12.h, chain, 0, nullptr, nullptr, system.h));
  EXPECT_EQ(chain.c->TrustStatus.dwErrorStatus, CERT_TRUST_NO_ERROR);
  CertFreeCertificateChainEngine(nullptr);
  CertFreeCertificateChainEngine(&notAStore);  // not an engine: nothing happens
}

}  // namespace
