// Certificate contexts and stores of the provider library: the decoded certificate behind each
// CERT_CONTEXT, its properties, and the reference counting that ties contexts to their stores.
#pragma once

#include <kxsoap/platform/capi/kxCapiInternal.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kx::capi {

struct CertStore;

// One certificate context. The CERT_CONTEXT and CERT_INFO point into the vectors held here, so
// a context never moves once made.
struct CertContext {
  CERT_CONTEXT Pub{};
  CERT_INFO Info{};
  Bytes Der;
  Bytes SerialLE, SigParams, SpkiParams, PublicKeyBits, IssuerDer, SubjectDer, IssuerUid,
      SubjectUid;
  std::string SigOid, SpkiOid;
  std::vector<std::string> ExtOids;
  std::vector<Bytes> ExtValues;
  std::vector<CERT_EXTENSION> Exts;
  uint8_t Sha1[20] = {};
  uint8_t Md5[16] = {};

  // Properties, set before the context is published.
  bool HasFriendlyName = false;
  std::u16string FriendlyName;
  std::shared_ptr<KeyContainer> KeyLink;  // the in-memory container of its private key
  DWORD KeySpec = AT_KEYEXCHANGE;
  HCRYPTPROV CachedProv = 0;  // CRYPT_ACQUIRE_CACHE_FLAG; guarded by CertMutex()

  // References from callers; a context of a store also keeps the store alive while referenced.
  long Refs = 0;
  CertStore* Store = nullptr;

  // The key of the subject public key info, decoded on first use and kept for the context's
  // life (signing compares it with the private key, and verification imports it, every time).
  // The info's fields are compared with those the key was decoded from on each call, so a
  // structure a caller has changed is decoded afresh; null when it does not decode.
  SharedKey SubjectPublicKey();

 private:
  // Whether the info has exactly the fields PublicKey was decoded from.
  bool SameKeyFields(const CERT_PUBLIC_KEY_INFO& info) const;

  std::mutex KeyMutex;
  Bytes KeyDer;  // the encoding PublicKey was decoded from
  SharedKey PublicKey;
  // The fields of the info that KeyDer encodes.
  std::string KeyOid;
  Bytes KeyParams, KeyBits;
  DWORD KeyUnusedBits = 0;
};

// The key of a context's subject public key info, when info is that structure of a context of
// the process (CryptImportPublicKeyInfoEx and CertGetPublicKeyLength are given it); else a key
// decoded from info. Null when it does not decode.
SharedKey PublicKeyOf(const CERT_PUBLIC_KEY_INFO* info);

// A memory store: its contexts in enumeration order. It lives while its handle is open or one
// of its contexts is referenced.
struct CertStore {
  long Refs = 1;
  bool HandleOpen = true;
  std::vector<CertContext*> Certs;
};

// Guards reference counts, store membership and the registries of contexts and stores.
std::mutex& CertMutex();

// Decodes a DER certificate; null with err set when it is not one.
std::unique_ptr<CertContext> DecodeCertificate(const uint8_t* p, size_t n, DWORD& err);
// Publishes a context that belongs to no store, with one reference for the caller.
PCCERT_CONTEXT PublishStandalone(std::unique_ptr<CertContext> ctx);
// Publishes a store holding the given contexts, with its handle reference.
HCERTSTORE PublishStore(std::vector<std::unique_ptr<CertContext>> certs);

// Links a private key to a context that is not published yet, in a new in-memory key container:
// EC keys as signature keys, every other key as an exchange key; the key may be exported when
// ImportFlags hold CRYPT_EXPORTABLE. False when no container is made.
bool LinkPrivateKey(CertContext& Context, const SharedKey& Key, DWORD ImportFlags);
// The iteration count of a password-based encryption algorithm (PKCS #12 PBE or PBES2 with
// PBKDF2); 0 when it names none, -1 when its parameters are malformed.
long PbeIterations(const X509_ALGOR* alg);
// The most key-derivation iterations an imported file may ask for.
constexpr long MaxImportIterations = 10'000'000;

// The context behind a caller's pointer, or null. The caller holds a reference, so the result
// stays valid for the call.
CertContext* FindContext(PCCERT_CONTEXT p);
// The store behind a handle, or null (CertMutex() must be held).
CertStore* FindStoreLocked(HCERTSTORE h);
// Adds a reference (CertMutex() must be held).
void AddRefLocked(CertContext* c);

// An X509 object for a context's certificate, in the library's OpenSSL context.
X509Ptr ToX509(const CertContext& c);

}  // namespace kx::capi
