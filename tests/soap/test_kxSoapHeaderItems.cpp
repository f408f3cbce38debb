// Timestamp, username token and addressing header items: what they write into a real DOM, what
// they read back after a re-parse, the timestamp check at its limits under a fixed clock, the
// password digest against OpenSSL's SHA-1, mustUnderstand, and persistence.
#include <kxsoap/soap/kxSoapHeaderItems.h>

#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <kxtest/kxPeers.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>

namespace kx {
namespace {

constexpr const char* Utility = kxns::WsseUtility;
constexpr const char* Extension = kxns::WsseExtension;

// A SOAP 1.2 envelope whose Header declares the prefixes the items write, as signing does, and
// holds an empty Security element.
std::string Envelope(const std::string& HeaderContent = "<wsse:Security/>",
                     const char* EnvelopeNs = kxns::Soap12Envelope, const char* Prefix = "env") {
  return std::string("<") + Prefix + ":Envelope xmlns:" + Prefix + "=\"" + EnvelopeNs + "\"><" +
         Prefix + ":Header xmlns:wsse=\"" + Extension + "\" xmlns:wsu=\"" + Utility +
         "\" xmlns:wsa=\"" + kxns::Addressing + "\">" + HeaderContent + "</" + Prefix +
         ":Header><" + Prefix + ":Body/></" + Prefix + ":Envelope>";
}

IXMLDOMDocument Load(const std::string& Text) {
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  if (!doc.loadXML(Text)) ADD_FAILURE() << doc.parseError().reason() << "\n" << Text;
  return doc;
}

// Serializes and parses again, so that the written elements get their namespace bindings.
IXMLDOMDocument Reparse(const IXMLDOMDocument& Doc) { return Load(Doc.xml()); }

// The document is the envelope with that Header content.
void ExpectHeaderContent(const IXMLDOMDocument& Doc, const std::string& Content) {
  EXPECT_EQ(Doc.xml(), Envelope(Content) + "\r\n");
}

IXMLDOMNode HeaderOf(const IXMLDOMDocument& Doc) {
  return FindChildElement(Doc.documentElement(), "Header");
}
IXMLDOMNode SecurityOf(const IXMLDOMDocument& Doc) {
  return FindChildElement(HeaderOf(Doc), "Security");
}

// Base64(SHA-1(bytes)) computed by the openssl command.
std::string OpenSslSha1Base64(const std::string& Bytes) {
  const kxtest::TCommandResult r = kxtest::OpenSsl({"dgst", "-sha1", "-binary"}, {.Input = Bytes});
  EXPECT_EQ(r.ExitCode, 0) << r.Error;
  return kxtest::OpenSslBase64(r.Output);
}

std::string Base64Decoded(const std::string& Text) {
  TkxByteArray bytes = TkxEncoder::DecodeTextToBytes(Text, cmBase64);
  return std::string(bytes.begin(), bytes.end());
}

// Each test runs in a fixed time zone under a fixed clock; both are restored afterwards.
class SoapHeaderItems : public ::testing::Test {
 protected:
  static constexpr double FixedUnixNow = 1247558709.0;  // 2009-07-14T08:05:09Z

  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) FSavedTz = tz;
    UseZone("JST-9");  // east of UTC, so a missing conversion shows
    SetClock(FixedUnixNow);
  }
  void TearDown() override {
    SetClockOverride(nullptr);
    if (FSavedTz)
      setenv("TZ", FSavedTz->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }
  static void UseZone(const char* Tz) {
    setenv("TZ", Tz, 1);
    tzset();
  }
  static void SetClock(double UnixSeconds) {
    SetClockOverride([UnixSeconds] { return UnixSeconds; });
  }

  TkxXmlSecurityConfig Config;

 private:
  std::optional<std::string> FSavedTz;
};

// ---- timestamp

TEST_F(SoapHeaderItems, TimestampAutoCreateWritesUtcTimesSilently) {
  TkxSoapTimestamp ts(Config);
  ts.SetMode(tmAutoCreate);
  ts.SetID("TS-1");
  int changes = 0;
  ts.OnChange = [&](TkxSoapTimestamp&) { ++changes; };
  IXMLDOMDocument doc = Load(Envelope());
  ts.WriteTo(SecurityOf(doc));
  EXPECT_EQ(ts.Created(), "2009-07-14T08:05:09Z");
  EXPECT_EQ(ts.Expires(), "2009-07-14T08:10:09Z");
  EXPECT_EQ(changes, 0);
  ExpectHeaderContent(
      doc,
      "<wsse:Security><wsu:Timestamp wsu:Id=\"TS-1\"><wsu:Created>2009-07-14T08:05:09Z"
      "</wsu:Created><wsu:Expires>2009-07-14T08:10:09Z</wsu:Expires></wsu:Timestamp>"
      "</wsse:Security>");
}

TEST_F(SoapHeaderItems, TimestampLifetimeIsCountedInUtcAcrossDaylightSavingEnd) {
  UseZone("CET-1CEST,M3.5.0,M10.5.0/3");
  SetClock(1635641880.0);  // 2021-10-31T00:58:00Z, two minutes before clocks go back
  TkxSoapTimestamp ts(Config);
  ts.SetMode(tmAutoCreate);
  IXMLDOMDocument doc = Load(Envelope());
  ts.WriteTo(SecurityOf(doc));
  EXPECT_EQ(ts.Created(), "2021-10-31T00:58:00Z");
  EXPECT_EQ(ts.Expires(), "2021-10-31T01:03:00Z");
}

TEST_F(SoapHeaderItems, TimestampWritesOnlyWhatIsSet) {
  struct Row {
    const char* Name;
    const char* Created;
    const char* Expires;
    const char* Expected;  // the Security element after WriteTo
  };
  constexpr Row rows[] = {
      {"nothing set", "", "", "<wsse:Security/>"},
      {"only Expires", "", "2009-07-14T08:10:09Z",
       "<wsse:Security><wsu:Timestamp><wsu:Expires>2009-07-14T08:10:09Z</wsu:Expires>"
       "</wsu:Timestamp></wsse:Security>"},
      {"only Created", "2009-07-14T08:05:09Z", "",
       "<wsse:Security><wsu:Timestamp><wsu:Created>2009-07-14T08:05:09Z</wsu:Created>"
       "</wsu:Timestamp></wsse:Security>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TkxSoapTimestamp ts(Config);
    ts.SetCreated(r.Created);
    ts.SetExpires(r.Expires);
    IXMLDOMDocument doc = Load(Envelope());
    ts.WriteTo(SecurityOf(doc));
    ExpectHeaderContent(doc, r.Expected);
  }
}

TEST_F(SoapHeaderItems, TimestampIsNotWrittenTwice) {
  TkxSoapTimestamp ts(Config);
  ts.SetMode(tmAutoCreate);
  // A Timestamp of another namespace does not count.
  IXMLDOMDocument doc =
      Load(Envelope("<wsse:Security><x:Timestamp xmlns:x=\"urn:other\"/></wsse:Security>"));
  ts.WriteTo(SecurityOf(doc));
  IXMLDOMDocument again = Reparse(doc);
  SetClock(FixedUnixNow + 60);
  ts.WriteTo(SecurityOf(again));
  EXPECT_EQ(SecurityOf(again).childNodes().length(), 2);
  EXPECT_EQ(ts.Created(), "2009-07-14T08:05:09Z");  // nothing regenerated when nothing is written
}

TEST_F(SoapHeaderItems, TimestampVerifyAtItsLimits) {
  // The clock stands at 2009-07-14T08:05:09Z, which is 17:05:09 in the local zone.
  struct Row {
    const char* Name;
    const char* Created;
    const char* Expires;
    bool Valid;
  };
  constexpr Row rows[] = {
      {"inside", "2009-07-14T08:00:00Z", "2009-07-14T08:10:00Z", true},
      {"now equals Created", "2009-07-14T08:05:09Z", "2009-07-14T08:10:00Z", true},
      {"now equals Expires", "2009-07-14T08:00:00Z", "2009-07-14T08:05:09Z", true},
      {"same instant, local and offset forms", "2009-07-14T17:05:09", "2009-07-14T10:05:09+02:00",
       true},
      {"Created one second ahead", "2009-07-14T08:05:10Z", "2009-07-14T08:10:00Z", false},
      {"expired one second ago", "2009-07-14T08:00:00Z", "2009-07-14T08:05:08Z", false},
      {"Created in the future, Expires empty", "2009-07-15T00:00:00Z", "", true},
      {"Created empty, expired", "", "2009-07-14T08:00:00Z", true},
      {"Expires unreadable", "2009-07-14T08:00:00Z", "soon", false},
      {"Created unreadable", "yesterday", "2009-07-14T08:10:00Z", false},
      {"Expires with an impossible date", "2009-07-14T08:00:00Z", "2009-02-30T08:10:00Z", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TkxSoapTimestamp ts(Config);
    ts.SetCreated(r.Created);
    ts.SetExpires(r.Expires);
    if (r.Valid) {
      EXPECT_NO_THROW(ts.Verify());
      continue;
    }
    try {
      ts.Verify();
      ADD_FAILURE() << "no error";
    } catch (const EkxSoapMessageError& e) {
      EXPECT_EQ(e.ErrorCode(), -53);
      EXPECT_STREQ(e.what(), "The SOAP timestamp is invalid");
    }
  }
}

// ---- username token

struct DigestRow {
  const char* Name;
  const char* Nonce;  // Base64
  const char* Created;
  const char* Password;
};
constexpr DigestRow DigestRows[] = {
    {"ascii", "MTIzNDU2Nzg5MGFiY2RlZg==", "2009-07-14T08:05:09Z", "secret"},
    {"multi-byte password", "AAECAwQFBgcICQoLDA0ODw==", "2009-07-14T08:05:09Z",
     "p\xc3\xa4ssw\xc3\xb6rd \xe2\x82\xac"},
    {"empty nonce", "", "2024-02-29T23:59:59Z", "pw"},
};

TEST_F(SoapHeaderItems, PasswordDigestEqualsSha1OfNonceCreatedPassword) {
  for (const DigestRow& r : DigestRows) {
    SCOPED_TRACE(r.Name);
    std::string expected =
        OpenSslSha1Base64(Base64Decoded(r.Nonce) + r.Created + std::string(r.Password));
    EXPECT_EQ(TkxSoapUsernameToken::ComputePasswordDigest(r.Nonce, r.Created, r.Password),
              expected);

    TkxSoapUsernameToken token(Config);
    token.SetUserName("alice");
    token.SetPassword(r.Password);
    token.SetPasswordType(kxwsse::PasswordDigest);
    token.SetNonce(r.Nonce);
    token.SetCreated(r.Created);
    IXMLDOMDocument doc = Load(Envelope());
    token.WriteTo(SecurityOf(doc));
    IXMLDOMNode written = FindChildElement(SecurityOf(doc), "UsernameToken");
    IXMLDOMNode password = FindChildElement(written, "Password");
    ASSERT_TRUE(password);
    EXPECT_EQ(password.text(), expected);
    EXPECT_EQ(GetAttributeValue(password, "Type"), kxwsse::PasswordDigest);
  }
  EXPECT_THROW(TkxSoapUsernameToken::ComputePasswordDigest("not*base64", "t", "p"),
               EkxEncoderError);
}

TEST_F(SoapHeaderItems, UsernameTokenElementLayout) {
  TkxSoapUsernameToken token(Config);
  token.SetID("UT-1");
  token.SetUserName("alice");
  token.SetPassword("secret");
  token.SetNonce("MTIzNDU2Nzg5MGFiY2RlZg==");
  token.SetCreated("2009-07-14T08:05:09Z");
  IXMLDOMDocument doc = Load(Envelope());
  token.WriteTo(SecurityOf(doc));
  ExpectHeaderContent(doc, std::string("<wsse:Security><wsse:UsernameToken wsu:Id=\"UT-1\">"
                                       "<wsse:Username>alice</wsse:Username>"
                                       "<wsse:Password Type=\"") +
                               kxwsse::PasswordText +
                               "\">secret</wsse:Password>"
                               "<wsse:Nonce EncodingType=\"" +
                               kxwsse::Base64Binary +
                               "\">MTIzNDU2Nzg5MGFiY2RlZg==</wsse:Nonce>"
                               "<wsu:Created>2009-07-14T08:05:09Z</wsu:Created>"
                               "</wsse:UsernameToken></wsse:Security>");
}

TEST_F(SoapHeaderItems, UsernameTokenPasswordCases) {
  struct Row {
    const char* Name;
    std::string PasswordType;
    const char* Password;
    std::optional<std::string> Written;  // Password text, or none for no element
  };
  const std::string digestUpper =
      std::string(kxwsse::PasswordDigest)
          .replace(std::string(kxwsse::PasswordDigest).find("#PasswordDigest"), 15,
                   "#PASSWORDDIGEST");
  const Row rows[] = {
      {"digest type, empty password", kxwsse::PasswordDigest, "", std::nullopt},
      {"digest URI in other letter case is clear text", digestUpper, "secret", "secret"},
      {"custom type is clear text", "urn:custom", "secret", "secret"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TkxSoapUsernameToken token(Config);
    token.SetUserName("alice");
    token.SetPassword(r.Password);
    token.SetPasswordType(r.PasswordType);
    IXMLDOMDocument doc = Load(Envelope());
    token.WriteTo(SecurityOf(doc));
    IXMLDOMNode password =
        FindChildElement(FindChildElement(SecurityOf(doc), "UsernameToken"), "Password");
    ASSERT_EQ(static_cast<bool>(password), r.Written.has_value());
    if (!password) continue;
    EXPECT_EQ(password.text(), *r.Written);
    EXPECT_EQ(GetAttributeValue(password, "Type"), r.PasswordType);
  }
}

TEST_F(SoapHeaderItems, UsernameTokenAutoCreate) {
  // Without a user name nothing is written, yet fresh values replace the old ones silently.
  TkxSoapUsernameToken token(Config);
  token.SetMode(tmAutoCreate);
  token.SetNonce("old");
  int changes = 0;
  token.OnChange = [&](TkxSoapUsernameToken&) { ++changes; };
  IXMLDOMDocument doc = Load(Envelope());
  token.WriteTo(SecurityOf(doc));
  EXPECT_FALSE(SecurityOf(doc).hasChildNodes());
  EXPECT_EQ(token.Created(), "2009-07-14T08:05:09Z");
  EXPECT_EQ(Base64Decoded(token.Nonce()).size(), 16u);
  EXPECT_EQ(changes, 0);

  // With one, the digest is made from the values just generated.
  token.SetUserName("alice");
  token.SetPassword("secret");
  token.SetPasswordType(kxwsse::PasswordDigest);
  const std::string before = token.Nonce();
  token.WriteTo(SecurityOf(doc));
  EXPECT_NE(token.Nonce(), before);
  IXMLDOMNode written = FindChildElement(SecurityOf(doc), "UsernameToken");
  EXPECT_EQ(GetChildText(written, "Nonce"), token.Nonce());
  EXPECT_EQ(GetChildText(written, "Password"),
            OpenSslSha1Base64(Base64Decoded(token.Nonce()) + token.Created() + "secret"));

  // An existing token in the extension namespace is left alone.
  IXMLDOMDocument again = Reparse(doc);
  token.WriteTo(SecurityOf(again));
  EXPECT_EQ(SecurityOf(again).childNodes().length(), 1);
}

// ---- reading back

TEST_F(SoapHeaderItems, ReadingBackWhatWasWritten) {
  TkxSoapTimestamp ts(Config);
  ts.SetID("TS-1");
  ts.SetCreated("2009-07-14T08:05:09Z");
  ts.SetExpires("2009-07-14T08:10:09Z");
  TkxSoapUsernameToken token(Config);
  token.SetID("UT-1");
  token.SetUserName("alice");
  token.SetPassword("secret");
  token.SetNonce("MTIzNDU2Nzg5MGFiY2RlZg==");
  token.SetCreated("2009-07-14T08:05:09Z");
  IXMLDOMDocument doc = Load(Envelope());
  ts.WriteTo(SecurityOf(doc));
  token.WriteTo(SecurityOf(doc));
  IXMLDOMDocument received = Reparse(doc);

  TkxSoapTimestamp ts2(Config);
  ts2.SetID("stale");
  ts2.ReadFrom(SecurityOf(received));
  EXPECT_EQ(ts2.ID(), "TS-1");
  EXPECT_EQ(ts2.Created(), ts.Created());
  EXPECT_EQ(ts2.Expires(), ts.Expires());

  TkxSoapUsernameToken token2(Config);
  token2.ReadFrom(SecurityOf(received));
  EXPECT_EQ(token2.ID(), "UT-1");
  EXPECT_EQ(token2.UserName(), "alice");
  EXPECT_EQ(token2.Password(), "secret");
  EXPECT_EQ(token2.PasswordType(), kxwsse::PasswordText);
  EXPECT_EQ(token2.Nonce(), token.Nonce());
  EXPECT_EQ(token2.Created(), token.Created());

  // Texts are trimmed, children found by local name in any namespace; a missing element clears.
  IXMLDOMDocument other = Load(
      Envelope("<wsse:Security><t:Timestamp xmlns:t=\"urn:t\"><t:Created>\n 2010-01-01T00:00:00Z \n"
               "</t:Created></t:Timestamp></wsse:Security>"));
  ts2.ReadFrom(SecurityOf(other));
  EXPECT_EQ(ts2.ID(), "");
  EXPECT_EQ(ts2.Created(), "2010-01-01T00:00:00Z");
  EXPECT_EQ(ts2.Expires(), "");
  token2.ReadFrom(SecurityOf(other));
  EXPECT_EQ(token2.UserName(), "");
  EXPECT_EQ(token2.Password(), "");
}

// Another sender's prefix for the utility namespace (zeep writes ns0:Id) reads as the Id; the
// configured prefix bound to some other namespace does not.
TEST_F(SoapHeaderItems, IdsAreReadByNamespaceWhateverThePrefix) {
  const std::string utility = std::string(" xmlns:ns0=\"") + kxns::WsseUtility + "\"";
  IXMLDOMDocument doc = Load(
      Envelope("<wsa:Action" + utility +
               " ns0:Id=\"A-1\">urn:act</wsa:Action><wsse:Security>"
               "<wsu:Timestamp" +
               utility +
               " ns0:Id=\"TS-9\"><wsu:Created>2010-01-01T00:00:00Z</wsu:Created></wsu:Timestamp>"
               "<wsse:UsernameToken xmlns:wsu=\"urn:not-utility\" "
               "wsu:Id=\"UT-9\"><wsse:Username>bob</wsse:Username>"
               "</wsse:UsernameToken></wsse:Security>"));
  TkxSoapTimestamp ts(Config);
  ts.ReadFrom(SecurityOf(doc));
  EXPECT_EQ(ts.ID(), "TS-9");
  TkxSoapUsernameToken token(Config);
  token.ReadFrom(SecurityOf(doc));
  EXPECT_EQ(token.UserName(), "bob");
  EXPECT_EQ(token.ID(), "");
  TkxSoapAddressList list(Config);
  list.ReadFrom(HeaderOf(doc));
  ASSERT_EQ(list.Count(), 1);
  EXPECT_EQ(list.Items(0)->ID(), "A-1");
}

TEST_F(SoapHeaderItems, NamesFollowTheConfiguredPrefixesAndIdName) {
  Config.Namespaces().FindNameSpace(Utility)->SetPrefix("u");
  Config.Namespaces().FindNameSpace(Extension)->SetPrefix("");
  Config.SetIdName("ID");
  TkxSoapTimestamp ts(Config);
  ts.SetID("T");
  ts.SetExpires("2009-07-14T08:10:09Z");
  TkxSoapUsernameToken token(Config);
  token.SetUserName("bob");
  IXMLDOMDocument doc = Load(Envelope());
  ts.WriteTo(SecurityOf(doc));
  token.WriteTo(SecurityOf(doc));
  ExpectHeaderContent(
      doc,
      "<wsse:Security><u:Timestamp u:ID=\"T\"><u:Expires>2009-07-14T08:10:09Z</u:Expires>"
      "</u:Timestamp><UsernameToken><Username>bob</Username></UsernameToken>"
      "</wsse:Security>");
}

// ---- addressing and mustUnderstand

TEST_F(SoapHeaderItems, AddressListWritesAndReadsBack) {
  TkxSoapAddressList list(Config);
  TkxSoapAddressItem* to = list.Add();
  to->SetName("To");
  to->SetValue("http://example.org/service");
  to->SetMustUnderstand(true);
  TkxSoapAddressItem* action = list.Add();
  action->SetName("Action");
  action->SetID("A-1");
  action->SetValue("urn:act");
  TkxSoapAddressItem* reply = list.Add();
  reply->SetName("MessageID");  // no value: an empty element
  IXMLDOMDocument doc = Load(Envelope(""));
  list.WriteTo(HeaderOf(doc));
  EXPECT_EQ(HeaderOf(doc).firstChild().xml(),
            "<wsa:To env:mustUnderstand=\"1\">http://example.org/service</wsa:To>");
  EXPECT_EQ(HeaderOf(doc).childNodes().item(1).xml(),
            "<wsa:Action wsu:Id=\"A-1\">urn:act</wsa:Action>");
  EXPECT_EQ(HeaderOf(doc).lastChild().xml(), "<wsa:MessageID/>");

  TkxSoapAddressList read(Config);
  read.Add()->SetName("stale");
  read.ReadFrom(HeaderOf(Reparse(doc)));
  ASSERT_EQ(read.Count(), 3);
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(read.Items(i)->Name(), list.Items(i)->Name());
    EXPECT_EQ(read.Items(i)->ID(), list.Items(i)->ID());
    EXPECT_EQ(read.Items(i)->Value(), list.Items(i)->Value());
    EXPECT_EQ(read.Items(i)->MustUnderstand(), list.Items(i)->MustUnderstand());
  }
}

TEST_F(SoapHeaderItems, AddressListStopsAtAnExistingElement) {
  TkxSoapAddressList list(Config);
  list.Add()->SetName("Action");
  list.Add()->SetName("To");
  list.Add()->SetName("ReplyTo");
  // The first item is written; To already exists, so neither it nor ReplyTo is.
  IXMLDOMDocument doc = Load(Envelope("<wsa:To>x</wsa:To>"));
  list.WriteTo(HeaderOf(doc));
  EXPECT_EQ(HeaderOf(doc).xml().find("ReplyTo"), std::string::npos);
  EXPECT_EQ(HeaderOf(doc).childNodes().length(), 2);

  // Already there as the first item: nothing at all.
  TkxSoapAddressList first(Config);
  first.Add()->SetName("To");
  first.Add()->SetName("Action");
  IXMLDOMDocument doc2 = Load(Envelope("<wsa:To>x</wsa:To>"));
  first.WriteTo(HeaderOf(doc2));
  EXPECT_EQ(HeaderOf(doc2).childNodes().length(), 1);
}

TEST_F(SoapHeaderItems, AddressListReadsOnlyTheAddressingNamespace) {
  IXMLDOMDocument doc = Load(
      Envelope("<wsse:Security/><a:To xmlns:a=\"HTTP://WWW.W3.ORG/2005/08/ADDRESSING\"> x </a:To>"
               "<b:To xmlns:b=\"urn:other\">y</b:To>text<!--c--><wsa:Action>z</wsa:Action>"));
  TkxSoapAddressList list(Config);
  list.ReadFrom(HeaderOf(doc));
  ASSERT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Items(0)->Name(), "To");
  EXPECT_EQ(list.Items(0)->Value(), "x");
  EXPECT_EQ(list.Items(1)->Name(), "Action");
}

TEST_F(SoapHeaderItems, ReadMustUnderstandValues) {
  struct Row {
    const char* Attribute;  // on the element, "" for none
    bool Expected;
  };
  constexpr Row rows[] = {
      {"soapenv:mustUnderstand=\"1\"", true},
      {"soapenv:mustUnderstand=\"TRUE\"", true},
      {"soapenv:mustUnderstand=\"true\"", true},
      {"soapenv:mustUnderstand=\"0\"", false},
      {"soapenv:mustUnderstand=\"false\"", false},
      {"soapenv:mustUnderstand=\" 1\"", false},
      {"mustUnderstand=\"1\"", false},
      {"", false},
      // Any prefix bound to the envelope's namespace counts; the prefix alone does not.
      {"xmlns:S=\"http://schemas.xmlsoap.org/soap/envelope/\" S:mustUnderstand=\"1\"", true},
      {"xmlns:env=\"http://www.w3.org/2003/05/soap-envelope\" env:mustUnderstand=\"1\"", false},
      {"xmlns:x=\"urn:other\" x:mustUnderstand=\"1\"", false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Attribute);
    IXMLDOMDocument doc = Load(
        Envelope(std::string("<wsa:To ") + r.Attribute + "/>", kxns::Soap11Envelope, "soapenv"));
    EXPECT_EQ(ReadMustUnderstand(HeaderOf(doc).firstChild()), r.Expected);
  }
  // An envelope in a prefix the configuration does not know, and one in the default namespace.
  IXMLDOMDocument prefixed =
      Load(Envelope("<wsa:To s:mustUnderstand=\"true\"/>", kxns::Soap12Envelope, "s"));
  EXPECT_TRUE(ReadMustUnderstand(HeaderOf(prefixed).firstChild()));
  IXMLDOMDocument plain =
      Load(std::string("<Envelope xmlns=\"") + kxns::Soap11Envelope + "\"><Header>" +
           "<a xmlns:q=\"" + kxns::Soap11Envelope + "\" q:mustUnderstand=\"1\"/>" +
           "<b mustUnderstand=\"1\"/></Header></Envelope>");
  EXPECT_TRUE(ReadMustUnderstand(HeaderOf(plain).firstChild()));
  EXPECT_FALSE(ReadMustUnderstand(HeaderOf(plain).lastChild()));  // unprefixed: no namespace
}

TEST_F(SoapHeaderItems, AddMustUnderstandIsAlwaysBound) {
  const std::string soap11 = kxns::Soap11Envelope;
  const std::string soap12 = kxns::Soap12Envelope;
  struct Row {
    const char* Name;
    std::string Document;  // the new element goes into the first Header element
    TkxSoapVersion Version;
    std::string Expected;  // the new element as written
  };
  const Row rows[] = {
      {"the envelope's own prefix, nothing declared",
       "<soap:Envelope xmlns:soap=\"" + soap11 + "\"><soap:Header/></soap:Envelope>", svSoap1_1,
       "<a soap:mustUnderstand=\"1\"/>"},
      {"SOAP 1.2 in another prefix",
       "<S:Envelope xmlns:S=\"" + soap12 + "\"><S:Header/></S:Envelope>", svSoap1_2,
       "<a S:mustUnderstand=\"1\"/>"},
      {"the configured prefix when the namespace has two",
       "<S:Envelope xmlns:S=\"" + soap11 + "\"><S:Header xmlns:soapenv=\"" + soap11 +
           "\"/></S:Envelope>",
       svSoap1_1, "<a soapenv:mustUnderstand=\"1\"/>"},
      {"default namespace: the configured prefix is declared",
       "<Envelope xmlns=\"" + soap11 + "\"><Header/></Envelope>", svSoap1_1,
       "<a xmlns:soapenv=\"" + soap11 + "\" soapenv:mustUnderstand=\"1\"/>"},
      {"a nearer declaration hides the envelope's prefix",
       "<env:Envelope xmlns:env=\"" + soap12 +
           "\"><env:Header><h xmlns:env=\"urn:other\"/></env:Header></env:Envelope>",
       svSoap1_2, "<a xmlns:env1=\"" + soap12 + "\" env1:mustUnderstand=\"1\"/>"},
      {"the version's namespace, not the envelope's",
       "<env:Envelope xmlns:env=\"" + soap12 + "\"><env:Header/></env:Envelope>", svSoap1_1,
       "<a xmlns:soapenv=\"" + soap11 + "\" soapenv:mustUnderstand=\"1\"/>"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    IXMLDOMDocument doc = Load(r.Document);
    IXMLDOMNode parent = HeaderOf(doc);
    if (IXMLDOMNode inner = parent.firstChild()) parent = inner;
    IXMLDOMElement a = doc.createElement("a");
    parent.appendChild(a);
    AddMustUnderstand(a, false, r.Version, Config);
    EXPECT_EQ(a.attributes().length(), 0);
    AddMustUnderstand(a, true, r.Version, Config);
    EXPECT_EQ(a.xml(), r.Expected);
    // Parsed again, the attribute is in the version's envelope namespace.
    IXMLDOMDocument again = Reparse(doc);
    IXMLDOMNode read = FindChildElement(HeaderOf(again), "a");
    if (!read) read = FindChildElement(HeaderOf(again).firstChild(), "a");
    ASSERT_TRUE(read);
    IXMLDOMNode attribute = read.attributes().item(read.attributes().length() - 1);
    EXPECT_EQ(attribute.baseName(), "mustUnderstand");
    EXPECT_EQ(attribute.namespaceURI(), SoapEnvelopeNamespaces[r.Version]);
  }
  // An element of its own, and a configured prefix that the element itself uses.
  IXMLDOMDocument doc = Load(Envelope(""));
  IXMLDOMElement alone = doc.createElement("soapenv:x");
  AddMustUnderstand(alone, true, svSoap1_1, Config);
  EXPECT_EQ(alone.xml(),
            "<soapenv:x xmlns:soapenv1=\"" + soap11 + "\" soapenv1:mustUnderstand=\"1\"/>");
  TkxXmlSecurityConfig empty;
  empty.Namespaces().FindNameSpace(kxns::Soap12Envelope)->SetPrefix("");
  IXMLDOMElement b = doc.createElement("b");
  AddMustUnderstand(b, true, svSoap1_2, empty);
  EXPECT_EQ(b.getAttribute("env:mustUnderstand"), "1");
  EXPECT_EQ(b.getAttribute("xmlns:env"), soap12);
}

// ---- notification, copying and persistence

TEST_F(SoapHeaderItems, SettersNotifyOnlyOnChange) {
  TkxSoapTimestamp ts(Config);
  TkxSoapUsernameToken token(Config);
  TkxSoapAddressList list(Config);
  int changes = 0;
  ts.OnChange = [&](TkxSoapTimestamp&) { ++changes; };
  token.OnChange = [&](TkxSoapUsernameToken&) { ++changes; };
  list.OnChange = [&](TCollection&, TCollectionItem*) { ++changes; };
  ts.SetAutoCreateTTL(300);
  ts.SetMode(tmManual);
  token.SetPassword("");
  EXPECT_EQ(changes, 0);
  ts.SetAutoCreateTTL(60);
  token.SetPassword("x");
  TkxSoapAddressItem* item = list.Add();
  item->SetName("To");
  item->SetName("To");
  item->SetMustUnderstand(true);
  EXPECT_EQ(changes, 5);
  ts.Clear();  // nothing to clear
  EXPECT_EQ(changes, 5);
}

TEST_F(SoapHeaderItems, AssignCopiesEveryValue) {
  TkxSoapTimestamp ts(Config);
  ts.SetID("T");
  ts.SetCreated("c");
  ts.SetExpires("e");
  ts.SetMode(tmAutoCreate);
  ts.SetAutoCreateTTL(42);
  TkxSoapTimestamp ts2(Config);
  ts2.Assign(ts);
  EXPECT_EQ(WriteObjectProperties(ts2), WriteObjectProperties(ts));

  TkxSoapUsernameToken token(Config);
  token.SetUserName("u");
  token.SetPassword("p");
  token.SetMode(tmAutoCreate);
  TkxSoapUsernameToken token2(Config);
  token2.Assign(token);
  EXPECT_EQ(token2.Password(), "p");  // run-time values are copied too
  EXPECT_EQ(WriteObjectProperties(token2), WriteObjectProperties(token));

  EXPECT_THROW(ts.Assign(token), EConvertError);
  EXPECT_THROW(token.Assign(ts), EConvertError);
}

// The three items stored together, as a message stores them.
class THolder : public TPersistent {
 public:
  explicit THolder(const TkxXmlSecurityConfig& Config)
      : Timestamp(Config), UsernameToken(Config), Addressing(Config, this) {}
  void DefineProperties(TFiler& Filer) override {
    Filer.ObjectProperty("Timestamp", Timestamp);
    Filer.CollectionProperty("Addressing", Addressing);
    Filer.ObjectProperty("UsernameToken", UsernameToken);
  }
  TkxSoapTimestamp Timestamp;
  TkxSoapUsernameToken UsernameToken;
  TkxSoapAddressList Addressing;
};

TEST_F(SoapHeaderItems, PersistenceRoundTripLeavesThePasswordOut) {
  THolder stored(Config);
  stored.Timestamp.SetID("T");
  stored.Timestamp.SetMode(tmAutoCreate);
  stored.Timestamp.SetAutoCreateTTL(600);
  stored.UsernameToken.SetUserName("alice");
  stored.UsernameToken.SetPassword("do-not-store");
  stored.UsernameToken.SetPasswordType(kxwsse::PasswordDigest);
  stored.UsernameToken.SetNonce("bm9uY2U=");
  stored.UsernameToken.SetMode(tmAutoCreate);
  TkxSoapAddressItem* to = stored.Addressing.Add();
  to->SetName("To");
  to->SetID("A");
  to->SetValue("urn:to");
  to->SetMustUnderstand(true);
  stored.Addressing.Add()->SetName("Action");

  const std::string text = WriteObjectProperties(stored);
  EXPECT_EQ(text.find("do-not-store"), std::string::npos) << text;
  EXPECT_EQ(text.find("Password ="), std::string::npos) << text;
  EXPECT_NE(text.find("Timestamp.Mode = tmAutoCreate"), std::string::npos) << text;

  THolder loaded(Config);
  ReadObjectProperties(text, loaded);
  EXPECT_EQ(WriteObjectProperties(loaded), text);
  EXPECT_EQ(loaded.UsernameToken.Password(), "");
  ASSERT_EQ(loaded.Addressing.Count(), 2);
  EXPECT_TRUE(loaded.Addressing.Items(0)->MustUnderstand());
  EXPECT_EQ(loaded.Addressing.Items(0)->Value(), "urn:to");

  // Defaults are not stored, and a value of the wrong type is refused.
  THolder fresh(Config);
  EXPECT_EQ(WriteObjectProperties(fresh.Timestamp), "");
  EXPECT_EQ(WriteObjectProperties(fresh.UsernameToken), "");
  EXPECT_THROW(ReadObjectProperties("Timestamp.AutoCreateTTL = 'x'\n", loaded), EReadError);
  EXPECT_THROW(ReadObjectProperties("Timestamp.Mode = tmSometimes\n", loaded), EReadError);
  EXPECT_THROW(ReadObjectProperties("Timestamp.AutoCreateTTL = 99999999999\n", loaded), EReadError);
  EXPECT_THROW(ReadObjectProperties("UsernameToken.Password = 'x'\n", loaded), EReadError);
}

}  // namespace
}  // namespace kx
