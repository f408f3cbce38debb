// Key infos: the element form each class writes, the class LoadKeyInfo picks for it, the
// certificate each finds again (in tokens or a certificate store), token cleaning, namespace
// declarations only where no ancestor has them, and the errors.
#include <kxsoap/xmlsec/kxSoapSecurity.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxtest/kxXmlSecTestSupport.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

using namespace xmlsectest;

const std::string Secext =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
const std::string Utility =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
const std::string X509v3 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
const std::string Base64Binary =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-soap-message-security-1.0#Base64Binary";

// A Security header whose Header declares wsse and wsu (DeclaredOnHeader) or one declared on
// Security alone with another prefix, and a ds:Signature in it to write key infos into.
std::string Envelope(bool DeclaredOnHeader, const std::string& SecurityContent = "") {
  const std::string header =
      DeclaredOnHeader
          ? "<s:Header xmlns:wsse=\"" + Secext + "\" xmlns:wsu=\"" + Utility + "\"><wsse:Security>"
          : "<s:Header><o:Security xmlns:o=\"" + Secext + "\">";
  const std::string close = DeclaredOnHeader ? "</wsse:Security>" : "</o:Security>";
  return "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\">" + header +
         SecurityContent + "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"/>" +
         close + "</s:Header><s:Body/></s:Envelope>";
}

class XmlKeyInfoTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Store = LoadStore("signer.p12");
    Signer = &KeyCertificate(*Store);
  }

  IXMLDOMNode Security(const IXMLDOMDocument& Doc) {
    return FindChildElement(FindChildElement(Doc.documentElement(), "Header"), "Security");
  }

  // Writes the key info into the envelope's signature; returns the serialized envelope.
  std::string Write(TkxXmlKeyInfo& KeyInfo, bool DeclaredOnHeader = true) {
    IXMLDOMDocument doc = LoadDocument(Envelope(DeclaredOnHeader), Config);
    KeyInfo.WriteTo(FindChildElement(Security(doc), "Signature"), Security(doc));
    return doc.xml();
  }

  // The written KeyInfo element alone, as text.
  static std::string KeyInfoXml(const std::string& Text) {
    const size_t start = Text.find("<ds:KeyInfo");
    const size_t end = Text.find("</ds:KeyInfo>") + 13;
    return Text.substr(start, end - start);
  }

  std::unique_ptr<TkxXmlKeyInfo> Load(const std::string& Text) {
    Doc = LoadDocument(Text, Config);
    IXMLDOMNode security = Security(Doc);
    return TkxXmlKeyInfo::LoadKeyInfo(
        FindChildElement(FindChildElement(security, "Signature"), "KeyInfo"), security, Config);
  }

  TkxXmlSecurityConfig Config;
  std::unique_ptr<TkxCertificateStore> Store;
  TkxCertificate* Signer = nullptr;
  IXMLDOMDocument Doc;
};

