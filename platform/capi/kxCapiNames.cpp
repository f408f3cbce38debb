// Certificate names as text: X.500 name strings (CertNameToStrW) and the display, e-mail, DNS,
// URL and UPN names of a certificate (CertGetNameStringW).
#include <kxsoap/platform/capi/kxCapiCert.h>
#include <kxsoap/platform/capi/kxCapiDer.h>

#include <algorithm>
#include <cstring>

namespace kx::capi {

namespace {

struct X500Key {
  const char* Oid;
  const char16_t* Key;
};
// Keys of the X.500 string form; other attributes are written as "OID." and the dotted OID.
constexpr X500Key kX500Keys[] = {
    {"2.5.4.3", u"CN"},
    {"2.5.4.4", u"SN"},
    {"2.5.4.5", u"SERIALNUMBER"},
    {"2.5.4.6", u"C"},
    {"2.5.4.7", u"L"},
    {"2.5.4.8", u"S"},
    {"2.5.4.9", u"STREET"},
    {"2.5.4.10", u"O"},
    {"2.5.4.11", u"OU"},
    {"2.5.4.12", u"T"},
    {"2.5.4.13", u"Description"},
    {"2.5.4.17", u"PostalCode"},
    {"2.5.4.18", u"POBox"},
    {"2.5.4.20", u"Phone"},
    {"2.5.4.24", u"X21Address"},
    {"2.5.4.42", u"G"},
    {"2.5.4.43", u"I"},
    {"2.5.4.46", u"dnQualifier"},
    {"1.2.840.113549.1.9.1", u"E"},
    {"1.2.840.113549.1.9.2", u"UnstructuredName"},
    {"1.2.840.113549.1.9.8", u"UnstructuredAddress"},
    {"0.9.2342.19200300.100.1.25", u"DC"},
};

constexpr const char* kOidOu = "2.5.4.11";
constexpr const char* kOidO = "2.5.4.10";
constexpr const char* kOidUpn = "1.3.6.1.4.1.311.20.2.3";

std::u16string Quote(const std::u16string& v, bool plusIsSpecial) {
  const std::u16string special = plusIsSpecial ? u",+=\"\r\n<>#;" : u",=\"\r\n<>#;";
  const bool needs = v.empty() || v.front() == u' ' || v.back() == u' ' ||
                     v.find_first_of(special) != std::u16string::npos;
  if (!needs) return v;
  std::u16string out = u"\"";
  for (char16_t c : v) {
    out.push_back(c);
    if (c == u'"') out.push_back(c);
  }
  out.push_back(u'"');
  return out;
}

std::u16string NameToString(const ParsedName& name, DWORD strType) {
  const DWORD type = strType & 0xFFFF;
  const std::u16string sep = (strType & CERT_NAME_STR_SEMICOLON_FLAG) ? u"; "
                             : (strType & CERT_NAME_STR_CRLF_FLAG)    ? u"\r\n"
                                                                      : u", ";
  const bool noPlus = strType & CERT_NAME_STR_NO_PLUS_FLAG;
  const bool quote = !(strType & CERT_NAME_STR_NO_QUOTING_FLAG);
  std::vector<const std::vector<NameAttribute>*> rdns;
  for (const auto& rdn : name) rdns.push_back(&rdn);
  if (strType & CERT_NAME_STR_REVERSE_FLAG) std::reverse(rdns.begin(), rdns.end());

  std::u16string out;
  bool firstRdn = true;
  for (const auto* rdn : rdns) {
    bool firstAttr = true;
    for (const auto& a : *rdn) {
      if (!firstRdn || !firstAttr) out += (firstAttr || noPlus) ? sep : u" + ";
      firstAttr = false;
      if (type == CERT_OID_NAME_STR) {
        out += Utf8ToUtf16(a.Oid) + u"=";
      } else if (type == CERT_X500_NAME_STR) {
        const X500Key* key = nullptr;
        for (const auto& k : kX500Keys) {
          if (a.Oid == k.Oid) key = &k;
        }
        out += key ? std::u16string(key->Key) : u"OID." + Utf8ToUtf16(a.Oid);
        out += u"=";
      }
      const std::u16string value = NameValueText(a);
      out += quote ? Quote(value, !noPlus) : value;
    }
    if (!rdn->empty()) firstRdn = false;
  }
  return out;
}

DWORD ReturnText(const std::u16string& s, LPWSTR out, DWORD cch) {
  if (!out || cch == 0) return static_cast<DWORD>(s.size() + 1);
  const size_t n = std::min<size_t>(s.size(), cch - 1);
  std::memcpy(out, s.data(), n * sizeof(char16_t));
  out[n] = 0;
  return static_cast<DWORD>(n + 1);
}

const NameAttribute* FindAttribute(const ParsedName& name, const char* oid) {
  for (const auto& rdn : name) {
    for (const auto& a : rdn) {
      if (a.Oid == oid) return &a;
    }
  }
  return nullptr;
}

// One general name of an alternative-name extension: its context tag and content.
struct GeneralName {
  uint8_t Tag;
  DerItem Item;
};

std::vector<GeneralName> AltNames(const CertContext& c, bool issuer) {
  std::vector<GeneralName> out;
  const char* oids[] = {issuer ? "2.5.29.18" : "2.5.29.17", issuer ? "2.5.29.8" : "2.5.29.7"};
  for (const char* oid : oids) {
    for (size_t i = 0; i < c.ExtOids.size(); ++i) {
      if (c.ExtOids[i] != oid) continue;
      DerReader top(c.ExtValues[i].data(), c.ExtValues[i].size());
      DerItem seq;
      if (!top.Next(seq) || seq.Tag != tag::Sequence) continue;
      for (DerReader r(seq); !r.AtEnd();) {
        DerItem g;
        if (!r.Next(g)) break;
        out.push_back({g.Tag, g});
      }
    }
    if (!out.empty()) break;
  }
  return out;
}

std::u16string FirstAlt(const std::vector<GeneralName>& alts, uint8_t wanted) {
  for (const auto& g : alts) {
    if (g.Tag == wanted) return Latin1ToUtf16(g.Item.Data, g.Item.Len);
  }
  return {};
}

// CN, OU, O, then e-mail of a name; false when it has none of them.
bool DisplayFromName(const ParsedName& name, std::u16string& out) {
  for (const char* oid : {szOID_COMMON_NAME, kOidOu, kOidO, szOID_RSA_emailAddr}) {
    if (const NameAttribute* a = FindAttribute(name, oid)) {
      out = NameValueText(*a);
      return true;
    }
  }
  return false;
}

std::u16string SimpleDisplay(const ParsedName& name, const std::vector<GeneralName>& alts) {
  std::u16string out;
  if (DisplayFromName(name, out)) return out;
  for (const auto& g : alts) {  // a directory name of the alternative names
    if (g.Tag != 0xA4) continue;
    DerReader r(g.Item);
    DerItem inner;
    ParsedName dn;
    if (r.Next(inner) && ParseName(inner.Raw, inner.RawLen, dn) && DisplayFromName(dn, out))
      return out;
  }
  for (uint8_t t : {uint8_t{0x82}, uint8_t{0x81}}) {  // then DNS, then e-mail
    out = FirstAlt(alts, t);
    if (!out.empty()) return out;
  }
  return {};
}

std::u16string Upn(const std::vector<GeneralName>& alts) {
  for (const auto& g : alts) {
    if (g.Tag != 0xA0) continue;
    DerReader r(g.Item);
    DerItem oid, value, inner;
    if (!r.Next(oid) || oid.Tag != tag::Oid || OidToText(oid.Data, oid.Len) != kOidUpn) continue;
    if (!r.Next(value) || value.Tag != 0xA0) continue;
    DerReader v(value);
    if (v.Next(inner) && inner.Tag == tag::Utf8String)
      return Utf8ToUtf16(std::string_view(reinterpret_cast<const char*>(inner.Data), inner.Len));
  }
  return {};
}

}  // namespace

}  // namespace kx::capi

