// Certificate contexts, names, extensions and decoded structures, checked against what the
// openssl command prints for the same files.
#include "capi_test_util.h"

#include <cstring>
#include <ctime>

using namespace kx;
using namespace kx::capi;
using namespace kxtest;

namespace {

// CryptoAPI's X509_NAME decode type (the macro gives way to OpenSSL's type in these tests).
const LPCSTR kX509Name = reinterpret_cast<LPCSTR>(uintptr_t{7});

std::u16string NameToStr(const CERT_NAME_BLOB& name, DWORD type) {
  CERT_NAME_BLOB copy = name;
  const DWORD n = CertNameToStrW(X509_ASN_ENCODING, &copy, type, nullptr, 0);
  std::u16string s(n, u'\0');
  EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &copy, type, s.data(), n), n);
  s.pop_back();
  return s;
}

std::string NameString(PCCERT_CONTEXT c, DWORD type, DWORD flags = 0, void* para = nullptr) {
  const DWORD n = CertGetNameStringW(c, type, flags, para, nullptr, 0);
  std::u16string s(n, u'\0');
  EXPECT_EQ(CertGetNameStringW(c, type, flags, para, s.data(), n), n);
  s.pop_back();
  return Utf8(s);
}

template <class T>
std::vector<BYTE> Decode(LPCSTR type, const BYTE* p, DWORD n) {
  DWORD size = 0;
  EXPECT_TRUE(
      CryptDecodeObject(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, p, n, 0, nullptr, &size));
  std::vector<BYTE> buf(size);
  EXPECT_TRUE(
      CryptDecodeObject(X509_ASN_ENCODING | PKCS_7_ASN_ENCODING, type, p, n, 0, buf.data(), &size));
  return buf;
}

// OpenSSL's one-line subject ("/C=DE/ST=Berlin/...") in the X.500 string form.
std::string OpensslSubjectAsX500(const std::string& pem) {
  std::string line = OpensslX509(pem, "-subject -nameopt compat");
  line = line.substr(line.find('/') + 1);
  std::string out;
  size_t start = 0;
  while (start <= line.size()) {
    size_t end = line.find('/', start);
    if (end == std::string::npos) end = line.size();
    std::string part = line.substr(start, end - start);
    std::string key = part.substr(0, part.find('=')), value = part.substr(part.find('=') + 1);
    if (key == "ST") key = "S";
    if (key == "emailAddress") key = "E";
    if (value.find(',') != std::string::npos) value = "\"" + value + "\"";
    out += (out.empty() ? "" : ", ") + key + "=" + value;
    start = end + 1;
  }
  return out;
}

std::string Strip(std::string s, const std::string& prefix) {
  s = Trim(s);
  if (s.rfind(prefix, 0) == 0) s = s.substr(prefix.size());
  std::string out;
  for (char c : s) {
    if (c != ':' && c != ' ' && c != '\n') out += c;
  }
  return out;
}

struct CertCase {
  const char* Base;
  const char* Serial;
  const char* SimpleName;
  const char* IssuerName;
  const char* Email;
  DWORD KeyBits;
  const char* SignatureLabel;
  const char* Usage;  // joined EKU OIDs
};
constexpr CertCase kCerts[] = {
    {"rsa1024", "00A1B2", "Kx RSA 1024", "Kx RSA 1024", "rsa1024@example.com", 1024, "sha256RSA",
     "1.3.6.1.5.5.7.3.2,1.3.6.1.5.5.7.3.4"},
    {"rsa2048", "0100", "Kx RSA 2048", "Kx RSA 2048", "alice@example.com", 2048, "sha1RSA", ""},
    {"end", "03", "Kx End Entity", "Kx Intermediate CA", "", 2048, "sha256RSA", ""},
};