TEST_F(XmlKeyInfoTest, KeyIdentifierForms) {
  const TCommandResult sha1 =
      kxtest::OpenSsl({"sha1", "-binary"}, {.Input = kxtest::OpenSslToDer(Fixture("signer.pem"))});
  ASSERT_EQ(sha1.ExitCode, 0) << sha1.Error;
  const std::string thumb = kxtest::OpenSslBase64(sha1.Output);

  TkxXmlThumbprintKeyInfo thumbprint(Config);
  thumbprint.SetCertificate(*Signer);
  std::string text = Write(thumbprint);
  EXPECT_EQ(KeyInfoXml(text),
            "<ds:KeyInfo><wsse:SecurityTokenReference><wsse:KeyIdentifier "
            "ValueType=\"http://docs.oasis-open.org/"
            "wss/oasis-wss-soap-message-security-1.1#ThumbprintSHA1\" EncodingType=\"" +
                Base64Binary + "\">" + thumb +
                "</wsse:KeyIdentifier></wsse:SecurityTokenReference></ds:KeyInfo>");
  std::unique_ptr<TkxXmlKeyInfo> loaded = Load(text);
  ASSERT_NE(dynamic_cast<TkxXmlThumbprintKeyInfo*>(loaded.get()), nullptr);
  EXPECT_EQ(static_cast<TkxXmlThumbprintKeyInfo&>(*loaded).Thumbprint(), Signer->Thumbprint());
  std::unique_ptr<TkxCertificate> found = loaded->GetCertificate(Store.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Thumbprint(), Signer->Thumbprint());
  TkxCertificateStore empty;
  EXPECT_EQ(loaded->GetCertificate(&empty), nullptr);  // neither in the store nor in a token

  TkxXmlSKIKeyInfo ski(Config);
  ski.SetCertificate(*Signer);
  ASSERT_FALSE(Signer->SubjectKeyIdentifier().empty());
  text = Write(ski);
  EXPECT_EQ(
      KeyInfoXml(text),
      "<ds:KeyInfo><wsse:SecurityTokenReference><wsse:KeyIdentifier "
      "ValueType=\"http://docs.oasis-open.org/"
      "wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509SubjectKeyIdentifier\" "
      "EncodingType=\"" +
          Base64Binary + "\">" +
          TkxEncoder::EncodeBytesWithMethod(HexToBytes(Signer->SubjectKeyIdentifier()), cmBase64) +
          "</wsse:KeyIdentifier></wsse:SecurityTokenReference></ds:KeyInfo>");
  loaded = Load(text);
  ASSERT_EQ(loaded->ClassName(), "TkxXmlSKIKeyInfo");
  EXPECT_EQ(static_cast<TkxXmlSKIKeyInfo&>(*loaded).SubjectKeyIdentifier(),
            Signer->SubjectKeyIdentifier());
  found = loaded->GetCertificate(Store.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Thumbprint(), Signer->Thumbprint());
  EXPECT_EQ(loaded->GetCertificate(nullptr), nullptr);

  thumbprint.SetThumbprint("XYZ");  // not hexadecimal
  EXPECT_THROW(Write(thumbprint), EConvertError);
}

TEST_F(XmlKeyInfoTest, X509TokenFormAndDeclarations) {
  struct Row {
    bool DeclaredOnHeader;
    const char* StrId;
    std::string KeyInfo, Token;
  };
  const Row rows[] = {
      {true, "",
       "<ds:KeyInfo><wsse:SecurityTokenReference><wsse:Reference ValueType=\"" + X509v3 +
           "\" URI=\"#X509-A\"/></wsse:SecurityTokenReference></ds:KeyInfo>",
       "<wsse:BinarySecurityToken wsu:Id=\"X509-A\" ValueType=\""},
      {false, "STR-1",
       "<ds:KeyInfo Id=\"KI-1\"><wsse:SecurityTokenReference xmlns:wsse=\"" + Secext +
           "\" xmlns:wsu=\"" + Utility + "\" wsu:Id=\"STR-1\"><wsse:Reference ValueType=\"" +
           X509v3 + "\" URI=\"#X509-A\"/></wsse:SecurityTokenReference></ds:KeyInfo>",
       "<wsse:BinarySecurityToken xmlns:wsse=\"" + Secext + "\" xmlns:wsu=\"" + Utility +
           "\" wsu:Id=\"X509-A\" ValueType=\""},
  };
  for (const Row& row : rows) {
    for (bool plainSubclass : {false, true}) {
      std::unique_ptr<TkxXmlX509CertificateKeyInfo> keyInfo =
          plainSubclass ? std::make_unique<TkxXmlX509KeyInfo>(Config)
                        : std::make_unique<TkxXmlX509CertificateKeyInfo>(Config);
      keyInfo->SetTokenURI("#X509-A");
      keyInfo->SetSecurityTokenReferenceId(row.StrId);
      if (!row.DeclaredOnHeader) keyInfo->SetId("KI-1");
      keyInfo->SetCertificate(*Signer);
      const std::string text = Write(*keyInfo, row.DeclaredOnHeader);
      EXPECT_EQ(KeyInfoXml(text), row.KeyInfo);
      // The token is the first child of Security.
      const size_t security = text.find("Security");
      EXPECT_EQ(text.find("<wsse:BinarySecurityToken", security), text.find('>', security) + 1);
      EXPECT_NE(text.find(row.Token + X509v3 + "\" EncodingType=\"" + Base64Binary + "\">"),
                std::string::npos);

      std::unique_ptr<TkxXmlKeyInfo> loaded = Load(text);
      ASSERT_NE(loaded, nullptr);
      // Both classes write one form; the first registered of them reads it.
      EXPECT_EQ(loaded->ClassName(), "TkxXmlX509CertificateKeyInfo");
      EXPECT_EQ(loaded->SecurityTokenReferenceId(), row.StrId);
      EXPECT_EQ(loaded->Id(), row.DeclaredOnHeader ? "" : "KI-1");
      EXPECT_EQ(static_cast<TkxXmlX509CertificateKeyInfo&>(*loaded).TokenURI(), "#X509-A");
      std::unique_ptr<TkxCertificate> found = loaded->GetCertificate(nullptr);
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(found->Thumbprint(), Signer->Thumbprint());
    }
  }

  // Security is required for writing; a reference to a token that is not there reads as nothing.
  TkxXmlX509CertificateKeyInfo keyInfo(Config);
  IXMLDOMDocument doc = LoadDocument(Envelope(true), Config);
  try {
    keyInfo.WriteTo(FindChildElement(Security(doc), "Signature"), IXMLDOMNode());
    ADD_FAILURE();
  } catch (const EkxSoapMessageError& e) {
    EXPECT_EQ(e.ErrorCode(), kxsoapmsg::FormatErrorCode);
  }
  try {
    keyInfo.WriteTo(IXMLDOMNode(), Security(doc));
    ADD_FAILURE();
  } catch (const EkxSoapMessageError& e) {
    EXPECT_EQ(e.ErrorCode(), kxsoapmsg::FormatErrorCode);
  }
  keyInfo.SetTokenURI("#missing");
  keyInfo.SetCertificate(*Signer);
  std::string text = Write(keyInfo);
  const size_t token = text.find("<wsse:BinarySecurityToken");
  text.erase(token, text.find("</wsse:BinarySecurityToken>") + 27 - token);
  EXPECT_EQ(Load(text), nullptr);
}

