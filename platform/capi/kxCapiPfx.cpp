// PKCS #12 import: a memory store with the file's certificates, the private keys kept in
// in-memory key containers linked to their certificates. Legacy files (RC2, 3DES) decrypt in the
// library's own OpenSSL context, which has the legacy provider.
#include <kxsoap/platform/capi/kxCapiCert.h>
#include <kxsoap/platform/capi/kxCapiInternal.h>

#include <openssl/pkcs12.h>
#include <openssl/rand.h>

#include <cstring>

namespace kx::capi {

namespace {

// Bounds on key-derivation work, so a crafted file cannot keep the caller busy for long.
constexpr long kMaxIterations = MaxImportIterations;
constexpr long kMaxTotalIterations = 20'000'000;
constexpr int kMaxNesting = 4;

using P12Ptr = OsslPtr<PKCS12, PKCS12_free>;
inline void FreeP7Stack(STACK_OF(PKCS7) * s) { sk_PKCS7_pop_free(s, PKCS7_free); }
inline void FreeBagStack(STACK_OF(PKCS12_SAFEBAG) * s) {
  sk_PKCS12_SAFEBAG_pop_free(s, PKCS12_SAFEBAG_free);
}
using P7StackPtr = OsslPtr<STACK_OF(PKCS7), FreeP7Stack>;
using BagStackPtr = OsslPtr<STACK_OF(PKCS12_SAFEBAG), FreeBagStack>;
using P8Ptr = OsslPtr<PKCS8_PRIV_KEY_INFO, PKCS8_PRIV_KEY_INFO_free>;

}  // namespace

long PbeIterations(const X509_ALGOR* alg) {
  const ASN1_OBJECT* obj = nullptr;
  int ptype = 0;
  const void* pval = nullptr;
  X509_ALGOR_get0(&obj, &ptype, &pval, alg);
  if (!alg->parameter || ptype != V_ASN1_SEQUENCE) return -1;
  using Pbe2Ptr = OsslPtr<PBE2PARAM, PBE2PARAM_free>;
  using Pbkdf2Ptr = OsslPtr<PBKDF2PARAM, PBKDF2PARAM_free>;
  using PbePtr = OsslPtr<PBEPARAM, PBEPARAM_free>;
  long iter = 0;
  if (OBJ_obj2nid(obj) == NID_pbes2) {
    Pbe2Ptr p2(static_cast<PBE2PARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBE2PARAM), alg->parameter)));
    if (!p2) return -1;
    if (OBJ_obj2nid(p2->keyfunc->algorithm) == NID_id_pbkdf2 && p2->keyfunc->parameter) {
      Pbkdf2Ptr kdf(static_cast<PBKDF2PARAM*>(
          ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBKDF2PARAM), p2->keyfunc->parameter)));
      iter = kdf ? ASN1_INTEGER_get(kdf->iter) : -1;
    }
  } else {
    PbePtr pbe(static_cast<PBEPARAM*>(
        ASN1_TYPE_unpack_sequence(ASN1_ITEM_rptr(PBEPARAM), alg->parameter)));
    iter = pbe ? ASN1_INTEGER_get(pbe->iter) : -1;
  }
  return iter;
}

namespace {

Bytes LocalKeyId(const PKCS12_SAFEBAG* bag) {
  const ASN1_TYPE* t = PKCS12_SAFEBAG_get0_attr(bag, NID_localKeyID);
  if (!t || t->type != V_ASN1_OCTET_STRING) return {};
  const ASN1_OCTET_STRING* s = t->value.octet_string;
  return Bytes(s->data, s->data + s->length);
}

struct FileCert {
  Bytes Der;
  Bytes KeyId;
  bool HasFriendlyName = false;
  std::u16string FriendlyName;
  SharedKey Key;
};

struct FileKey {
  Bytes KeyId;
  SharedKey Key;
};

class PfxReader {
 public:
  PfxReader(const char* pass, bool macVerified)
      : FPass(pass),
        FPassLen(pass ? static_cast<int>(std::strlen(pass)) : 0),
        FMacVerified(macVerified) {}

