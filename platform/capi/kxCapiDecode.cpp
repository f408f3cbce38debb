// Decoding of certificate structures into caller buffers (names, alternative names, octet
// strings, enhanced key usage), extension lookup, public key length and OID information.
#include <kxsoap/platform/capi/kxCapiCert.h>
#include <kxsoap/platform/capi/kxCapiDer.h>

#include <openssl/objects.h>

#include <algorithm>
#include <cstring>
#include <map>

namespace kx::capi {

namespace {

enum class DecodeKind { None, Name, AltName, OctetString, EnhancedKeyUsage };

DecodeKind KindOf(LPCSTR structType) {
  const auto id = reinterpret_cast<uintptr_t>(structType);
  if (id <= 0xFFFF) {
    switch (id) {
      case 7:
        return DecodeKind::Name;
      case 12:
        return DecodeKind::AltName;
      case 25:
        return DecodeKind::OctetString;
      case 36:
        return DecodeKind::EnhancedKeyUsage;
      default:
        return DecodeKind::None;
    }
  }
  const std::string oid = structType;
  if (oid == "2.5.29.17" || oid == "2.5.29.18" || oid == "2.5.29.7" || oid == "2.5.29.8")
    return DecodeKind::AltName;
  if (oid == szOID_SUBJECT_KEY_IDENTIFIER) return DecodeKind::OctetString;
  if (oid == szOID_ENHANCED_KEY_USAGE) return DecodeKind::EnhancedKeyUsage;
  return DecodeKind::None;
}

// Value type and caller bytes of a name attribute: wide forms for UTF8String and BMPString,
// 32-bit units for UniversalString, the content for 8-bit strings, the DER for anything else.
void NameValue(const NameAttribute& a, DWORD& type, Bytes& out) {
  auto wide = [&out](const std::u16string& s) {
    out.resize(s.size() * 2);
    if (!s.empty()) std::memcpy(out.data(), s.data(), out.size());
  };
  switch (a.Tag) {
    case tag::NumericString:
      type = CERT_RDN_NUMERIC_STRING;
      out = a.Value;
      return;
    case tag::PrintableString:
      type = CERT_RDN_PRINTABLE_STRING;
      out = a.Value;
      return;
    case tag::TeletexString:
      type = CERT_RDN_TELETEX_STRING;
      out = a.Value;
      return;
    case tag::VideotexString:
      type = CERT_RDN_VIDEOTEX_STRING;
      out = a.Value;
      return;
    case tag::Ia5String:
      type = CERT_RDN_IA5_STRING;
      out = a.Value;
      return;
    case tag::GraphicString:
      type = CERT_RDN_GRAPHIC_STRING;
      out = a.Value;
      return;
    case tag::VisibleString:
      type = CERT_RDN_VISIBLE_STRING;
      out = a.Value;
      return;
    case tag::GeneralString:
      type = CERT_RDN_GENERAL_STRING;
      out = a.Value;
      return;
    case tag::OctetString:
      type = CERT_RDN_OCTET_STRING;
      out = a.Value;
      return;
    case tag::Utf8String:
      type = CERT_RDN_UTF8_STRING;
      wide(NameValueText(a));
      return;
    case tag::BmpString:
      type = CERT_RDN_BMP_STRING;
      wide(NameValueText(a));
      return;
    case tag::UniversalString: {
      type = CERT_RDN_UNIVERSAL_STRING;
      out.clear();
      for (size_t i = 0; i + 3 < a.Value.size(); i += 4) {
        const uint32_t cp = (uint32_t{a.Value[i]} << 24) | (uint32_t{a.Value[i + 1]} << 16) |
                            (uint32_t{a.Value[i + 2]} << 8) | a.Value[i + 3];
        const auto* b = reinterpret_cast<const uint8_t*>(&cp);
        out.insert(out.end(), b, b + 4);
      }
      return;
    }
    default:
      type = CERT_RDN_ENCODED_BLOB;
      out = a.Raw;
      return;
  }
}

bool BuildName(const uint8_t* p, size_t n, BlobBuilder& b) {
  ParsedName name;
  if (!ParseName(p, n, name)) return false;
  const size_t info = b.Alloc(sizeof(CERT_NAME_INFO));
  b.Put(info, CERT_NAME_INFO{static_cast<DWORD>(name.size()), nullptr});
  if (name.empty()) return true;
  const size_t rdns = b.Alloc(name.size() * sizeof(CERT_RDN));
  b.Link(info + offsetof(CERT_NAME_INFO, rgRDN), rdns);
  for (size_t i = 0; i < name.size(); ++i) {
    const size_t rdn = rdns + i * sizeof(CERT_RDN);
    b.Put(rdn, CERT_RDN{static_cast<DWORD>(name[i].size()), nullptr});
    if (name[i].empty()) continue;
    const size_t attrs = b.Alloc(name[i].size() * sizeof(CERT_RDN_ATTR));
    b.Link(rdn + offsetof(CERT_RDN, rgRDNAttr), attrs);
    for (size_t j = 0; j < name[i].size(); ++j) {
      const size_t attr = attrs + j * sizeof(CERT_RDN_ATTR);
      DWORD type = 0;
      Bytes value;
      NameValue(name[i][j], type, value);
      CERT_RDN_ATTR v{};
      v.dwValueType = type;
      v.Value.cbData = static_cast<DWORD>(value.size());
      b.Put(attr, v);
      b.Link(attr + offsetof(CERT_RDN_ATTR, pszObjId), b.AddString(name[i][j].Oid));
      value.insert(value.end(), {0, 0, 0, 0});  // terminator, not counted
      b.Link(attr + offsetof(CERT_RDN_ATTR, Value) + offsetof(CRYPT_DATA_BLOB, pbData),
             b.AddBytes(value.data(), value.size(), 4));
    }
  }
  return true;
}

bool BuildAltName(const uint8_t* p, size_t n, BlobBuilder& b) {
  DerReader top(p, n);
  DerItem seq;
  if (!top.Next(seq) || seq.Tag != tag::Sequence || !top.AtEnd()) return false;
  std::vector<DerItem> names;
  for (DerReader r(seq); !r.AtEnd();) {
    DerItem item;
    if (!r.Next(item)) return false;
    names.push_back(item);
  }
  const size_t info = b.Alloc(sizeof(CERT_ALT_NAME_INFO));
  b.Put(info, CERT_ALT_NAME_INFO{static_cast<DWORD>(names.size()), nullptr});
  if (names.empty()) return true;
  const size_t entries = b.Alloc(names.size() * sizeof(CERT_ALT_NAME_ENTRY));
  b.Link(info + offsetof(CERT_ALT_NAME_INFO, rgAltEntry), entries);
  for (size_t i = 0; i < names.size(); ++i) {
    const DerItem& g = names[i];
    const size_t entry = entries + i * sizeof(CERT_ALT_NAME_ENTRY);
    const size_t u = entry + offsetof(CERT_ALT_NAME_ENTRY, u);
    const DWORD choice = (g.Tag & 0x1F) + 1;
    CERT_ALT_NAME_ENTRY v{};
    v.dwAltNameChoice = choice;
    auto text = [&] { return b.AddWString(Latin1ToUtf16(g.Data, g.Len)); };
    switch (g.Tag) {
      case 0xA0: {  // otherName: type-id and [0] EXPLICIT value
        DerReader r(g);
        DerItem oid, value;
        if (!r.Next(oid) || oid.Tag != tag::Oid || !r.Next(value) || value.Tag != 0xA0)
          return false;
        const std::string oidText = OidToText(oid.Data, oid.Len);
        if (oidText.empty()) return false;
        b.Put(entry, v);
        const size_t other = b.Alloc(sizeof(CERT_OTHER_NAME));
        CERT_OTHER_NAME o{};
        o.Value.cbData = static_cast<DWORD>(value.Len);
        b.Put(other, o);
        b.Link(other + offsetof(CERT_OTHER_NAME, pszObjId), b.AddString(oidText));
        b.Link(other + offsetof(CERT_OTHER_NAME, Value) + offsetof(CRYPT_DATA_BLOB, pbData),
               b.AddBytes(value.Data, value.Len));
        b.Link(u, other);
        continue;
      }
      case 0x81:
      case 0x82:
      case 0x86:  // rfc822Name, dNSName, URI
        b.Put(entry, v);
        b.Link(u, text());
        continue;
      case 0xA4:    // directoryName: [4] EXPLICIT Name
      case 0x87: {  // iPAddress
        const uint8_t* data = g.Data;
        size_t len = g.Len;
        if (g.Tag == 0xA4) {
          DerReader r(g);
          DerItem inner;
          if (!r.Next(inner) || inner.Tag != tag::Sequence) return false;
          data = inner.Raw;
          len = inner.RawLen;
        }
        v.u.IPAddress.cbData = static_cast<DWORD>(len);
        b.Put(entry, v);
        b.Link(u + offsetof(CRYPT_DATA_BLOB, pbData), b.AddBytes(data, len));
        continue;
      }
      case 0x88: {  // registeredID
        const std::string oidText = OidToText(g.Data, g.Len);
        if (oidText.empty()) return false;
        b.Put(entry, v);
        b.Link(u, b.AddString(oidText));
        continue;
      }
      case 0xA3:
      case 0xA5:  // x400Address, ediPartyName: no member
        b.Put(entry, v);
        continue;
      default:
        return false;
    }
  }
  return true;
}

bool BuildOctetString(const uint8_t* p, size_t n, BlobBuilder& b) {
  DerReader top(p, n);
  DerItem os;
  if (!top.Next(os) || os.Tag != tag::OctetString || !top.AtEnd()) return false;
  const size_t blob = b.Alloc(sizeof(CRYPT_DATA_BLOB));
  b.Put(blob, CRYPT_DATA_BLOB{static_cast<DWORD>(os.Len), nullptr});
  b.Link(blob + offsetof(CRYPT_DATA_BLOB, pbData), b.AddBytes(os.Data, os.Len));
  return true;
}

bool BuildUsage(const std::vector<std::string>& oids, BlobBuilder& b) {
  const size_t usage = b.Alloc(sizeof(CERT_ENHKEY_USAGE));
  b.Put(usage, CERT_ENHKEY_USAGE{static_cast<DWORD>(oids.size()), nullptr});
  if (oids.empty()) return true;
  const size_t list = b.Alloc(oids.size() * sizeof(LPSTR));
  b.Link(usage + offsetof(CERT_ENHKEY_USAGE, rgpszUsageIdentifier), list);
  for (size_t i = 0; i < oids.size(); ++i) b.Link(list + i * sizeof(LPSTR), b.AddString(oids[i]));
  return true;
}

bool ParseUsage(const uint8_t* p, size_t n, std::vector<std::string>& oids) {
  DerReader top(p, n);
  DerItem seq;
  if (!top.Next(seq) || seq.Tag != tag::Sequence || !top.AtEnd()) return false;
  for (DerReader r(seq); !r.AtEnd();) {
    DerItem oid;
    if (!r.Next(oid) || oid.Tag != tag::Oid) return false;
    oids.push_back(OidToText(oid.Data, oid.Len));
    if (oids.back().empty()) return false;
  }
  return true;
}

// ---- OID information ----
struct OidEntry {
  const char* Oid;
  const char16_t* Name;
  DWORD Group;
  ALG_ID Algid;
};
constexpr OidEntry kOidNames[] = {
    {"1.2.840.113549.1.1.1", u"RSA", CRYPT_PUBKEY_ALG_OID_GROUP_ID, CALG_RSA_KEYX},
    {"1.2.840.113549.1.1.4", u"md5RSA", CRYPT_SIGN_ALG_OID_GROUP_ID, CALG_MD5},
    {"1.2.840.113549.1.1.5", u"sha1RSA", CRYPT_SIGN_ALG_OID_GROUP_ID, CALG_SHA1},
    {"1.2.840.113549.1.1.10", u"RSASSA-PSS", CRYPT_SIGN_ALG_OID_GROUP_ID, 0},
    {"1.2.840.113549.1.1.11", u"sha256RSA", CRYPT_SIGN_ALG_OID_GROUP_ID, CALG_SHA_256},
    {"1.2.840.113549.1.1.12", u"sha384RSA", CRYPT_SIGN_ALG_OID_GROUP_ID, CALG_SHA_384},
    {"1.2.840.113549.1.1.13", u"sha512RSA", CRYPT_SIGN_ALG_OID_GROUP_ID, CALG_SHA_512},
    {"1.2.840.10045.2.1", u"ECC", CRYPT_PUBKEY_ALG_OID_GROUP_ID, 0},
    {"1.2.840.10045.4.3.2", u"sha256ECDSA", CRYPT_SIGN_ALG_OID_GROUP_ID, CALG_SHA_256},
    {"1.2.840.10045.4.3.3", u"sha384ECDSA", CRYPT_SIGN_ALG_OID_GROUP_ID, CALG_SHA_384},
    {"1.2.840.10040.4.1", u"DSA", CRYPT_PUBKEY_ALG_OID_GROUP_ID, 0},
    {"1.2.840.113549.2.2", u"md2", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_MD2},
    {"1.2.840.113549.2.5", u"md5", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_MD5},
    {"1.3.14.3.2.26", u"sha1", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_SHA1},
    {"2.16.840.1.101.3.4.2.1", u"sha256", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_SHA_256},
    {"2.16.840.1.101.3.4.2.2", u"sha384", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_SHA_384},
    {"2.16.840.1.101.3.4.2.3", u"sha512", CRYPT_HASH_ALG_OID_GROUP_ID, CALG_SHA_512},
};

struct OidInfoEntry {
  CRYPT_OID_INFO Info{};
  std::string Oid;
  std::u16string Name;
};

// Entries are made once per OID and kept for the life of the process, so callers may hold them.
PCCRYPT_OID_INFO CachedInfo(const std::string& oid, const std::u16string& name, DWORD group,
                            ALG_ID algid) {
  static std::mutex mutex;
  static auto* cache = new std::map<std::string, std::unique_ptr<OidInfoEntry>>;
  std::lock_guard lock(mutex);
  auto& slot = (*cache)[oid];
  if (!slot) {
    slot = std::make_unique<OidInfoEntry>();
    slot->Oid = oid;
    slot->Name = name;
    slot->Info.cbSize = sizeof(CRYPT_OID_INFO);
    slot->Info.pszOID = slot->Oid.c_str();
    slot->Info.pwszName = slot->Name.c_str();
    slot->Info.dwGroupId = group;
    slot->Info.u.Algid = algid;
  }
  return &slot->Info;
}

PCCRYPT_OID_INFO FromTable(const OidEntry& e) {
  return CachedInfo(e.Oid, e.Name, e.Group, e.Algid);
}

}  // namespace

}  // namespace kx::capi