TEST_F(XmlKeyInfoTest, FirstRegisteredClassWinsAndTokensAreCleaned) {
  // A reference that the SKI and the X.509 token forms would both accept.
  std::string certificate = Signer->GetEncodedBase64();
  certificate.insert(20, "  ");
  certificate.insert(40, "&#13;");
  certificate.insert(60, "_");
  const std::string token = "<wsse:BinarySecurityToken wsu:Id=\"T1\" ValueType=\"" + X509v3 +
                            "\" EncodingType=\"" + Base64Binary + "\">" + certificate +
                            "</wsse:BinarySecurityToken>";
  std::string text = Envelope(true, token);
  text.replace(
      text.find("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"/>"), 59,
      "<ds:Signature "
      "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:KeyInfo><wsse:SecurityTokenReference>"
      "<wsse:KeyIdentifier "
      "ValueType=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-"
      "token-profile-1.0#X509SubjectKeyIdentifier\" EncodingType=\"" +
          Base64Binary +
          "\">AAEC</wsse:KeyIdentifier>"
          "<wsse:Reference ValueType=\"" +
          X509v3 +
          "\" URI=\"#T1\"/></wsse:SecurityTokenReference>"
          "</ds:KeyInfo></ds:Signature>");
  std::unique_ptr<TkxXmlKeyInfo> loaded = Load(text);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->ClassName(), "TkxXmlSKIKeyInfo");
  EXPECT_EQ(static_cast<TkxXmlSKIKeyInfo&>(*loaded).SubjectKeyIdentifier(), "000102");
  ASSERT_EQ(loaded->Tokens().size(), 1u);
  EXPECT_EQ(loaded->Tokens()[0].Id, "T1");
  // Parsed line breaks are LF; the reference is a CR; spaces and underscores are gone.
  std::string expected = ReplaceAll(ReplaceAll(certificate, "\r\n", "\n"), "&#13;", "\r");
  std::erase_if(expected, [](char c) { return c == ' ' || c == '_'; });
  EXPECT_EQ(loaded->Tokens()[0].Value, expected);

  // A thumbprint key info finds a token certificate whose thumbprint matches in another case.
  TkxXmlThumbprintKeyInfo thumbprint(Config);
  thumbprint.CollectTokens(Security(Doc));
  thumbprint.SetThumbprint(LowerCase(Signer->Thumbprint()));
  TkxCertificateStore empty;
  std::unique_ptr<TkxCertificate> found = thumbprint.GetCertificate(&empty);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Thumbprint(), Signer->Thumbprint());
}

