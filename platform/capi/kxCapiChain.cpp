// Certificate chains: OpenSSL path building and verification against the system trust store
// plus an additional store, or against the exclusive trust of a chain engine, reported with
// CryptoAPI's trust status bits. Nothing is fetched from the network.
#include <kxsoap/platform/capi/kxCapiCert.h>
#include <kxsoap/platform/capi/kxCapiDer.h>

#include <openssl/x509v3.h>

#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>

namespace kx::capi {

namespace {

// Backs one chain handed to a caller. Pub is the part the caller sees, and its pointers lead
// through SimplePtr and Simple to ElementPtrs and Elements inside the same object, so a filled
// object must stay at one heap address until FreeChain deletes it.
struct ChainImpl {
  CERT_CHAIN_CONTEXT Pub{};
  CERT_SIMPLE_CHAIN Simple{};
  PCERT_SIMPLE_CHAIN SimplePtr = nullptr;
  std::vector<CERT_CHAIN_ELEMENT> Elements;
  std::vector<PCERT_CHAIN_ELEMENT> ElementPtrs;
  std::vector<PCCERT_CONTEXT> Contexts;  // one reference each
};

// Guards the map returned by Chains(). The mutex is never destroyed, so it still works while
// static objects are torn down at exit.
std::mutex& ChainMutex() {
  static auto* m = new std::mutex;
  return *m;
}
// Holds the chains handed out and not yet freed, keyed by the address of Pub, which is how
// CertFreeCertificateChain gets back to the owning ChainImpl. Use it only with ChainMutex held.
std::unordered_map<const CERT_CHAIN_CONTEXT*, ChainImpl*>& Chains() {
  static auto* map = new std::unordered_map<const CERT_CHAIN_CONTEXT*, ChainImpl*>;
  return *map;
}

// The system trust store, loaded once (certificate file and hashed directory of OpenSSL's
// configuration; certificates of the directory are read when first needed).
X509_STORE* TrustStore() {
  // The language runs this initialiser once even if several threads arrive together. If
  // X509_STORE_new fails, the null stays for the life of the process and CertGetCertificateChain
  // fails with NTE_FAIL.
  static X509_STORE* store = [] {
    X509_STORE* s = X509_STORE_new();
    if (s) X509_STORE_set_default_paths_ex(s, LibCtx(), nullptr);
    return s;
  }();
  return store;
}

DWORD ErrorBits(int err) {
  switch (err) {
    case X509_V_OK:
      return 0;
    case X509_V_ERR_CERT_NOT_YET_VALID:
    case X509_V_ERR_CERT_HAS_EXPIRED:
    case X509_V_ERR_ERROR_IN_CERT_NOT_BEFORE_FIELD:
    case X509_V_ERR_ERROR_IN_CERT_NOT_AFTER_FIELD:
      return CERT_TRUST_IS_NOT_TIME_VALID;
    case X509_V_ERR_CERT_SIGNATURE_FAILURE:
    case X509_V_ERR_UNABLE_TO_DECRYPT_CERT_SIGNATURE:
    case X509_V_ERR_UNABLE_TO_DECODE_ISSUER_PUBLIC_KEY:
    case X509_V_ERR_EE_KEY_TOO_SMALL:
    case X509_V_ERR_CA_KEY_TOO_SMALL:
    case X509_V_ERR_CA_MD_TOO_WEAK:
      return CERT_TRUST_IS_NOT_SIGNATURE_VALID;
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT:
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_CERT_UNTRUSTED:
    case X509_V_ERR_CERT_REJECTED:
      return CERT_TRUST_IS_UNTRUSTED_ROOT;
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY:
    case X509_V_ERR_UNABLE_TO_VERIFY_LEAF_SIGNATURE:
      return CERT_TRUST_IS_PARTIAL_CHAIN;
    case X509_V_ERR_INVALID_CA:
    case X509_V_ERR_PATH_LENGTH_EXCEEDED:
      return CERT_TRUST_INVALID_BASIC_CONSTRAINTS;
    case X509_V_ERR_INVALID_PURPOSE:
    case X509_V_ERR_KEYUSAGE_NO_CERTSIGN:
      return CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    case X509_V_ERR_UNHANDLED_CRITICAL_EXTENSION:
    case X509_V_ERR_INVALID_EXTENSION:
      return CERT_TRUST_INVALID_EXTENSION;
    case X509_V_ERR_INVALID_POLICY_EXTENSION:
    case X509_V_ERR_NO_EXPLICIT_POLICY:
      return CERT_TRUST_INVALID_POLICY_CONSTRAINTS;
    case X509_V_ERR_PERMITTED_VIOLATION:
    case X509_V_ERR_EXCLUDED_VIOLATION:
    case X509_V_ERR_SUBTREE_MINMAX:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_TYPE:
    case X509_V_ERR_UNSUPPORTED_CONSTRAINT_SYNTAX:
    case X509_V_ERR_UNSUPPORTED_NAME_SYNTAX:
      return CERT_TRUST_INVALID_NAME_CONSTRAINTS;
    case X509_V_ERR_CERT_REVOKED:
      return CERT_TRUST_IS_REVOKED;
    default:
      return 0;  // reported through other bits or not a CryptoAPI trust condition
  }
}

// Collects the trust error bits of each depth while letting verification run to the end, so
// the whole path is built whatever is wrong with it.
// (OpenSSL calls it from C, where no exception may pass: an error bit that cannot be recorded
// ends verification, and the chain is not built.)
struct TrustErrors {
  std::map<int, DWORD> ByDepth;
  bool Lost = false;
};

int VerifyCallback(int ok, X509_STORE_CTX* ctx) {
  if (!ok) {
    auto* errors = static_cast<TrustErrors*>(X509_STORE_CTX_get_app_data(ctx));
    try {
      errors->ByDepth[X509_STORE_CTX_get_error_depth(ctx)] |=
          ErrorBits(X509_STORE_CTX_get_error(ctx));
    } catch (...) {
      errors->Lost = true;
      return 0;
    }
  }
  return 1;
}

// How a certificate's issuer was matched: by key identifier, by issuer and serial number, or
// by name.
DWORD IssuerMatch(X509* subject, X509* issuer) {
  DWORD info = CERT_TRUST_HAS_PREFERRED_ISSUER;
  const ASN1_OCTET_STRING* akid = X509_get0_authority_key_id(subject);
  const ASN1_OCTET_STRING* skid = X509_get0_subject_key_id(issuer);
  const ASN1_INTEGER* akSerial = X509_get0_authority_serial(subject);
  // The key identifier is tried first, then the serial number, and the name is the fallback, so
  // exactly one of the three match bits joins the preferred issuer bit.
  if (akid && skid && ASN1_OCTET_STRING_cmp(akid, skid) == 0) {
    info |= CERT_TRUST_HAS_KEY_MATCH_ISSUER;
  } else if (akSerial && ASN1_INTEGER_cmp(akSerial, X509_get0_serialNumber(issuer)) == 0) {
    info |= CERT_TRUST_HAS_EXACT_MATCH_ISSUER;
  } else {
    info |= CERT_TRUST_HAS_NAME_MATCH_ISSUER;
  }
  return info;
}

// OpenSSL derives this flag from names and extensions, not from the signature. The signature of a
// self-signed certificate is covered by X509_V_FLAG_CHECK_SS_SIGNATURE during verification.
bool IsSelfSigned(X509* x) { return (X509_get_extension_flags(x) & EXFLAG_SS) != 0; }

// Frees the object identifiers as well as the stack that holds them.
void FreeUsage(EXTENDED_KEY_USAGE* u) { sk_ASN1_OBJECT_pop_free(u, ASN1_OBJECT_free); }

bool ValidForUsage(X509* x, const CERT_USAGE_MATCH& usage) {
  const DWORD n = usage.Usage.cUsageIdentifier;
  if (n == 0 || !usage.Usage.rgpszUsageIdentifier) return true;
  using UsagePtr = OsslPtr<EXTENDED_KEY_USAGE, FreeUsage>;
  UsagePtr eku(
      static_cast<EXTENDED_KEY_USAGE*>(X509_get_ext_d2i(x, NID_ext_key_usage, nullptr, nullptr)));
  if (!eku) return true;  // no extension: good for every usage
  auto has = [&eku](const char* oid) {
    for (int i = 0; i < sk_ASN1_OBJECT_num(eku.get()); ++i) {
      char text[128];
      OBJ_obj2txt(text, sizeof text, sk_ASN1_OBJECT_value(eku.get(), i), 1);
      if (std::strcmp(text, oid) == 0 || std::strcmp(text, "2.5.29.37.0") == 0) return true;
    }
    return false;
  };
  bool all = true, any = false;
  for (DWORD i = 0; i < n; ++i) {
    const bool h = usage.Usage.rgpszUsageIdentifier[i] && has(usage.Usage.rgpszUsageIdentifier[i]);
    all = all && h;
    any = any || h;
  }
  return usage.dwType == USAGE_MATCH_TYPE_OR ? any : all;
}

// Orders DER encodings as std::vector's own operator< does (bytes first, then length), written out
// so that GCC 12 at -O3 sees the memcmp bound is the shorter length and never negative.
struct DerLess {
  bool operator()(const Bytes& a, const Bytes& b) const {
    const size_t common = a.size() < b.size() ? a.size() : b.size();
    if (common != 0) {
      if (const int c = std::memcmp(a.data(), b.data(), common)) return c < 0;
    }
    return a.size() < b.size();
  }
};

// Gives back the reference held on each context before deleting the object. The chain must no
// longer be in Chains() when this runs.
void FreeChain(ChainImpl* chain) {
  for (PCCERT_CONTEXT c : chain->Contexts) CertFreeCertificateContext(c);
  delete chain;
}

using X509StorePtr = OsslPtr<X509_STORE, X509_STORE_free>;

X509Ptr DecodeX509(const Bytes& der) {
  const unsigned char* q = der.data();
  X509Ptr x(X509_new_ex(LibCtx(), nullptr));
  X509* raw = x.get();
  if (!x || !d2i_X509(&raw, &q, static_cast<long>(der.size()))) return nullptr;
  return x;
}

// A chain engine of CertCreateCertificateChainEngine: its trust anchors, the certificates it
// trusts as they are, and the untrusted certificates it offers to every chain. Without
// exclusive trust it uses the system trust store.
struct ChainEngine {
  bool Exclusive = false;
  bool EnableCa = false;
  X509StorePtr Anchors;  // the exclusive trust anchors
  std::set<Bytes, DerLess> AnchorDers;
  std::set<Bytes, DerLess> PeerDers;
  std::vector<Bytes> Untrusted;
};

std::mutex& EngineMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::unordered_map<HCERTCHAINENGINE, std::shared_ptr<ChainEngine>>& Engines() {
  static auto* map = new std::unordered_map<HCERTCHAINENGINE, std::shared_ptr<ChainEngine>>;
  return *map;
}

std::shared_ptr<ChainEngine> FindEngine(HCERTCHAINENGINE h) {
  std::lock_guard lock(EngineMutex());
  auto it = Engines().find(h);
  return it == Engines().end() ? nullptr : it->second;
}

// The encodings of a store's certificates; false for a handle that is no open store.
bool StoreEncodings(HCERTSTORE h, std::vector<Bytes>& out) {
  std::lock_guard lock(CertMutex());
  CertStore* s = FindStoreLocked(h);
  if (!s || !s->HandleOpen) return false;
  for (const CertContext* c : s->Certs) out.push_back(c->Der);
  return true;
}

}  // namespace

}  // namespace kx::capi

