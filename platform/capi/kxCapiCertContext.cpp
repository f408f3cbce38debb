// Certificate contexts: decoding, reference counting with their stores, properties, the
// private key of a context, and the lookup of every context of the process by thumbprint.
#include <kxsoap/platform/capi/kxCapiCert.h>
#include <kxsoap/platform/capi/kxCapiDer.h>
#include <kxsoap/platform/capi/kxCapiKeyAccess.h>

#include <openssl/x509v3.h>

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <ctime>
#include <unordered_map>
#include <unordered_set>

namespace kx::capi {

namespace {

struct Registry {
  std::unordered_map<const CERT_CONTEXT*, CertContext*> Contexts;
  // The same contexts by the address of their subject public key info.
  std::unordered_map<const CERT_PUBLIC_KEY_INFO*, CertContext*> KeyInfos;
  std::unordered_set<CertStore*> Stores;
};
Registry& Reg() {
  static auto* reg = new Registry;
  return *reg;
}

void RegisterLocked(CertContext* c) {
  Reg().Contexts.emplace(&c->Pub, c);
  Reg().KeyInfos.emplace(&c->Info.SubjectPublicKeyInfo, c);
}

void UnregisterLocked(CertContext* c) {
  Reg().Contexts.erase(&c->Pub);
  Reg().KeyInfos.erase(&c->Info.SubjectPublicKeyInfo);
}

// What a release leaves to be destroyed once the lock is left.
struct Garbage {
  std::vector<CertContext*> Contexts;
  std::vector<CertStore*> Stores;
  ~Garbage() {
    for (CertContext* c : Contexts) {
      if (c->CachedProv) CryptReleaseContext(c->CachedProv, 0);
      delete c;
    }
    for (CertStore* s : Stores) delete s;
  }
};

void ReleaseStoreLocked(CertStore* s, Garbage& g) {
  if (--s->Refs > 0) return;
  for (CertContext* c : s->Certs) {
    UnregisterLocked(c);
    g.Contexts.push_back(c);
  }
  Reg().Stores.erase(s);
  g.Stores.push_back(s);
}

void ReleaseLocked(CertContext* c, Garbage& g) {
  if (--c->Refs > 0) return;
  if (c->Store) {
    ReleaseStoreLocked(c->Store, g);
  } else {
    UnregisterLocked(c);
    g.Contexts.push_back(c);
  }
}

// The DER that an i2d function writes for an object.
template <class T, class F>
Bytes DerOf(F i2d, const T* obj) {
  unsigned char* der = nullptr;
  const int len = i2d(obj, &der);
  Bytes out;
  if (len > 0 && der) out.assign(der, der + len);
  OPENSSL_free(der);
  return out;
}

// Splits an AlgorithmIdentifier's DER into its OID text and the DER of its parameters.
bool SplitAlgorithm(const DerItem& alg, std::string& oid, Bytes& params) {
  DerReader r(alg);
  DerItem o;
  if (alg.Tag != tag::Sequence || !r.Next(o) || o.Tag != tag::Oid) return false;
  oid = OidToText(o.Data, o.Len);
  DerItem rest;
  if (!r.AtEnd()) {
    if (!r.Next(rest)) return false;
    params.assign(rest.Raw, rest.Raw + rest.RawLen);
  }
  return !oid.empty();
}

FILETIME ToFileTime(const ASN1_TIME* t) {
  FILETIME ft{};
  struct tm tm {};
  if (!t || ASN1_TIME_to_tm(t, &tm) != 1) return ft;
  const int64_t secs = static_cast<int64_t>(timegm(&tm)) + 11644473600LL;
  if (secs < 0) return ft;
  const uint64_t v = static_cast<uint64_t>(secs) * 10000000ULL;
  ft.dwLowDateTime = static_cast<DWORD>(v);
  ft.dwHighDateTime = static_cast<DWORD>(v >> 32);
  return ft;
}

void SetBlob(CRYPT_DATA_BLOB& blob, Bytes& bytes) {
  blob.cbData = static_cast<DWORD>(bytes.size());
  blob.pbData = bytes.empty() ? nullptr : bytes.data();
}

void SetUid(CRYPT_BIT_BLOB& blob, Bytes& store, const ASN1_BIT_STRING* uid) {
  if (!uid) return;
  store.assign(uid->data, uid->data + uid->length);
  blob.cbData = static_cast<DWORD>(store.size());
  blob.pbData = store.empty() ? nullptr : store.data();
  blob.cUnusedBits = (uid->flags & ASN1_STRING_FLAG_BITS_LEFT) ? (uid->flags & 7) : 0;
}

}  // namespace

std::mutex& CertMutex() {
  static auto* m = new std::mutex;
  return *m;
}

std::unique_ptr<CertContext> DecodeCertificate(const uint8_t* p, size_t n, DWORD& err) {
  err = CRYPT_E_ASN1_BADTAG;
  if (!p || n == 0 || n > 0x7FFFFFFF) return nullptr;
  const unsigned char* q = p;
  X509Ptr x(d2i_X509(nullptr, &q, static_cast<long>(n)));
  if (!x) return nullptr;
  if (q != p + n) {
    err = CRYPT_E_ASN1_CORRUPT;  // bytes after the certificate
    return nullptr;
  }
  auto c = std::make_unique<CertContext>();
  c->Der.assign(p, p + n);

  // Serial number: the INTEGER's content bytes, least significant first.
  {
    Bytes serial = DerOf(i2d_ASN1_INTEGER, X509_get0_serialNumber(x.get()));
    DerReader r(serial.data(), serial.size());
    DerItem item;
    if (!r.Next(item)) return nullptr;
    c->SerialLE.assign(item.Data, item.Data + item.Len);
    ReverseBytes(c->SerialLE.data(), c->SerialLE.size());
  }
  {
    Bytes alg = DerOf(i2d_X509_ALGOR, X509_get0_tbs_sigalg(x.get()));
    DerReader r(alg.data(), alg.size());
    DerItem item;
    if (!r.Next(item) || !SplitAlgorithm(item, c->SigOid, c->SigParams)) return nullptr;
  }
  c->IssuerDer = DerOf(i2d_X509_NAME, X509_get_issuer_name(x.get()));
  c->SubjectDer = DerOf(i2d_X509_NAME, X509_get_subject_name(x.get()));
  {
    Bytes spki = DerOf(i2d_X509_PUBKEY, X509_get_X509_PUBKEY(x.get()));
    DerReader top(spki.data(), spki.size());
    DerItem seq, alg, bits;
    if (!top.Next(seq)) return nullptr;
    DerReader r(seq);
    if (!r.Next(alg) || !SplitAlgorithm(alg, c->SpkiOid, c->SpkiParams) || !r.Next(bits) ||
        bits.Tag != tag::BitString || bits.Len < 1) {
      return nullptr;
    }
    c->PublicKeyBits.assign(bits.Data + 1, bits.Data + bits.Len);
    c->Info.SubjectPublicKeyInfo.PublicKey.cUnusedBits = bits.Data[0] & 7;
  }
  const int extCount = X509_get_ext_count(x.get());
  for (int i = 0; i < extCount; ++i) {
    X509_EXTENSION* ext = X509_get_ext(x.get(), i);
    char oid[128];
    if (OBJ_obj2txt(oid, sizeof oid, X509_EXTENSION_get_object(ext), 1) <= 0) return nullptr;
    const ASN1_OCTET_STRING* data = X509_EXTENSION_get_data(ext);
    c->ExtOids.emplace_back(oid);
    c->ExtValues.emplace_back(data->data, data->data + data->length);
    c->Exts.push_back(CERT_EXTENSION{nullptr, X509_EXTENSION_get_critical(ext) > 0, {}});
  }
  for (size_t i = 0; i < c->Exts.size(); ++i) {
    c->Exts[i].pszObjId = c->ExtOids[i].data();
    SetBlob(c->Exts[i].Value, c->ExtValues[i]);
  }

  CERT_INFO& info = c->Info;
  const long version = X509_get_version(x.get());
  info.dwVersion = version >= 0 && version <= 2 ? static_cast<DWORD>(version) : 0;
  SetBlob(info.SerialNumber, c->SerialLE);
  info.SignatureAlgorithm.pszObjId = c->SigOid.data();
  SetBlob(info.SignatureAlgorithm.Parameters, c->SigParams);
  SetBlob(info.Issuer, c->IssuerDer);
  SetBlob(info.Subject, c->SubjectDer);
  info.NotBefore = ToFileTime(X509_get0_notBefore(x.get()));
  info.NotAfter = ToFileTime(X509_get0_notAfter(x.get()));
  info.SubjectPublicKeyInfo.Algorithm.pszObjId = c->SpkiOid.data();
  SetBlob(info.SubjectPublicKeyInfo.Algorithm.Parameters, c->SpkiParams);
  info.SubjectPublicKeyInfo.PublicKey.cbData = static_cast<DWORD>(c->PublicKeyBits.size());
  info.SubjectPublicKeyInfo.PublicKey.pbData =
      c->PublicKeyBits.empty() ? nullptr : c->PublicKeyBits.data();
  const ASN1_BIT_STRING *issuerUid = nullptr, *subjectUid = nullptr;
  X509_get0_uids(x.get(), &issuerUid, &subjectUid);
  SetUid(info.IssuerUniqueId, c->IssuerUid, issuerUid);
  SetUid(info.SubjectUniqueId, c->SubjectUid, subjectUid);
  info.cExtension = static_cast<DWORD>(c->Exts.size());
  info.rgExtension = c->Exts.empty() ? nullptr : c->Exts.data();

  if (EVP_Digest(c->Der.data(), c->Der.size(), c->Sha1, nullptr, FetchMd("SHA1"), nullptr) != 1 ||
      EVP_Digest(c->Der.data(), c->Der.size(), c->Md5, nullptr, FetchMd("MD5"), nullptr) != 1) {
    err = NTE_FAIL;
    return nullptr;
  }
  c->Pub.dwCertEncodingType = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;
  c->Pub.pbCertEncoded = c->Der.data();
  c->Pub.cbCertEncoded = static_cast<DWORD>(c->Der.size());
  c->Pub.pCertInfo = &c->Info;
  err = 0;
  return c;
}

PCCERT_CONTEXT PublishStandalone(std::unique_ptr<CertContext> ctx) {
  std::lock_guard lock(CertMutex());
  CertContext* c = ctx.release();
  c->Refs = 1;
  RegisterLocked(c);
  return &c->Pub;
}

HCERTSTORE PublishStore(std::vector<std::unique_ptr<CertContext>> certs) {
  auto* s = new CertStore;
  std::lock_guard lock(CertMutex());
  for (auto& owned : certs) {
    CertContext* c = owned.release();
    c->Store = s;
    c->Pub.hCertStore = s;
    s->Certs.push_back(c);
    RegisterLocked(c);
  }
  Reg().Stores.insert(s);
  return s;
}

CertContext* FindContext(PCCERT_CONTEXT p) {
  if (!p) return nullptr;
  std::lock_guard lock(CertMutex());
  auto it = Reg().Contexts.find(p);
  return it == Reg().Contexts.end() ? nullptr : it->second;
}

CertStore* FindStoreLocked(HCERTSTORE h) {
  auto* s = static_cast<CertStore*>(h);
  return Reg().Stores.count(s) ? s : nullptr;
}

void AddRefLocked(CertContext* c) {
  if (c->Refs++ == 0 && c->Store) ++c->Store->Refs;
}

namespace {

bool SameBytes(const Bytes& kept, const BYTE* p, DWORD n) {
  if (n != kept.size()) return false;
  return n == 0 || (p && std::memcmp(p, kept.data(), n) == 0);
}

}  // namespace

bool CertContext::SameKeyFields(const CERT_PUBLIC_KEY_INFO& info) const {
  return info.Algorithm.pszObjId && KeyOid == info.Algorithm.pszObjId &&
         SameBytes(KeyParams, info.Algorithm.Parameters.pbData, info.Algorithm.Parameters.cbData) &&
         info.PublicKey.cUnusedBits == KeyUnusedBits &&
         SameBytes(KeyBits, info.PublicKey.pbData, info.PublicKey.cbData);
}

SharedKey CertContext::SubjectPublicKey() {
  const CERT_PUBLIC_KEY_INFO& info = Info.SubjectPublicKeyInfo;
  std::lock_guard lock(KeyMutex);
  // The same fields give the same encoding: nothing to encode or decode.
  if (PublicKey && SameKeyFields(info)) return PublicKey;
  Bytes der = PublicKeyInfoDer(&info);
  if (der.empty()) return nullptr;
  if (!PublicKey || der != KeyDer) {
    PKeyPtr key = PublicKeyFromDer(der);
    if (!key) return nullptr;
    PublicKey = ShareKey(key.release());
    KeyDer = std::move(der);
  }
  // PublicKeyInfoDer accepted the fields, so the pointers are valid for their lengths.
  KeyOid = info.Algorithm.pszObjId;
  const CRYPT_OBJID_BLOB& params = info.Algorithm.Parameters;
  KeyParams.assign(params.pbData, params.pbData + params.cbData);
  KeyBits.assign(info.PublicKey.pbData, info.PublicKey.pbData + info.PublicKey.cbData);
  KeyUnusedBits = info.PublicKey.cUnusedBits;
  return PublicKey;
}

SharedKey PublicKeyOf(const CERT_PUBLIC_KEY_INFO* info) {
  CertContext* owner = nullptr;
  {
    std::lock_guard lock(CertMutex());
    auto it = Reg().KeyInfos.find(info);
    if (it != Reg().KeyInfos.end()) {
      owner = it->second;
      AddRefLocked(owner);  // kept alive while its key is decoded outside the lock
    }
  }
  if (!owner) {
    PKeyPtr key = PublicKeyFromInfo(info);
    return key ? ShareKey(key.release()) : nullptr;
  }
  SharedKey key = owner->SubjectPublicKey();
  Garbage g;
  std::lock_guard lock(CertMutex());
  ReleaseLocked(owner, g);
  return key;
}

X509Ptr ToX509(const CertContext& c) {
  X509Ptr x(X509_new_ex(LibCtx(), nullptr));
  if (!x) return nullptr;
  X509* raw = x.get();
  const unsigned char* q = c.Der.data();
  if (!d2i_X509(&raw, &q, static_cast<long>(c.Der.size()))) return nullptr;
  return x;
}

}  // namespace kx::capi