TEST(CapiCert, FieldsMatchOpenssl) {
  for (const auto& k : kCerts) {
    SCOPED_TRACE(k.Base);
    const std::string pem = std::string(k.Base) + ".pem";
    Cert c = CertFromFile(std::string(k.Base) + ".der");
    ASSERT_NE(c.c, nullptr);
    const CERT_INFO* info = c.c->pCertInfo;
    EXPECT_EQ(info->dwVersion, 2u);

    EXPECT_EQ(Thumbprint(c.c),
              Strip(OpensslX509(pem, "-fingerprint -sha1")
                        .substr(OpensslX509(pem, "-fingerprint -sha1").find('=') + 1),
                    ""));
    std::vector<BYTE> serial(info->SerialNumber.pbData,
                             info->SerialNumber.pbData + info->SerialNumber.cbData);
    std::reverse(serial.begin(), serial.end());
    EXPECT_EQ(Upper(Hex(serial)), k.Serial);
    // openssl prints the value without the DER sign byte.
    std::string ours = k.Serial;
    while (ours.size() > 1 && ours[0] == '0') ours.erase(0, 1);
    std::string theirs = Strip(OpensslX509(pem, "-serial"), "serial=");
    while (theirs.size() > 1 && theirs[0] == '0') theirs.erase(0, 1);
    EXPECT_EQ(ours, theirs);

    EXPECT_EQ(Utf8(NameToStr(info->Subject, CERT_X500_NAME_STR | CERT_NAME_STR_NO_PLUS_FLAG)),
              OpensslSubjectAsX500(pem));
    EXPECT_EQ(NameString(c.c, CERT_NAME_SIMPLE_DISPLAY_TYPE), k.SimpleName);
    EXPECT_EQ(NameString(c.c, CERT_NAME_SIMPLE_DISPLAY_TYPE, CERT_NAME_ISSUER_FLAG), k.IssuerName);
    EXPECT_EQ(NameString(c.c, CERT_NAME_EMAIL_TYPE), k.Email);

    EXPECT_EQ(CertGetPublicKeyLength(X509_ASN_ENCODING, &c.c->pCertInfo->SubjectPublicKeyInfo),
              k.KeyBits);
    EXPECT_NE(OpensslX509(pem, "-text").find("(" + std::to_string(k.KeyBits) + " bit)"),
              std::string::npos);
    std::string sigOid = info->SignatureAlgorithm.pszObjId;
    PCCRYPT_OID_INFO sigInfo = CryptFindOIDInfo(CRYPT_OID_INFO_OID_KEY, sigOid.data(), 0);
    ASSERT_NE(sigInfo, nullptr);
    EXPECT_EQ(Utf8(sigInfo->pwszName), k.SignatureLabel);
    EXPECT_STREQ(info->SubjectPublicKeyInfo.Algorithm.pszObjId, szOID_RSA_RSA);

    // Validity as openssl prints it.
    for (const auto& [field, ft] :
         {std::pair{"-startdate", info->NotBefore}, std::pair{"-enddate", info->NotAfter}}) {
      std::string text = OpensslX509(pem, field);
      struct tm tm {};
      ASSERT_NE(strptime(text.substr(text.find('=') + 1).c_str(), "%b %d %H:%M:%S %Y GMT", &tm),
                nullptr);
      const uint64_t v = (uint64_t{ft.dwHighDateTime} << 32) | ft.dwLowDateTime;
      EXPECT_EQ(static_cast<int64_t>(v / 10000000ULL) - 11644473600LL,
                static_cast<int64_t>(timegm(&tm)));
    }

    // Enhanced key usage: none gives no identifiers and CRYPT_E_NOT_FOUND as the last error.
    DWORD n = 0;
    ASSERT_TRUE(CertGetEnhancedKeyUsage(c.c, 0, nullptr, &n));
    std::vector<BYTE> buf(n);
    ASSERT_TRUE(
        CertGetEnhancedKeyUsage(c.c, 0, reinterpret_cast<PCERT_ENHKEY_USAGE>(buf.data()), &n));
    const auto* usage = reinterpret_cast<const CERT_ENHKEY_USAGE*>(buf.data());
    std::string joined;
    for (DWORD i = 0; i < usage->cUsageIdentifier; ++i)
      joined += (i ? "," : "") + std::string(usage->rgpszUsageIdentifier[i]);
    EXPECT_EQ(joined, k.Usage);
    if (usage->cUsageIdentifier == 0) {
      EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_NOT_FOUND);
    }
  }
}