// The token's and the SecurityTokenReference's utility Ids are read by namespace: senders
// such as zeep bind the utility namespace to prefixes of their own ("ns0", "ns1").
TEST_F(XmlKeyInfoTest, TokenIdsAreReadByNamespaceWhateverThePrefix) {
  struct Row {
    const char* Name;
    std::string TokenId, StrId;  // the attributes (and declarations) of the two elements
    bool Found;
  };
  const std::string ns0 = "xmlns:ns0=\"" + Utility + "\" ";
  const std::string other = "xmlns:wsu=\"urn:not-utility\" ";
  const Row rows[] = {
      {"the sender's prefixes", "xmlns:ns1=\"" + Utility + "\" ns1:Id=\"T1\"",
       ns0 + "ns0:Id=\"S1\"", true},
      {"the configured prefix", "wsu:Id=\"T1\"", "wsu:Id=\"S1\"", true},
      {"the prefix bound to another namespace", other + "wsu:Id=\"T1\"", other + "wsu:Id=\"S1\"",
       false},
      {"a plain Id", "Id=\"T1\"", "Id=\"S1\"", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    const std::string token = "<wsse:BinarySecurityToken " + row.TokenId + " ValueType=\"" +
                              X509v3 + "\" EncodingType=\"" + Base64Binary + "\">" +
                              Signer->GetEncodedBase64() + "</wsse:BinarySecurityToken>";
    std::string text = Envelope(true, token);
    text.replace(text.find("<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"/>"), 59,
                 "<ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:KeyInfo>"
                 "<wsse:SecurityTokenReference " +
                     row.StrId + "><wsse:Reference ValueType=\"" + X509v3 +
                     "\" URI=\"#T1\"/></wsse:SecurityTokenReference></ds:KeyInfo></ds:Signature>");
    std::unique_ptr<TkxXmlKeyInfo> loaded = Load(text);
    if (!row.Found) {
      EXPECT_EQ(loaded, nullptr);  // no token with that Id: no class accepts the key info
      continue;
    }
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ClassName(), "TkxXmlX509CertificateKeyInfo");
    EXPECT_EQ(loaded->SecurityTokenReferenceId(), "S1");
    ASSERT_EQ(loaded->Tokens().size(), 1u);
    EXPECT_EQ(loaded->Tokens()[0].Id, "T1");
    std::unique_ptr<TkxCertificate> found = loaded->GetCertificate(nullptr);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Thumbprint(), Signer->Thumbprint());
  }

  // Written with another configured prefix and read in the same document before any reparse
  // (the written attributes have no namespace binding yet), then after one.
  TkxXmlSecurityConfig writerConfig;
  writerConfig.Namespaces().FindNameSpace(kxns::WsseUtility)->SetPrefix("u");
  TkxXmlX509CertificateKeyInfo writer(writerConfig);
  writer.SetTokenURI("#X509-A");
  writer.SetSecurityTokenReferenceId("STR-1");
  writer.SetCertificate(*Signer);
  IXMLDOMDocument doc = LoadDocument(Envelope(true), writerConfig);
  const IXMLDOMNode security = Security(doc);
  const IXMLDOMNode signature = FindChildElement(security, "Signature");
  writer.WriteTo(signature, security);
  std::unique_ptr<TkxXmlKeyInfo> before =
      TkxXmlKeyInfo::LoadKeyInfo(FindChildElement(signature, "KeyInfo"), security, writerConfig);
  ASSERT_NE(before, nullptr);
  EXPECT_EQ(before->SecurityTokenReferenceId(), "STR-1");
  EXPECT_EQ(static_cast<TkxXmlX509CertificateKeyInfo&>(*before).CertificateData(),
            Signer->GetEncodedBase64());
  std::unique_ptr<TkxXmlKeyInfo> after =
      Load(SaveDocument(doc, writerConfig));  // the default "wsu"
  ASSERT_NE(after, nullptr);
  EXPECT_EQ(after->SecurityTokenReferenceId(), "STR-1");
  EXPECT_EQ(after->Tokens().at(0).Id, "X509-A");
}