namespace kx::capi {

extern "C" {

KXCAPI_API DWORD CertNameToStrW(DWORD dwCertEncodingType, PCERT_NAME_BLOB pName, DWORD dwStrType,
                                LPWSTR psz, DWORD csz) {
  ParsedName name;
  if (!(dwCertEncodingType & X509_ASN_ENCODING) || !pName || (pName->cbData && !pName->pbData) ||
      !ParseName(pName->pbData, pName->cbData, name)) {
    SetError(CRYPT_E_ASN1_BADTAG);
    return ReturnText({}, psz, csz);
  }
  return ReturnText(NameToString(name, dwStrType), psz, csz);
}

KXCAPI_API DWORD CertGetNameStringW(PCCERT_CONTEXT pCertContext, DWORD dwType, DWORD dwFlags,
                                    void* pvTypePara, LPWSTR pszNameString, DWORD cchNameString) {
  CertContext* c = FindContext(pCertContext);
  if (!c) {
    SetError(E_INVALIDARG);
    return ReturnText({}, pszNameString, cchNameString);
  }
  const bool issuer = dwFlags & CERT_NAME_ISSUER_FLAG;
  const Bytes& der = issuer ? c->IssuerDer : c->SubjectDer;
  ParsedName name;
  ParseName(der.data(), der.size(), name);
  const auto alts = AltNames(*c, issuer);
  std::u16string out;
  switch (dwType) {
    case CERT_NAME_EMAIL_TYPE:
      if (const NameAttribute* a = FindAttribute(name, szOID_RSA_emailAddr))
        out = NameValueText(*a);
      if (out.empty()) out = FirstAlt(alts, 0x81);
      break;
    case CERT_NAME_RDN_TYPE:
      out = NameToString(
          name, pvTypePara ? *static_cast<const DWORD*>(pvTypePara) : CERT_SIMPLE_NAME_STR);
      break;
    case CERT_NAME_ATTR_TYPE:
      if (pvTypePara) {
        if (const NameAttribute* a = FindAttribute(name, static_cast<const char*>(pvTypePara)))
          out = NameValueText(*a);
      }
      break;
    case CERT_NAME_FRIENDLY_DISPLAY_TYPE:
      if (c->HasFriendlyName && !c->FriendlyName.empty() && !issuer) {
        out = c->FriendlyName;
        break;
      }
      out = SimpleDisplay(name, alts);
      break;
    case CERT_NAME_SIMPLE_DISPLAY_TYPE:
      out = SimpleDisplay(name, alts);
      break;
    case CERT_NAME_DNS_TYPE:
      out = FirstAlt(alts, 0x82);
      if (out.empty()) {
        if (const NameAttribute* a = FindAttribute(name, szOID_COMMON_NAME))
          out = NameValueText(*a);
      }
      break;
    case CERT_NAME_URL_TYPE:
      out = FirstAlt(alts, 0x86);
      break;
    case CERT_NAME_UPN_TYPE:
      out = Upn(alts);
      break;
    default:
      SetError(E_INVALIDARG);
      break;
  }
  return ReturnText(out, pszNameString, cchNameString);
}

}  // extern "C"

}  // namespace kx::capi