TEST(CapiCert, SubjectKeyIdentifierAndAltNames) {
  Cert withSki = CertFromFile("rsa1024.der");
  PCERT_EXTENSION ext =
      CertFindExtension(szOID_SUBJECT_KEY_IDENTIFIER, withSki.c->pCertInfo->cExtension,
                        withSki.c->pCertInfo->rgExtension);
  ASSERT_NE(ext, nullptr);
  auto blob =
      Decode<CRYPT_DATA_BLOB>(szOID_SUBJECT_KEY_IDENTIFIER, ext->Value.pbData, ext->Value.cbData);
  const auto* ski = reinterpret_cast<const CRYPT_DATA_BLOB*>(blob.data());
  EXPECT_EQ(Upper(Hex(ski->pbData, ski->cbData)),
            Strip(OpensslX509("rsa1024.pem", "-ext subjectKeyIdentifier"),
                  "X509v3 Subject Key Identifier:"));

  Cert noSki = CertFromFile("rsa2048.der");
  EXPECT_EQ(CertFindExtension(szOID_SUBJECT_KEY_IDENTIFIER, noSki.c->pCertInfo->cExtension,
                              noSki.c->pCertInfo->rgExtension),
            nullptr);
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_NOT_FOUND);

  // rsa2048 has its e-mail address only in the alternative name, which openssl lists too.
  ext = CertFindExtension(szOID_SUBJECT_ALT_NAME2, noSki.c->pCertInfo->cExtension,
                          noSki.c->pCertInfo->rgExtension);
  ASSERT_NE(ext, nullptr);
  auto alt =
      Decode<CERT_ALT_NAME_INFO>(szOID_SUBJECT_ALT_NAME2, ext->Value.pbData, ext->Value.cbData);
  const auto* names = reinterpret_cast<const CERT_ALT_NAME_INFO*>(alt.data());
  ASSERT_EQ(names->cAltEntry, 2u);
  EXPECT_EQ(names->rgAltEntry[0].dwAltNameChoice, CERT_ALT_NAME_RFC822_NAME);
  EXPECT_EQ(Utf8(names->rgAltEntry[0].u.pwszRfc822Name), OpensslX509("rsa2048.pem", "-email"));
  EXPECT_EQ(names->rgAltEntry[1].dwAltNameChoice, CERT_ALT_NAME_DNS_NAME);
  EXPECT_EQ(Utf8(names->rgAltEntry[1].u.pwszDNSName), "alice.example.com");
  EXPECT_EQ(NameString(noSki.c, CERT_NAME_DNS_TYPE), "alice.example.com");
}