TEST_F(XmlKeyInfoTest, X509DataForms) {
  struct Row {
    const char* Name;
    TkxXmlX509DataIncludeFlags Flags;
    bool Chain;
    const char* Content;  // the element names inside ds:X509Data
    bool FoundWithoutStore;
  };
  const Row rows[] = {
      {"issuer serial", IncludeFlag(ifX509IssuerSerial), false, "X509IssuerSerial", false},
      {"ski", IncludeFlag(ifX509SKI), false, "X509SKI", false},
      {"subject", IncludeFlag(ifX509SubjectName), false, "X509SubjectName", false},
      {"certificate", IncludeFlag(ifX509Certificate), false, "X509Certificate", true},
      {"chain", IncludeFlag(ifX509Certificate), true, "X509Certificate,X509Certificate", true},
      {"all", 15u, false, "X509IssuerSerial,X509SKI,X509SubjectName,X509Certificate", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    TkxXmlX509DataKeyInfo keyInfo(Config);
    keyInfo.SetIncludeFlags(row.Flags);
    keyInfo.SetIncludeCertificateChain(row.Chain);
    keyInfo.SetCertificate(*Signer);
    keyInfo.SetCertificate(*Signer);  // the lists are filled once
    const std::string text = Write(keyInfo);
    std::unique_ptr<TkxXmlKeyInfo> loaded = Load(text);
    ASSERT_NE(loaded, nullptr);
    ASSERT_EQ(loaded->ClassName(), "TkxXmlX509DataKeyInfo");
    auto& data = static_cast<TkxXmlX509DataKeyInfo&>(*loaded);

    IXMLDOMNode x509 = FindChildElement(
        FindChildElement(FindChildElement(FindChildElement(Security(Doc), "Signature"), "KeyInfo"),
                         "SecurityTokenReference"),
        "X509Data");
    std::string names;
    for (IXMLDOMNode child = x509.firstChild(); child; child = child.nextSibling())
      names += (names.empty() ? "" : ",") + child.baseName();
    EXPECT_EQ(names, row.Content);

    if (row.Flags & IncludeFlag(ifX509IssuerSerial)) {
      ASSERT_EQ(data.IssuerSerials().Count(), 1);
      EXPECT_EQ(data.IssuerSerials().Items(0)->SerialNumber(), "12648430");  // 0xC0FFEE
      EXPECT_EQ(data.IssuerSerials().Items(0)->IssuerName(), Signer->GetIssuerName(true));
    }
    if (row.Chain) {
      ASSERT_EQ(data.Certificates().Count(), 2);
      // Written with CR LF, serialized as "&#13;" and LF, read back with the CR restored.
      EXPECT_EQ(data.Certificates()[0], Signer->GetEncodedBase64());
    }
    std::unique_ptr<TkxCertificate> found = data.GetCertificate(nullptr);
    EXPECT_EQ(found != nullptr, row.FoundWithoutStore);
    found = data.GetCertificate(Store.get());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Thumbprint(), Signer->Thumbprint());

    // After reading, SetCertificate adds nothing.
    const int before = data.Certificates().Count() + data.IssuerSerials().Count();
    data.SetCertificate(*Signer);
    EXPECT_EQ(data.Certificates().Count() + data.IssuerSerials().Count(), before);
  }
}