namespace kx::capi {

extern "C" {

KXCAPI_API PCCERT_CONTEXT CertCreateCertificateContext(DWORD dwCertEncodingType,
                                                       const BYTE* pbCertEncoded,
                                                       DWORD cbCertEncoded) {
  if (!(dwCertEncodingType & X509_ASN_ENCODING)) {
    SetError(E_INVALIDARG);
    return nullptr;
  }
  DWORD err = 0;
  auto ctx = DecodeCertificate(pbCertEncoded, cbCertEncoded, err);
  if (!ctx) {
    SetError(err);
    return nullptr;
  }
  return PublishStandalone(std::move(ctx));
}

KXCAPI_API PCCERT_CONTEXT CertDuplicateCertificateContext(PCCERT_CONTEXT pCertContext) {
  std::lock_guard lock(CertMutex());
  auto it = Reg().Contexts.find(pCertContext);
  if (it == Reg().Contexts.end()) {
    SetError(E_INVALIDARG);
    return nullptr;
  }
  AddRefLocked(it->second);
  return pCertContext;
}

KXCAPI_API BOOL CertFreeCertificateContext(PCCERT_CONTEXT pCertContext) {
  if (!pCertContext) return TRUE;
  Garbage g;
  std::lock_guard lock(CertMutex());
  auto it = Reg().Contexts.find(pCertContext);
  if (it == Reg().Contexts.end() || it->second->Refs <= 0) return Fail(E_INVALIDARG);
  ReleaseLocked(it->second, g);
  return TRUE;
}

KXCAPI_API BOOL CertGetCertificateContextProperty(PCCERT_CONTEXT pCertContext, DWORD dwPropId,
                                                  void* pvData, DWORD* pcbData) {
  CertContext* c = FindContext(pCertContext);
  if (!c) return Fail(E_INVALIDARG);
  if (!pcbData) return Fail(ERROR_INVALID_PARAMETER);
  switch (dwPropId) {
    case CERT_SHA1_HASH_PROP_ID:
      return ReturnBytes(c->Sha1, sizeof c->Sha1, pvData, pcbData);
    case CERT_MD5_HASH_PROP_ID:
      return ReturnBytes(c->Md5, sizeof c->Md5, pvData, pcbData);
    case CERT_FRIENDLY_NAME_PROP_ID:
      if (!c->HasFriendlyName) return Fail(CRYPT_E_NOT_FOUND);
      return ReturnBytes(c->FriendlyName.c_str(), (c->FriendlyName.size() + 1) * sizeof(char16_t),
                         pvData, pcbData);
    case CERT_KEY_SPEC_PROP_ID:
      if (!c->KeyLink) return Fail(CRYPT_E_NOT_FOUND);
      return ReturnBytes(&c->KeySpec, sizeof c->KeySpec, pvData, pcbData);
    case CERT_KEY_PROV_INFO_PROP_ID: {
      if (!c->KeyLink) return Fail(CRYPT_E_NOT_FOUND);
      BlobBuilder b;
      const size_t info = b.Alloc(sizeof(CRYPT_KEY_PROV_INFO));
      CRYPT_KEY_PROV_INFO v{};
      v.dwProvType = ImportProviderType;
      v.dwKeySpec = c->KeySpec;
      b.Put(info, v);
      b.Link(info + offsetof(CRYPT_KEY_PROV_INFO, pwszContainerName),
             b.AddWString(Utf8ToUtf16(c->KeyLink->Name)));
      b.Link(info + offsetof(CRYPT_KEY_PROV_INFO, pwszProvName),
             b.AddWString(Utf8ToUtf16(ImportProviderName)));
      return b.Emit(pvData, pcbData);
    }
    default:
      return Fail(CRYPT_E_NOT_FOUND);
  }
}

KXCAPI_API BOOL CryptAcquireCertificatePrivateKey(PCCERT_CONTEXT pCert, DWORD dwFlags,
                                                  void* /*pvParameters*/, HCRYPTPROV* phCryptProv,
                                                  DWORD* pdwKeySpec, BOOL* pfCallerFreeProv) {
  CertContext* c = FindContext(pCert);
  if (!c || !phCryptProv) return Fail(ERROR_INVALID_PARAMETER);
  if (!c->KeyLink) return Fail(CRYPT_E_NO_KEY_PROPERTY);
  SharedKey key;
  {
    std::lock_guard lock(c->KeyLink->Mutex);
    key = c->KeyLink->Keys[c->KeySpec];
  }
  if (!key) return Fail(NTE_NO_KEY);
  if (dwFlags & CRYPT_ACQUIRE_COMPARE_KEY_FLAG) {
    // The container's key may have been replaced since the last call: compared every time.
    SharedKey pub = c->SubjectPublicKey();
    if (!pub || EVP_PKEY_eq(pub.get(), key.get()) != 1) return Fail(NTE_BAD_PUBLIC_KEY);
  }
  if (dwFlags & CRYPT_ACQUIRE_CACHE_FLAG) {
    std::lock_guard lock(CertMutex());
    if (!c->CachedProv) c->CachedProv = OpenContainerContext(c->KeyLink);
    *phCryptProv = c->CachedProv;
    if (pfCallerFreeProv) *pfCallerFreeProv = FALSE;
  } else {
    *phCryptProv = OpenContainerContext(c->KeyLink);
    if (pfCallerFreeProv) *pfCallerFreeProv = TRUE;
  }
  if (pdwKeySpec) *pdwKeySpec = c->KeySpec;
  return TRUE;
}

KXCAPI_API PCCERT_CONTEXT KxCapiFindCertificateByThumbprint(const BYTE* pbSha1, DWORD cbSha1) {
  if (!pbSha1 || cbSha1 != 20) {
    SetError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  std::lock_guard lock(CertMutex());
  CertContext* found = nullptr;
  for (const auto& [pub, c] : Reg().Contexts) {
    if (std::memcmp(c->Sha1, pbSha1, 20) != 0) continue;
    if (!found || (!found->KeyLink && c->KeyLink)) found = c;
  }
  if (!found) {
    SetError(CRYPT_E_NOT_FOUND);
    return nullptr;
  }
  AddRefLocked(found);
  return &found->Pub;
}

KXCAPI_API EVP_PKEY* KxCapiGetPrivateKey(PCCERT_CONTEXT pCertContext) {
  CertContext* c = FindContext(pCertContext);
  if (!c) {
    SetError(E_INVALIDARG);
    return nullptr;
  }
  if (!c->KeyLink) {
    SetError(CRYPT_E_NO_KEY_PROPERTY);
    return nullptr;
  }
  std::lock_guard lock(c->KeyLink->Mutex);
  EVP_PKEY* key = c->KeyLink->Keys[c->KeySpec].get();
  if (!key || EVP_PKEY_up_ref(key) != 1) {
    SetError(NTE_NO_KEY);
    return nullptr;
  }
  return key;
}

KXCAPI_API BOOL KxCapiExportPrivateKeyPkcs8(PCCERT_CONTEXT pCertContext, BYTE* pbData,
                                            DWORD* pcbData) {
  if (!pcbData) return Fail(ERROR_INVALID_PARAMETER);
  CertContext* c = FindContext(pCertContext);
  if (!c) return Fail(E_INVALIDARG);
  if (!c->KeyLink) return Fail(CRYPT_E_NO_KEY_PROPERTY);
  std::lock_guard lock(c->KeyLink->Mutex);
  EVP_PKEY* key = c->KeyLink->Keys[c->KeySpec].get();
  if (!key) return Fail(NTE_NO_KEY);
  if (!c->KeyLink->Exportable) return Fail(NTE_BAD_KEY_STATE);
  OsslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free> info(EVP_PKEY2PKCS8(key));
  unsigned char* der = nullptr;
  const int len = info ? i2d_PKCS8_PRIV_KEY_INFO(info.get(), &der) : -1;
  if (len <= 0) return Fail(NTE_FAIL);
  const BOOL ok = ReturnBytes(der, static_cast<size_t>(len), pbData, pcbData);
  OPENSSL_clear_free(der, static_cast<size_t>(len));
  return ok;
}

KXCAPI_API PCCERT_CONTEXT CertEnumCertificatesInStore(HCERTSTORE hCertStore,
                                                      PCCERT_CONTEXT pPrevCertContext) {
  Garbage g;
  std::lock_guard lock(CertMutex());
  CertStore* s = FindStoreLocked(hCertStore);
  if (!s || !s->HandleOpen) {
    SetError(E_INVALIDARG);
    return nullptr;
  }
  size_t next = 0;
  CertContext* prev = nullptr;
  if (pPrevCertContext) {
    auto it = Reg().Contexts.find(pPrevCertContext);
    if (it == Reg().Contexts.end() || it->second->Store != s || it->second->Refs <= 0) {
      SetError(E_INVALIDARG);
      return nullptr;
    }
    prev = it->second;
    for (size_t i = 0; i < s->Certs.size(); ++i) {
      if (s->Certs[i] == prev) next = i + 1;
    }
  }
  CertContext* result = next < s->Certs.size() ? s->Certs[next] : nullptr;
  if (result) AddRefLocked(result);
  if (prev) ReleaseLocked(prev, g);
  if (!result) {
    SetError(CRYPT_E_NOT_FOUND);
    return nullptr;
  }
  return &result->Pub;
}

KXCAPI_API HCERTSTORE CertOpenStore(LPCSTR lpszStoreProvider, DWORD /*dwEncodingType*/,
                                    HCRYPTPROV /*hCryptProv*/, DWORD /*dwFlags*/,
                                    const void* /*pvPara*/) {
  // A provider is a small number or a name; only the memory store is offered.
  const auto number = reinterpret_cast<ULONG_PTR>(lpszStoreProvider);
  const bool memory =
      lpszStoreProvider == CERT_STORE_PROV_MEMORY ||
      (number > 0xFFFF && strcasecmp(lpszStoreProvider, sz_CERT_STORE_PROV_MEMORY) == 0);
  if (!memory) {
    SetError(ERROR_CALL_NOT_IMPLEMENTED);
    return nullptr;
  }
  return PublishStore({});
}

KXCAPI_API BOOL CertAddCertificateContextToStore(HCERTSTORE hCertStore, PCCERT_CONTEXT pCertContext,
                                                 DWORD dwAddDisposition,
                                                 PCCERT_CONTEXT* ppStoreContext) {
  if (ppStoreContext) *ppStoreContext = nullptr;
  if (dwAddDisposition < CERT_STORE_ADD_NEW || dwAddDisposition > CERT_STORE_ADD_ALWAYS)
    return Fail(E_INVALIDARG);
  CertContext* source = FindContext(pCertContext);
  if (!source) return Fail(E_INVALIDARG);
  // The store gets a context of its own, decoded before the lock is taken.
  DWORD err = 0;
  std::unique_ptr<CertContext> copy =
      DecodeCertificate(source->Der.data(), source->Der.size(), err);
  if (!copy) return Fail(err ? err : NTE_FAIL);
  copy->HasFriendlyName = source->HasFriendlyName;
  copy->FriendlyName = source->FriendlyName;
  copy->KeyLink = source->KeyLink;
  copy->KeySpec = source->KeySpec;

  Garbage g;
  std::lock_guard lock(CertMutex());
  CertStore* s = FindStoreLocked(hCertStore);
  if (!s || !s->HandleOpen) return Fail(E_INVALIDARG);
  auto same = std::find_if(s->Certs.begin(), s->Certs.end(),
                           [&](CertContext* c) { return c->Der == copy->Der; });
  if (same != s->Certs.end() && dwAddDisposition != CERT_STORE_ADD_ALWAYS) {
    if (dwAddDisposition == CERT_STORE_ADD_NEW) return Fail(CRYPT_E_EXISTS);
    if (dwAddDisposition == CERT_STORE_ADD_USE_EXISTING) {
      if (ppStoreContext) {
        AddRefLocked(*same);
        *ppStoreContext = &(*same)->Pub;
      }
      return TRUE;
    }
    // Replaced: the old context leaves the store and lives on as long as callers reference it.
    CertContext* old = *same;
    s->Certs.erase(same);
    if (old->Refs > 0) {
      old->Store = nullptr;
      old->Pub.hCertStore = nullptr;
      ReleaseStoreLocked(s, g);  // the reference the old context held on the store
    } else {
      UnregisterLocked(old);
      g.Contexts.push_back(old);
    }
  }
  CertContext* c = copy.release();
  c->Store = s;
  c->Pub.hCertStore = s;
  s->Certs.push_back(c);
  RegisterLocked(c);
  if (ppStoreContext) {
    AddRefLocked(c);
    *ppStoreContext = &c->Pub;
  }
  return TRUE;
}

KXCAPI_API BOOL CertCloseStore(HCERTSTORE hCertStore, DWORD /*dwFlags*/) {
  if (!hCertStore) return TRUE;
  // A forced close would leave referenced contexts dangling: the store is always freed only
  // when its last context is released.
  Garbage g;
  std::lock_guard lock(CertMutex());
  CertStore* s = FindStoreLocked(hCertStore);
  if (!s || !s->HandleOpen) return Fail(E_INVALIDARG);
  s->HandleOpen = false;
  ReleaseStoreLocked(s, g);
  return TRUE;
}

}  // extern "C"

}  // namespace kx::capi