  // 0 or an error code.
  DWORD ReadSafes(const PKCS12* p12) {
    P7StackPtr safes(PKCS12_unpack_authsafes(p12));
    if (!safes) return CRYPT_E_BAD_ENCODE;
    for (int i = 0; i < sk_PKCS7_num(safes.get()); ++i) {
      PKCS7* p7 = sk_PKCS7_value(safes.get(), i);
      BagStackPtr bags;
      const int nid = OBJ_obj2nid(p7->type);
      if (nid == NID_pkcs7_data) {
        bags.reset(PKCS12_unpack_p7data(p7));
        if (!bags) return CRYPT_E_BAD_ENCODE;
      } else if (nid == NID_pkcs7_encrypted) {
        if (!p7->d.encrypted || !p7->d.encrypted->enc_data || !p7->d.encrypted->enc_data->enc_data)
          return CRYPT_E_BAD_ENCODE;
        const PKCS7_ENC_CONTENT* ec = p7->d.encrypted->enc_data;
        if (DWORD err = Charge(ec->algorithm)) return err;
        bags.reset(static_cast<STACK_OF(PKCS12_SAFEBAG)*>(
            PKCS12_item_decrypt_d2i_ex(ec->algorithm, ASN1_ITEM_rptr(PKCS12_SAFEBAGS), FPass,
                                       FPassLen, ec->enc_data, 1, LibCtx(), nullptr)));
        if (!bags) return DecryptFailure();
      } else {
        continue;  // enveloped (public-key protected) contents are not supported
      }
      if (DWORD err = ReadBags(bags.get(), 0)) return err;
    }
    return 0;
  }

  std::vector<FileCert> Certs;
  std::vector<FileKey> Keys;

 private:
  DWORD DecryptFailure() const {
    return FMacVerified ? CRYPT_E_BAD_ENCODE : ERROR_INVALID_PASSWORD;
  }

  DWORD Charge(const X509_ALGOR* alg) {
    const long iter = PbeIterations(alg);
    if (iter < 0 || iter > kMaxIterations) return CRYPT_E_BAD_ENCODE;
    FTotalIterations += iter;
    return FTotalIterations > kMaxTotalIterations ? CRYPT_E_BAD_ENCODE : 0;
  }

  DWORD ReadBags(const STACK_OF(PKCS12_SAFEBAG) * bags, int depth) {
    if (depth > kMaxNesting) return CRYPT_E_BAD_ENCODE;
    for (int i = 0; i < sk_PKCS12_SAFEBAG_num(bags); ++i) {
      const PKCS12_SAFEBAG* bag = sk_PKCS12_SAFEBAG_value(bags, i);
      switch (PKCS12_SAFEBAG_get_nid(bag)) {
        case NID_keyBag: {
          EVP_PKEY* key = EVP_PKCS82PKEY_ex(PKCS12_SAFEBAG_get0_p8inf(bag), LibCtx(), nullptr);
          if (!key) return CRYPT_E_BAD_ENCODE;
          Keys.push_back({LocalKeyId(bag), ShareKey(key)});
          break;
        }
        case NID_pkcs8ShroudedKeyBag: {
          const X509_ALGOR* alg = nullptr;
          X509_SIG_get0(PKCS12_SAFEBAG_get0_pkcs8(bag), &alg, nullptr);
          if (!alg) return CRYPT_E_BAD_ENCODE;
          if (DWORD err = Charge(alg)) return err;
          P8Ptr p8(PKCS12_decrypt_skey_ex(bag, FPass, FPassLen, LibCtx(), nullptr));
          if (!p8) return DecryptFailure();
          EVP_PKEY* key = EVP_PKCS82PKEY_ex(p8.get(), LibCtx(), nullptr);
          if (!key) return CRYPT_E_BAD_ENCODE;
          Keys.push_back({LocalKeyId(bag), ShareKey(key)});
          break;
        }
        case NID_certBag: {
          if (PKCS12_SAFEBAG_get_bag_nid(bag) != NID_x509Certificate) break;
          X509Ptr x(PKCS12_SAFEBAG_get1_cert(bag));
          if (!x) return CRYPT_E_BAD_ENCODE;
          FileCert c;
          unsigned char* der = nullptr;
          const int len = i2d_X509(x.get(), &der);
          if (len <= 0) return CRYPT_E_BAD_ENCODE;
          c.Der.assign(der, der + len);
          OPENSSL_free(der);
          c.KeyId = LocalKeyId(bag);
          if (char* name = PKCS12_get_friendlyname(const_cast<PKCS12_SAFEBAG*>(bag))) {
            c.HasFriendlyName = true;
            c.FriendlyName = Utf8ToUtf16(name);
            OPENSSL_free(name);
          }
          Certs.push_back(std::move(c));
          break;
        }
        case NID_safeContentsBag:
          if (DWORD err = ReadBags(PKCS12_SAFEBAG_get0_safes(bag), depth + 1)) return err;
          break;
        default:
          break;  // CRL and secret bags carry nothing a certificate store holds
      }
    }
    return 0;
  }