// WS-Security 1.1's thumbprint value type is written; it and both of its drafts' are read. A
// value type that only resembles them is no thumbprint reference.
TEST_F(XmlKeyInfoTest, ThumbprintValueTypes) {
  const std::string written =
      "http://docs.oasis-open.org/wss/oasis-wss-soap-message-security-1.1#ThumbprintSHA1";
  struct Row {
    std::string ValueType;
    bool Read;
  };
  const Row rows[] = {
      {written, true},
      {"http://docs.oasis-open.org/wss/2005/xx/"
       "oasis-2005xx-wss-soap-message-security-1.1#X509ThumbprintSHA1",
       true},
      {"http://docs.oasis-open.org/wss/2005/xx/"
       "oasis-2005xx-wss-soap-message-security-1.1#ThumbprintSHA1",
       true},
      {"http://docs.oasis-open.org/wss/oasis-wss-soap-message-security-1.1#ThumbprintSHA256",
       false},
      {"urn:x:ThumbprintSHA1", false},
      {written + " ", false},
  };
  TkxXmlThumbprintKeyInfo thumbprint(Config);
  thumbprint.SetCertificate(*Signer);
  const std::string text = Write(thumbprint);
  ASSERT_NE(text.find("ValueType=\"" + written + "\""), std::string::npos);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.ValueType);
    std::unique_ptr<TkxXmlKeyInfo> loaded = Load(ReplaceAll(text, written, row.ValueType));
    if (!row.Read) {
      EXPECT_EQ(loaded, nullptr);
      continue;
    }
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->ClassName(), "TkxXmlThumbprintKeyInfo");
    std::unique_ptr<TkxCertificate> found = loaded->GetCertificate(Store.get());
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(found->Thumbprint(), Signer->Thumbprint());
  }
}

// ds:X509SKI is base64Binary: written so, and read so or as the 40 hex digits older senders
// wrote. A text of neither form is kept and finds no certificate.
TEST_F(XmlKeyInfoTest, X509SkiIsBase64AndHexIsReadToo) {
  const std::string ski = Signer->SubjectKeyIdentifier();
  ASSERT_EQ(ski.size(), 40u);
  const TkxByteArray bytes = HexToBytes(ski);
  const std::string base64 = kxtest::OpenSslBase64(std::string(bytes.begin(), bytes.end()));
  TkxXmlX509DataKeyInfo keyInfo(Config);
  keyInfo.SetIncludeFlags(IncludeFlag(ifX509SKI));
  keyInfo.SetCertificate(*Signer);
  EXPECT_EQ(keyInfo.SubjectKeyIdentifiers()[0], ski);
  const std::string text = Write(keyInfo);
  const std::string element = "<ds:X509SKI>" + base64 + "</ds:X509SKI>";
  ASSERT_NE(text.find(element), std::string::npos) << KeyInfoXml(text);

  struct Row {
    const char* Name;
    std::string Text;
    std::string Read;  // the list entry
    bool Found;
  };
  const Row rows[] = {
      {"Base64", base64, ski, true},
      {"Base64 with a line break and blanks",
       base64.substr(0, 12) + "\n  " + base64.substr(12) + " ", ski, true},
      {"upper-case hex", ski, ski, true},
      {"lower-case hex", LowerCase(ski), ski, true},
      {"hex with blanks around it", " " + ski + "\n", ski, true},
      // 38 digits are no hex identifier; as Base64 they are other bytes.
      {"hex cut short", ski.substr(0, 38),
       BytesToHex(TkxEncoder::DecodeTextToBytes(ski.substr(0, 38), cmBase64)), false},
      {"neither form", "not an identifier!", "not an identifier!", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::unique_ptr<TkxXmlKeyInfo> loaded =
        Load(ReplaceAll(text, element, "<ds:X509SKI>" + row.Text + "</ds:X509SKI>"));
    ASSERT_NE(loaded, nullptr);
    auto& data = static_cast<TkxXmlX509DataKeyInfo&>(*loaded);
    ASSERT_EQ(data.SubjectKeyIdentifiers().Count(), 1);
    EXPECT_EQ(data.SubjectKeyIdentifiers()[0], row.Read);
    std::unique_ptr<TkxCertificate> found = data.GetCertificate(Store.get());
    EXPECT_EQ(found != nullptr, row.Found);
    if (found) {
      EXPECT_EQ(found->Thumbprint(), Signer->Thumbprint());
    }
  }

  // The list holds hex digits; an entry that is none cannot be written.
  TkxXmlX509DataKeyInfo notHex(Config);
  notHex.SubjectKeyIdentifiers().Add("not an identifier!");
  EXPECT_THROW(Write(notHex), EConvertError);
}

// A certificate without the subject key identifier extension is named by the identifier
// computed from its public key (the SHA-1 of the key's bits, here computed by openssl), in
// both reference forms that carry one, and the store finds it by that identifier.
TEST_F(XmlKeyInfoTest, CertificateWithoutSkiExtensionGetsTheComputedIdentifier) {
  std::unique_ptr<TkxCertificateStore> store = LoadStore("noski.p12");
  TkxCertificate& noSki = KeyCertificate(*store);
  ASSERT_EQ(noSki.SubjectKeyIdentifier(), "");
  const std::string computed = kxtest::OpenSslKeyIdentifier(Fixture("noski.pem"));
  const TkxByteArray bytes = HexToBytes(computed);
  const std::string base64 = kxtest::OpenSslBase64(std::string(bytes.begin(), bytes.end()));

  TkxXmlSKIKeyInfo ski(Config);
  ski.SetCertificate(noSki);
  std::string text = Write(ski);
  EXPECT_NE(text.find("#X509SubjectKeyIdentifier\" EncodingType=\"" + Base64Binary + "\">" +
                      base64 + "</"),
            std::string::npos)
      << KeyInfoXml(text);
  std::unique_ptr<TkxXmlKeyInfo> loaded = Load(text);
  ASSERT_NE(loaded, nullptr);
  std::unique_ptr<TkxCertificate> found = loaded->GetCertificate(store.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Thumbprint(), noSki.Thumbprint());
  EXPECT_EQ(loaded->GetCertificate(Store.get()), nullptr);  // another store: the signer's

  TkxXmlX509DataKeyInfo data(Config);
  data.SetIncludeFlags(IncludeFlag(ifX509SKI));
  data.SetCertificate(noSki);
  text = Write(data);
  EXPECT_NE(text.find("<ds:X509SKI>" + base64 + "</ds:X509SKI>"), std::string::npos)
      << KeyInfoXml(text);
  loaded = Load(text);
  ASSERT_NE(loaded, nullptr);
  found = loaded->GetCertificate(store.get());
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->Thumbprint(), noSki.Thumbprint());
}