namespace kx::capi {

extern "C" {

KXCAPI_API PCERT_EXTENSION CertFindExtension(LPCSTR pszObjId, DWORD cExtensions,
                                             CERT_EXTENSION rgExtensions[]) {
  if (!pszObjId || (cExtensions && !rgExtensions)) {
    SetError(E_INVALIDARG);
    return nullptr;
  }
  for (DWORD i = 0; i < cExtensions; ++i) {
    if (rgExtensions[i].pszObjId && std::strcmp(rgExtensions[i].pszObjId, pszObjId) == 0)
      return &rgExtensions[i];
  }
  SetError(CRYPT_E_NOT_FOUND);
  return nullptr;
}

KXCAPI_API BOOL CryptDecodeObject(DWORD dwCertEncodingType, LPCSTR lpszStructType,
                                  const BYTE* pbEncoded, DWORD cbEncoded, DWORD /*dwFlags*/,
                                  void* pvStructInfo, DWORD* pcbStructInfo) {
  if (!(dwCertEncodingType & X509_ASN_ENCODING) || !lpszStructType) return Fail(E_INVALIDARG);
  if (!pcbStructInfo || (cbEncoded && !pbEncoded)) return Fail(ERROR_INVALID_PARAMETER);
  BlobBuilder b;
  bool ok = false;
  switch (KindOf(lpszStructType)) {
    case DecodeKind::Name:
      ok = BuildName(pbEncoded, cbEncoded, b);
      break;
    case DecodeKind::AltName:
      ok = BuildAltName(pbEncoded, cbEncoded, b);
      break;
    case DecodeKind::OctetString:
      ok = BuildOctetString(pbEncoded, cbEncoded, b);
      break;
    case DecodeKind::EnhancedKeyUsage: {
      std::vector<std::string> oids;
      ok = ParseUsage(pbEncoded, cbEncoded, oids) && BuildUsage(oids, b);
      break;
    }
    case DecodeKind::None:
      return Fail(E_INVALIDARG);
  }
  if (!ok) return Fail(CRYPT_E_ASN1_BADTAG);
  return b.Emit(pvStructInfo, pcbStructInfo);
}

KXCAPI_API BOOL CertGetEnhancedKeyUsage(PCCERT_CONTEXT pCertContext, DWORD dwFlags,
                                        PCERT_ENHKEY_USAGE pUsage, DWORD* pcbUsage) {
  CertContext* c = FindContext(pCertContext);
  if (!c) return Fail(E_INVALIDARG);
  if (!pcbUsage) return Fail(ERROR_INVALID_PARAMETER);
  std::vector<std::string> oids;
  bool found = false;
  if (!(dwFlags & CERT_FIND_PROP_ONLY_ENHKEY_USAGE_FLAG)) {
    for (size_t i = 0; i < c->ExtOids.size(); ++i) {
      if (c->ExtOids[i] != szOID_ENHANCED_KEY_USAGE) continue;
      if (!ParseUsage(c->ExtValues[i].data(), c->ExtValues[i].size(), oids))
        return Fail(CRYPT_E_ASN1_BADTAG);
      found = true;
    }
  }
  BlobBuilder b;
  BuildUsage(oids, b);
  if (!b.Emit(pUsage, pcbUsage)) return FALSE;
  // No usage extension: valid for every usage, which the last error tells apart from none.
  SetError(found ? ERROR_SUCCESS : CRYPT_E_NOT_FOUND);
  return TRUE;
}

KXCAPI_API BOOL CertGetIntendedKeyUsage(DWORD dwCertEncodingType, CERT_INFO* pCertInfo,
                                        BYTE* pbKeyUsage, DWORD cbKeyUsage) {
  if (!(dwCertEncodingType & X509_ASN_ENCODING) || !pCertInfo || (cbKeyUsage && !pbKeyUsage))
    return Fail(E_INVALIDARG);
  if (cbKeyUsage) std::memset(pbKeyUsage, 0, cbKeyUsage);
  for (DWORD i = 0; i < pCertInfo->cExtension; ++i) {
    const CERT_EXTENSION& ext = pCertInfo->rgExtension[i];
    if (!ext.pszObjId || std::strcmp(ext.pszObjId, "2.5.29.15") != 0) continue;
    // KeyUsage ::= BIT STRING: the unused-bits count, then the bits, first bit most significant.
    DerReader r(ext.Value.pbData, ext.Value.cbData);
    DerItem bits;
    if (!r.Next(bits) || bits.Tag != tag::BitString || bits.Len < 1 || bits.Data[0] > 7)
      return Fail(CRYPT_E_ASN1_BADTAG);
    const size_t n = std::min<size_t>(bits.Len - 1, cbKeyUsage);
    if (n) std::memcpy(pbKeyUsage, bits.Data + 1, n);
    SetError(ERROR_SUCCESS);
    return TRUE;
  }
  SetError(ERROR_SUCCESS);  // no extension: every usage is allowed
  return FALSE;
}

KXCAPI_API DWORD CertGetPublicKeyLength(DWORD dwCertEncodingType,
                                        PCERT_PUBLIC_KEY_INFO pPublicKey) {
  if (!(dwCertEncodingType & X509_ASN_ENCODING)) {
    SetError(E_INVALIDARG);
    return 0;
  }
  SharedKey key = PublicKeyOf(pPublicKey);
  if (!key) {
    SetError(CRYPT_E_ASN1_BADTAG);
    return 0;
  }
  const int bits = EVP_PKEY_get_bits(key.get());
  return bits > 0 ? static_cast<DWORD>(bits) : 0;
}

KXCAPI_API PCCRYPT_OID_INFO CryptFindOIDInfo(DWORD dwKeyType, void* pvKey, DWORD dwGroupId) {
  if (!pvKey) return nullptr;
  auto groupMatches = [dwGroupId](DWORD g) { return dwGroupId == 0 || dwGroupId == g; };
  switch (dwKeyType) {
    case CRYPT_OID_INFO_OID_KEY: {
      const std::string oid = static_cast<const char*>(pvKey);
      for (const auto& e : kOidNames) {
        if (oid == e.Oid) return groupMatches(e.Group) ? FromTable(e) : nullptr;
      }
      if (dwGroupId != 0) return nullptr;
      // Any other OID OpenSSL knows: its long name. Only dotted OIDs are accepted as keys.
      if (OidFromText(oid).empty()) return nullptr;
      const int nid = OBJ_txt2nid(oid.c_str());
      const char* ln = nid == NID_undef ? nullptr : OBJ_nid2ln(nid);
      if (!ln) return nullptr;
      return CachedInfo(oid, Utf8ToUtf16(ln), 0, 0);
    }
    case CRYPT_OID_INFO_NAME_KEY: {
      const std::u16string name = static_cast<LPCWSTR>(pvKey);
      for (const auto& e : kOidNames) {
        if (name == e.Name && groupMatches(e.Group)) return FromTable(e);
      }
      return nullptr;
    }
    case CRYPT_OID_INFO_ALGID_KEY: {
      const ALG_ID algid = *static_cast<const ALG_ID*>(pvKey);
      for (const auto& e : kOidNames) {
        if (algid != 0 && e.Algid == algid && groupMatches(e.Group)) return FromTable(e);
      }
      return nullptr;
    }
    default:
      return nullptr;
  }
}

}  // extern "C"

}  // namespace kx::capi