  const char* FPass;
  int FPassLen;
  bool FMacVerified;
  long FTotalIterations = 0;
};

// Links each key to its certificate: by local key identifier, else by matching public key.
void MatchKeys(PfxReader& r) {
  for (auto& k : r.Keys) {
    FileCert* match = nullptr;
    if (!k.KeyId.empty()) {
      for (auto& c : r.Certs) {
        if (!c.Key && c.KeyId == k.KeyId) {
          match = &c;
          break;
        }
      }
    }
    for (size_t i = 0; !match && i < r.Certs.size(); ++i) {
      auto& c = r.Certs[i];
      if (c.Key) continue;
      const unsigned char* q = c.Der.data();
      X509Ptr x(d2i_X509(nullptr, &q, static_cast<long>(c.Der.size())));
      if (x && EVP_PKEY_eq(X509_get0_pubkey(x.get()), k.Key.get()) == 1) match = &c;
    }
    if (match) match->Key = k.Key;
  }
}

std::shared_ptr<KeyContainer> NewImportContainer() {
  for (;;) {
    uint8_t id[16];
    if (RAND_bytes_ex(LibCtx(), id, sizeof id, 0) != 1) return nullptr;
    if (auto c = CreateKeyContainer("kx-pfx-" + HexUpper(id, sizeof id))) return c;
  }
}

}  // namespace

bool LinkPrivateKey(CertContext& Context, const SharedKey& Key, DWORD ImportFlags) {
  Context.KeyLink = NewImportContainer();
  if (!Context.KeyLink) return false;
  // EC keys only sign: they take the signature slot. RSA keys (and any other kind) stay
  // exchange keys, which sign as well.
  const DWORD spec = IsEcKey(Key.get()) ? AT_SIGNATURE : AT_KEYEXCHANGE;
  Context.KeyLink->Keys[spec] = Key;
  Context.KeyLink->Exportable = (ImportFlags & CRYPT_EXPORTABLE) != 0;
  Context.KeySpec = spec;
  return true;
}

}  // namespace kx::capi

namespace kx::capi {

extern "C" {

KXCAPI_API HCERTSTORE PFXImportCertStore(CRYPT_DATA_BLOB* pPFX, LPCWSTR szPassword, DWORD dwFlags) {
  if (!pPFX || (pPFX->cbData && !pPFX->pbData) || pPFX->cbData > 0x7FFFFFFF) {
    SetError(E_INVALIDARG);
    return nullptr;
  }
  const unsigned char* q = pPFX->pbData;
  P12Ptr p12(pPFX->cbData ? d2i_PKCS12(nullptr, &q, static_cast<long>(pPFX->cbData)) : nullptr);
  if (!p12) {
    SetError(CRYPT_E_BAD_ENCODE);
    return nullptr;
  }
  // A null password and an empty one differ: PKCS #12 turns "" into a BMP string with its
  // terminator, and no password into no bytes at all.
  std::string pass;
  if (szPassword) pass = Utf16ToUtf8(std::u16string_view(szPassword, WStrLen(szPassword)));
  const char* passPtr = szPassword ? pass.c_str() : nullptr;

  bool macVerified = false;
  if (PKCS12_mac_present(p12.get())) {
    const ASN1_INTEGER* iter = nullptr;
    PKCS12_get0_mac(nullptr, nullptr, nullptr, &iter, p12.get());
    const long n = iter ? ASN1_INTEGER_get(iter) : 1;
    if (n < 0 || n > kMaxIterations) {
      SetError(CRYPT_E_BAD_ENCODE);
      return nullptr;
    }
    if (PKCS12_verify_mac(p12.get(), passPtr, passPtr ? static_cast<int>(pass.size()) : 0) != 1) {
      OPENSSL_cleanse(pass.data(), pass.size());
      SetError(ERROR_INVALID_PASSWORD);
      return nullptr;
    }
    macVerified = true;
  }
  PfxReader reader(passPtr, macVerified);
  const DWORD err = reader.ReadSafes(p12.get());
  OPENSSL_cleanse(pass.data(), pass.size());
  if (err) {
    SetError(err);
    return nullptr;
  }
  MatchKeys(reader);

  // The certificates with a private key come first, then the others in file order.
  std::vector<std::unique_ptr<CertContext>> contexts;
  for (int withKey = 1; withKey >= 0; --withKey) {
    for (auto& fc : reader.Certs) {
      if (static_cast<bool>(fc.Key) != static_cast<bool>(withKey)) continue;
      DWORD decodeErr = 0;
      auto ctx = DecodeCertificate(fc.Der.data(), fc.Der.size(), decodeErr);
      if (!ctx) {
        SetError(CRYPT_E_BAD_ENCODE);
        return nullptr;
      }
      ctx->HasFriendlyName = fc.HasFriendlyName;
      ctx->FriendlyName = fc.FriendlyName;
      if (fc.Key && !LinkPrivateKey(*ctx, fc.Key, dwFlags)) {
        SetError(NTE_FAIL);
        return nullptr;
      }
      contexts.push_back(std::move(ctx));
    }
  }
  SetError(ERROR_SUCCESS);
  return PublishStore(std::move(contexts));
}

}  // extern "C"

}  // namespace kx::capi