TEST(CapiCert, DecodedNameStructure) {
  Cert c = CertFromFile("rsa1024.der");
  auto buf = Decode<CERT_NAME_INFO>(kX509Name, c.c->pCertInfo->Subject.pbData,
                                    c.c->pCertInfo->Subject.cbData);
  const auto* name = reinterpret_cast<const CERT_NAME_INFO*>(buf.data());
  ASSERT_EQ(name->cRDN, 6u);
  const CERT_RDN_ATTR& country = name->rgRDN[0].rgRDNAttr[0];
  EXPECT_STREQ(country.pszObjId, "2.5.4.6");
  EXPECT_EQ(country.dwValueType, CERT_RDN_PRINTABLE_STRING);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(country.Value.pbData), country.Value.cbData),
            "DE");
  const CERT_RDN_ATTR& org = name->rgRDN[2].rgRDNAttr[0];
  EXPECT_EQ(org.dwValueType, CERT_RDN_UTF8_STRING);  // wide characters
  EXPECT_EQ(Utf8(std::u16string(reinterpret_cast<const char16_t*>(org.Value.pbData),
                                org.Value.cbData / 2)),
            "Kx Test, Inc.");
  const CERT_RDN_ATTR& mail = name->rgRDN[5].rgRDNAttr[0];
  EXPECT_STREQ(mail.pszObjId, szOID_RSA_emailAddr);
  EXPECT_EQ(mail.dwValueType, CERT_RDN_IA5_STRING);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(mail.Value.pbData), mail.Value.cbData),
            "rsa1024@example.com");

  // A buffer one byte short is refused with the size needed.
  DWORD size = static_cast<DWORD>(buf.size()) - 1;
  EXPECT_FALSE(CryptDecodeObject(X509_ASN_ENCODING, kX509Name, c.c->pCertInfo->Subject.pbData,
                                 c.c->pCertInfo->Subject.cbData, 0, buf.data(), &size));
  EXPECT_EQ(KxCapiGetLastError(), ERROR_MORE_DATA);
  EXPECT_EQ(size, buf.size());
  // Not a name.
  const BYTE junk[] = {0x04, 0x02, 0x41, 0x42};
  size = 0;
  EXPECT_FALSE(
      CryptDecodeObject(X509_ASN_ENCODING, kX509Name, junk, sizeof junk, 0, nullptr, &size));
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_ASN1_BADTAG);
}

TEST(CapiCert, NameStringForms) {
  Cert c = CertFromFile("rsa1024.der");
  const CERT_NAME_BLOB& subject = c.c->pCertInfo->Subject;
  const DWORD x500 = CERT_X500_NAME_STR | CERT_NAME_STR_NO_PLUS_FLAG;
  EXPECT_EQ(
      Utf8(NameToStr(subject, x500)),
      "C=DE, S=Berlin, O=\"Kx Test, Inc.\", OU=Unit A, CN=Kx RSA 1024, E=rsa1024@example.com");
  EXPECT_EQ(
      Utf8(NameToStr(subject, x500 | CERT_NAME_STR_REVERSE_FLAG)),
      "E=rsa1024@example.com, CN=Kx RSA 1024, OU=Unit A, O=\"Kx Test, Inc.\", S=Berlin, C=DE");
  EXPECT_EQ(Utf8(NameToStr(subject, CERT_SIMPLE_NAME_STR | CERT_NAME_STR_SEMICOLON_FLAG)),
            "DE; Berlin; \"Kx Test, Inc.\"; Unit A; Kx RSA 1024; rsa1024@example.com");
  EXPECT_EQ(
      Utf8(NameToStr(c.c->pCertInfo->Issuer, CERT_OID_NAME_STR | CERT_NAME_STR_NO_QUOTING_FLAG))
          .substr(0, 33),
      "2.5.4.6=DE, 2.5.4.8=Berlin, 2.5.4");

  // Multi-valued RDNs, quoting and OIDs without a key, on a name made with OpenSSL.
  ::X509_NAME* n = X509_NAME_new();
  X509_NAME_add_entry_by_txt(n, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("a+b"),
                             -1, -1, 0);
  X509_NAME_add_entry_by_txt(n, "OU", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(" lead"),
                             -1, -1, -1);
  X509_NAME_add_entry_by_txt(n, "1.2.3.4", MBSTRING_ASC,
                             reinterpret_cast<const unsigned char*>("say \"hi\""), -1, -1, 0);
  unsigned char* der = nullptr;
  const int len = i2d_X509_NAME(n, &der);
  X509_NAME_free(n);
  CERT_NAME_BLOB blob{static_cast<DWORD>(len), der};
  EXPECT_EQ(Utf8(NameToStr(blob, CERT_X500_NAME_STR)),
            "CN=\"a+b\" + OU=\" lead\", OID.1.2.3.4=\"say \"\"hi\"\"\"");
  EXPECT_EQ(Utf8(NameToStr(
                blob, CERT_X500_NAME_STR | CERT_NAME_STR_NO_PLUS_FLAG | CERT_NAME_STR_CRLF_FLAG)),
            "CN=a+b\r\nOU=\" lead\"\r\nOID.1.2.3.4=\"say \"\"hi\"\"\"");
  // A short buffer is cut and terminated; the result counts what was written.
  char16_t small[4];
  EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &blob, CERT_X500_NAME_STR, small, 4), 4u);
  EXPECT_EQ(std::u16string(small), u"CN=");
  OPENSSL_free(der);
  // A damaged name gives the empty text.
  BYTE bad[] = {0x30, 0x05, 0x31};
  CERT_NAME_BLOB badBlob{sizeof bad, bad};
  EXPECT_EQ(CertNameToStrW(X509_ASN_ENCODING, &badBlob, CERT_X500_NAME_STR, nullptr, 0), 1u);
}