namespace kx::capi {

extern "C" {

KXCAPI_API BOOL CertCreateCertificateChainEngine(PCERT_CHAIN_ENGINE_CONFIG pConfig,
                                                 HCERTCHAINENGINE* phChainEngine) {
  if (!phChainEngine) return Fail(ERROR_INVALID_PARAMETER);
  *phChainEngine = nullptr;
  // The exclusive members are read only from a structure that has them.
  if (!pConfig || pConfig->cbSize < offsetof(CERT_CHAIN_ENGINE_CONFIG, hExclusiveRoot))
    return Fail(E_INVALIDARG);
  const bool hasExclusive = pConfig->cbSize >= sizeof(CERT_CHAIN_ENGINE_CONFIG);
  if (pConfig->hRestrictedRoot || pConfig->hRestrictedTrust || pConfig->hRestrictedOther)
    return Fail(E_INVALIDARG);
  if (pConfig->cAdditionalStore && !pConfig->rghAdditionalStore) return Fail(E_INVALIDARG);

  auto engine = std::make_shared<ChainEngine>();
  for (DWORD i = 0; i < pConfig->cAdditionalStore; ++i) {
    if (!StoreEncodings(pConfig->rghAdditionalStore[i], engine->Untrusted))
      return Fail(E_INVALIDARG);
  }
  HCERTSTORE roots = hasExclusive ? pConfig->hExclusiveRoot : nullptr;
  HCERTSTORE peers = hasExclusive ? pConfig->hExclusiveTrustedPeople : nullptr;
  engine->Exclusive = roots || peers;
  engine->EnableCa =
      hasExclusive && (pConfig->dwExclusiveFlags & CERT_CHAIN_EXCLUSIVE_ENABLE_CA_FLAG);
  if (engine->Exclusive) {
    engine->Anchors.reset(X509_STORE_new());
    if (!engine->Anchors) return Fail(NTE_NO_MEMORY);
    std::vector<Bytes> rootDers, peerDers;
    if ((roots && !StoreEncodings(roots, rootDers)) || (peers && !StoreEncodings(peers, peerDers)))
      return Fail(E_INVALIDARG);
    for (Bytes& der : rootDers) {
      X509Ptr x = DecodeX509(der);
      if (!x) return Fail(CRYPT_E_ASN1_BADTAG);
      // A certificate of the root store that is not self-signed anchors chains only when asked;
      // otherwise it is one more untrusted certificate to build paths with.
      if (!engine->EnableCa && !IsSelfSigned(x.get())) {
        engine->Untrusted.push_back(std::move(der));
        continue;
      }
      if (X509_STORE_add_cert(engine->Anchors.get(), x.get()) != 1) return Fail(NTE_FAIL);
      engine->AnchorDers.insert(std::move(der));
    }
    for (Bytes& der : peerDers) engine->PeerDers.insert(std::move(der));
  }
  HCERTCHAINENGINE handle = engine.get();
  {
    std::lock_guard lock(EngineMutex());
    Engines().emplace(handle, std::move(engine));
  }
  *phChainEngine = handle;
  SetError(ERROR_SUCCESS);
  return TRUE;
}

KXCAPI_API void CertFreeCertificateChainEngine(HCERTCHAINENGINE hChainEngine) {
  if (!hChainEngine) return;
  std::shared_ptr<ChainEngine>
      engine;  // released after the lock, or by a chain build still using it
  std::lock_guard lock(EngineMutex());
  auto it = Engines().find(hChainEngine);
  if (it == Engines().end()) return;
  engine = std::move(it->second);
  Engines().erase(it);
}

KXCAPI_API BOOL CertGetCertificateChain(HCERTCHAINENGINE hChainEngine, PCCERT_CONTEXT pCertContext,
                                        LPFILETIME pTime, HCERTSTORE hAdditionalStore,
                                        PCERT_CHAIN_PARA pChainPara, DWORD dwFlags,
                                        void* /*pvReserved*/,
                                        PCCERT_CHAIN_CONTEXT* ppChainContext) {
  if (!ppChainContext) return Fail(ERROR_INVALID_PARAMETER);
  *ppChainContext = nullptr;
  std::shared_ptr<ChainEngine> engine;
  if (hChainEngine && !(engine = FindEngine(hChainEngine))) return Fail(E_INVALIDARG);
  if (!pChainPara || pChainPara->cbSize < sizeof(DWORD)) return Fail(E_INVALIDARG);
  CertContext* leaf = FindContext(pCertContext);
  if (!leaf) return Fail(E_INVALIDARG);
  // The trust: the system's, an engine's exclusive anchors, or (for a certificate the engine
  // trusts as it is) that certificate alone.
  const bool peerTrusted = engine && engine->PeerDers.count(leaf->Der) != 0;
  X509StorePtr peerStore;
  X509_STORE* trust = nullptr;
  if (peerTrusted) {
    X509Ptr self = ToX509(*leaf);
    peerStore.reset(X509_STORE_new());
    if (!self || !peerStore || X509_STORE_add_cert(peerStore.get(), self.get()) != 1)
      return Fail(NTE_FAIL);
    trust = peerStore.get();
  } else {
    trust = engine && engine->Exclusive ? engine->Anchors.get() : TrustStore();
  }
  if (!trust) return Fail(NTE_FAIL);

  // Candidate certificates: the leaf and the additional store, matched back to their contexts.
  std::map<Bytes, PCCERT_CONTEXT, DerLess> known;
  known.emplace(leaf->Der, pCertContext);
  X509StackPtr untrusted(sk_X509_new_null());
  X509Ptr leafX = ToX509(*leaf);
  if (!untrusted || !leafX) return Fail(NTE_FAIL);
  {
    std::lock_guard lock(CertMutex());
    if (hAdditionalStore) {
      CertStore* s = FindStoreLocked(hAdditionalStore);
      if (!s) return Fail(E_INVALIDARG);
      for (CertContext* c : s->Certs) known.emplace(c->Der, &c->Pub);
    }
  }
  for (const auto& [der, ctx] : known) {
    if (ctx == pCertContext) continue;
    const unsigned char* q = der.data();
    X509Ptr x(X509_new_ex(LibCtx(), nullptr));
    X509* raw = x.get();
    if (x && d2i_X509(&raw, &q, static_cast<long>(der.size())) &&
        sk_X509_push(untrusted.get(), x.get()))
      x.release();
  }
  if (engine && !peerTrusted) {
    for (const Bytes& der : engine->Untrusted) {
      if (known.count(der)) continue;
      X509Ptr x = DecodeX509(der);
      if (x && sk_X509_push(untrusted.get(), x.get())) x.release();
    }
  }

  using StoreCtxPtr = OsslPtr<X509_STORE_CTX, X509_STORE_CTX_free>;
  StoreCtxPtr vctx(X509_STORE_CTX_new_ex(LibCtx(), nullptr));
  TrustErrors trustErrors;
  std::map<int, DWORD>& errors = trustErrors.ByDepth;
  if (!vctx || X509_STORE_CTX_init(vctx.get(), trust, leafX.get(), untrusted.get()) != 1)
    return Fail(NTE_FAIL);
  X509_STORE_CTX_set_app_data(vctx.get(), &trustErrors);
  X509_STORE_CTX_set_verify_cb(vctx.get(), VerifyCallback);
  X509_VERIFY_PARAM* param = X509_STORE_CTX_get0_param(vctx.get());
  X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_CHECK_SS_SIGNATURE);
  // An anchor that is not self-signed ends the path where it stands.
  if (peerTrusted || (engine && engine->EnableCa))
    X509_VERIFY_PARAM_set_flags(param, X509_V_FLAG_PARTIAL_CHAIN);
  if (pTime) {
    const uint64_t ft = (uint64_t{pTime->dwHighDateTime} << 32) | pTime->dwLowDateTime;
    X509_VERIFY_PARAM_set_time(param, static_cast<time_t>(ft / 10000000ULL) - 11644473600LL);
  }
  X509_verify_cert(vctx.get());
  if (trustErrors.Lost) return Fail(NTE_NO_MEMORY);
  X509StackPtr path(X509_STORE_CTX_get1_chain(vctx.get()));
  if (!path || sk_X509_num(path.get()) == 0) return Fail(NTE_FAIL);

  const int n = sk_X509_num(path.get());
  auto chain = std::make_unique<ChainImpl>();
  chain->Elements.resize(n);
  const CERT_USAGE_MATCH* usage =
      pChainPara->cbSize >= sizeof(CERT_CHAIN_PARA) ? &pChainPara->RequestedUsage : nullptr;
  X509* top = sk_X509_value(path.get(), n - 1);
  // The path ends at a root, or at an engine's anchor that is not self-signed.
  bool anchoredTop = false;
  if (engine && (peerTrusted || engine->EnableCa) && !IsSelfSigned(top)) {
    unsigned char* der = nullptr;
    const int len = i2d_X509(top, &der);
    const Bytes bytes(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    anchoredTop =
        peerTrusted ? engine->PeerDers.count(bytes) != 0 : engine->AnchorDers.count(bytes) != 0;
  }
  const bool complete = IsSelfSigned(top) || anchoredTop;
  DWORD chainError = 0, chainInfo = ~DWORD{0};
  for (int i = 0; i < n; ++i) {
    X509* x = sk_X509_value(path.get(), i);
    unsigned char* der = nullptr;
    const int len = i2d_X509(x, &der);
    Bytes bytes(der, der + (len > 0 ? len : 0));
    OPENSSL_free(der);
    PCCERT_CONTEXT ctx = nullptr;
    if (auto it = known.find(bytes); it != known.end()) {
      ctx = CertDuplicateCertificateContext(it->second);
    } else {
      ctx = CertCreateCertificateContext(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, bytes.data(),
                                         static_cast<DWORD>(bytes.size()));
    }
    if (!ctx) {
      FreeChain(chain.release());
      return Fail(NTE_FAIL);
    }
    chain->Contexts.push_back(ctx);

    CERT_CHAIN_ELEMENT& e = chain->Elements[i];
    e.cbSize = sizeof e;
    e.pCertContext = ctx;
    DWORD error = errors.count(i) ? errors[i] : 0;
    DWORD info = 0;
    if (i + 1 < n) {
      info = IssuerMatch(x, sk_X509_value(path.get(), i + 1));
    } else if (IsSelfSigned(x)) {
      info = IssuerMatch(x, x) | CERT_TRUST_IS_SELF_SIGNED;
    } else if (anchoredTop) {
      // Trusted where it stands: its issuer is not looked for.
    } else {
      error |= CERT_TRUST_IS_PARTIAL_CHAIN;  // the issuer of the top certificate was not found
    }
    if (error & CERT_TRUST_IS_PARTIAL_CHAIN) error &= ~CERT_TRUST_IS_UNTRUSTED_ROOT;
    if (usage && !ValidForUsage(x, *usage)) error |= CERT_TRUST_IS_NOT_VALID_FOR_USAGE;
    if (peerTrusted && i == 0) info |= CERT_TRUST_IS_PEER_TRUSTED;
    // Revocation cannot be checked without the network: say so for each element asked about
    // (a self-signed root has nothing to be revoked by).
    const bool isRoot = complete && i == n - 1;
    const bool revocation = ((dwFlags & CERT_CHAIN_REVOCATION_CHECK_END_CERT) && i == 0) ||
                            ((dwFlags & (CERT_CHAIN_REVOCATION_CHECK_CHAIN |
                                         CERT_CHAIN_REVOCATION_CHECK_CHAIN_EXCLUDE_ROOT)) &&
                             !isRoot);
    if (revocation)
      error |= CERT_TRUST_REVOCATION_STATUS_UNKNOWN | CERT_TRUST_IS_OFFLINE_REVOCATION;
    e.TrustStatus = {error, info};
    chainError |= error;
    chainInfo &= info;
  }
  for (auto& e : chain->Elements) chain->ElementPtrs.push_back(&e);
  chain->Simple.cbSize = sizeof chain->Simple;
  chain->Simple.TrustStatus = {chainError, chainInfo};
  chain->Simple.cElement = static_cast<DWORD>(n);
  chain->Simple.rgpElement = chain->ElementPtrs.data();
  chain->SimplePtr = &chain->Simple;
  chain->Pub.cbSize = sizeof chain->Pub;
  chain->Pub.TrustStatus = chain->Simple.TrustStatus;
  chain->Pub.cChain = 1;
  chain->Pub.rgpChain = &chain->SimplePtr;

  ChainImpl* raw = chain.release();
  {
    std::lock_guard lock(ChainMutex());
    Chains().emplace(&raw->Pub, raw);
  }
  *ppChainContext = &raw->Pub;
  SetError(ERROR_SUCCESS);
  return TRUE;
}

KXCAPI_API void CertFreeCertificateChain(PCCERT_CHAIN_CONTEXT pChainContext) {
  if (!pChainContext) return;
  ChainImpl* chain = nullptr;
  {
    std::lock_guard lock(ChainMutex());
    auto it = Chains().find(pChainContext);
    // A pointer that is not in the map is ignored and never dereferenced.
    if (it == Chains().end()) return;
    chain = it->second;
    Chains().erase(it);
  }
  // Once the entry is erased no other caller can find this chain, so it is released without
  // holding ChainMutex.
  FreeChain(chain);
}

}  // extern "C"

}  // namespace kx::capi