TEST_F(XmlKeyInfoTest, EncryptedKeyReference) {
  TkxXmlEncryptedKeyInfo keyInfo(Config);
  keyInfo.SetEncryptedKeyURI("#EK-1");
  const std::string text = Write(keyInfo);
  EXPECT_EQ(
      KeyInfoXml(text),
      "<ds:KeyInfo><wsse:SecurityTokenReference xmlns:wsse11=\"http://docs.oasis-open.org/wss/"
      "oasis-wss-wssecurity-secext-1.1.xsd\" wsse11:TokenType=\"http://docs.oasis-open.org/wss/"
      "oasis-wss-soap-message-security-1.1#EncryptedKey\"><wsse:Reference URI=\"#EK-1\"/>"
      "</wsse:SecurityTokenReference></ds:KeyInfo>");
  std::unique_ptr<TkxXmlKeyInfo> loaded = Load(text);
  ASSERT_NE(loaded, nullptr);
  ASSERT_EQ(loaded->ClassName(), "TkxXmlEncryptedKeyInfo");
  EXPECT_EQ(static_cast<TkxXmlEncryptedKeyInfo&>(*loaded).EncryptedKeyURI(), "#EK-1");
  for (bool get : {true, false}) {
    try {
      if (get)
        loaded->GetCertificate(Store.get());
      else
        loaded->SetCertificate(*Signer);
      ADD_FAILURE();
    } catch (const EkxSoapMessageError& e) {
      EXPECT_EQ(e.ErrorCode(), kxsoapmsg::CertificateNotAllowedCode);
      EXPECT_EQ(e.Message(),
                "The assigning/getting the certificate is not allowed for this encrypted key type");
    }
  }
  EXPECT_EQ(TkxXmlKeyInfo::LoadKeyInfo(IXMLDOMNode(), IXMLDOMNode(), Config), nullptr);
}

}  // namespace
}  // namespace kx