TEST(CapiCert, OidNames) {
  struct OidCase {
    const char* Oid;
    const char* Name;  // null: unknown
  };
  constexpr OidCase kOids[] = {
      {"1.2.840.113549.1.1.1", "RSA"},
      {"1.2.840.113549.1.1.4", "md5RSA"},
      {"1.2.840.113549.1.1.5", "sha1RSA"},
      {"1.2.840.113549.1.1.10", "RSASSA-PSS"},
      {"1.2.840.113549.1.1.11", "sha256RSA"},
      {"1.2.840.113549.1.1.12", "sha384RSA"},
      {"1.2.840.113549.1.1.13", "sha512RSA"},
      {"1.2.840.10045.2.1", "ECC"},
      {"1.2.840.10045.4.3.2", "sha256ECDSA"},
      {"1.2.840.10045.4.3.3", "sha384ECDSA"},
      {"1.2.840.10040.4.1", "DSA"},
      {"2.5.4.3", "commonName"},
      {"1.3.101.112", "ED25519"},
      {"1.2.3.4.5.6.7.8", nullptr},
      {"not an oid", nullptr},
  };
  for (const auto& o : kOids) {
    SCOPED_TRACE(o.Oid);
    PCCRYPT_OID_INFO info = CryptFindOIDInfo(CRYPT_OID_INFO_OID_KEY, const_cast<char*>(o.Oid), 0);
    if (!o.Name) {
      EXPECT_EQ(info, nullptr);
      continue;
    }
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(Utf8(info->pwszName), o.Name);
    EXPECT_STREQ(info->pszOID, o.Oid);
    // Entries stay put: the same pointer every time.
    EXPECT_EQ(CryptFindOIDInfo(CRYPT_OID_INFO_OID_KEY, const_cast<char*>(o.Oid), 0), info);
  }
}

TEST(CapiCert, CreateRejectsWhatIsNoCertificate) {
  Bytes der = ReadBytes(Fixture("rsa2048.der"));
  EXPECT_EQ(CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), 10), nullptr);
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_ASN1_BADTAG);
  der.push_back(0);
  EXPECT_EQ(
      CertCreateCertificateContext(X509_ASN_ENCODING, der.data(), static_cast<DWORD>(der.size())),
      nullptr);
  EXPECT_EQ(KxCapiGetLastError(), CRYPT_E_ASN1_CORRUPT);
  EXPECT_EQ(CertCreateCertificateContext(X509_ASN_ENCODING, nullptr, 0), nullptr);

  // Reference counting: duplicates are the same context; a freed context is no longer known.
  Cert c = CertFromFile("rsa2048.der");
  PCCERT_CONTEXT dup = CertDuplicateCertificateContext(c.c);
  EXPECT_EQ(dup, c.c);
  EXPECT_TRUE(CertFreeCertificateContext(dup));
  EXPECT_TRUE(CertFreeCertificateContext(c.c));
  EXPECT_FALSE(CertFreeCertificateContext(c.c));
  EXPECT_EQ(KxCapiGetLastError(), E_INVALIDARG);
  EXPECT_EQ(CertGetNameStringW(c.c, CERT_NAME_SIMPLE_DISPLAY_TYPE, 0, nullptr, nullptr, 0), 1u);
  c.c = nullptr;
}

}  // namespace
