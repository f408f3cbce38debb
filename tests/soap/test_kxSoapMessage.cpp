// The SOAP message component: loading an envelope, the SOAP 1.1 / 1.2 rules for content type
// and SOAPAction, the multipart/related header parameters, reset and clear, defaults, change
// notification of settings and companions, the certificate event dispatchers and persistence.
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/request/kxHeaderFieldList.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kx {
namespace {

// The workbench's SOAP 1.1 sample envelope.
const std::vector<std::string> Soap11Sample = {
    R"(<?xml version="1.0" encoding="UTF-8"?>)",
    R"(<soap:Envelope xmlns:soap="http://schemas.xmlsoap.org/soap/envelope/">)",
    R"(    <soap:Header>)",
    R"(      <Operation Id="MsgOperation">TestAction</Operation>)",
    R"(    </soap:Header>)",
    R"(    <soap:Body Id="MsgBody">)",
    R"(      <TestData>data</TestData>)",
    R"(    </soap:Body>)",
    R"(</soap:Envelope>)"};

const std::vector<std::string> Soap12Sample = {
    R"(<env:Envelope xmlns:env="http://www.w3.org/2003/05/soap-envelope">)",
    R"(  <env:Body><m:Ping xmlns:m="urn:ping"/></env:Body>)", R"(</env:Envelope>)"};

std::unique_ptr<TStringList> Lines(const std::vector<std::string>& Text) {
  auto lines = std::make_unique<TStringList>();
  for (const std::string& line : Text) lines->Add(line);
  return lines;
}

// The header lines a sender would write for the message.
std::unique_ptr<TStringList> ComposedHeader(TkxSoapMessage& Message) {
  auto lines = std::make_unique<TStringList>();
  Message.ComposeRequest(*lines);
  return lines;
}

std::string ContentTypeLine(TStringList& Header) {
  TkxHeaderFieldList fields;
  fields.Parse(0, Header);
  return fields.GetFieldValue("Content-Type");
}

TEST(SoapMessage, LoadEnvelopeSoap11) {
  TkxSoapMessage message;
  message.Signatures().Add()->References().Add();
  message.Header().SetCharSet("iso-8859-1");
  message.LoadEnvelope(*Lines(Soap11Sample), "");
  ASSERT_EQ(message.Items().Count(), 1);
  auto* part = dynamic_cast<TkxXmlItem*>(message.Items().Items(0));
  ASSERT_NE(part, nullptr);
  EXPECT_EQ(part->XmlText(), Lines(Soap11Sample)->Text());
  EXPECT_EQ(part->CharSet(), "iso-8859-1");
  EXPECT_EQ(message.SoapVersion(), svSoap1_1);
  EXPECT_EQ(message.Header().ContentType(), "text/xml");
  EXPECT_EQ(message.Header().SoapAction(), "");
  EXPECT_EQ(message.Header().CharSet(), "iso-8859-1");
  EXPECT_EQ(message.Signatures().Count(), 0);
  // The composed body shows the envelope line by line.
  EXPECT_EQ(message.RequestSource().Text(), Lines(Soap11Sample)->Text());
  std::unique_ptr<TStringList> header = ComposedHeader(message);
  EXPECT_EQ(ContentTypeLine(*header), "text/xml; charset=iso-8859-1");
  EXPECT_EQ(header->IndexOfName("SOAPAction"), -1);
}

TEST(SoapMessage, SoapActionFollowsTheVersion) {
  struct Row {
    const char* Name;
    std::vector<std::string> Envelope;
    const char* Action;
    TkxSoapVersion Version;
    const char* ContentType;
    const char* SoapActionLine;  // "" for none
  };
  const Row rows[] = {
      {"SOAP 1.1 keeps the action unchanged", Soap11Sample, "\"urn:example:Do\"", svSoap1_1,
       "text/xml", "SOAPAction: \"urn:example:Do\""},
      {"SOAP 1.2 drops it", Soap12Sample, "urn:example:Do", svSoap1_2, "application/soap+xml", ""},
      {"a 1.2 namespace in a comment counts",
       {"<!-- see http://www.w3.org/2003/05/soap-envelope -->",
        "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body/></s:Envelope>"},
       "urn:x",
       svSoap1_2,
       "application/soap+xml",
       ""},
      {"the namespace test is case-sensitive",
       {"<s:Envelope xmlns:s=\"HTTP://WWW.W3.ORG/2003/05/SOAP-ENVELOPE\"><s:Body/></s:Envelope>"},
       "urn:x",
       svSoap1_1,
       "text/xml",
       "SOAPAction: urn:x"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    TkxSoapMessage message;
    message.LoadEnvelope(*Lines(r.Envelope), r.Action);
    EXPECT_EQ(message.SoapVersion(), r.Version);
    EXPECT_EQ(message.Header().ContentType(), r.ContentType);
    std::unique_ptr<TStringList> header = ComposedHeader(message);
    bool found = false;
    for (int i = 0; i < header->Count(); ++i) {
      if ((*header)[i].rfind("SOAPAction", 0) == 0) {
        EXPECT_EQ((*header)[i], r.SoapActionLine);
        found = true;
      }
    }
    EXPECT_EQ(found, *r.SoapActionLine != '\0');
  }
}

TEST(SoapMessage, MultipartRelatedHeaderParameters) {
  TkxSoapMessage message;
  message.LoadEnvelope(*Lines(Soap11Sample), "");
  TkxXmlItem& xml = static_cast<TkxXmlItem&>(*message.Items().Items(0));
  xml.SetContentID("<root@example>");
  xml.SetContentType("application/xop+xml");
  message.AddAttachmentPart()->SetContentID("<att@example>");
  EXPECT_EQ(message.GetItemsContentType(), "multipart/related");
  EXPECT_EQ(message.Header().ContentType(), "multipart/related");
  std::unique_ptr<TStringList> header = ComposedHeader(message);
  EXPECT_EQ(message.Header().Start(), "<root@example>");
  EXPECT_EQ(message.Header().SubType(), "application/xop+xml");
  EXPECT_EQ(ContentTypeLine(*header),
            "multipart/related; boundary=" + message.Header().Boundary() +
                "; charset=utf-8; type=application/xop+xml; start=<root@example>");

  // Values set before stay.
  TkxSoapMessage preset;
  preset.AddXmlPart("<e/>")->SetContentID("<a>");
  preset.AddAttachmentPart();
  preset.Header().SetStart("<given>");
  preset.Header().SetSubType("text/xml");
  preset.UpdateHeader();
  EXPECT_EQ(preset.Header().Start(), "<given>");
  EXPECT_EQ(preset.Header().SubType(), "text/xml");

  // A single part or a plain request item leaves the parameters alone.
  TkxSoapMessage single;
  single.AddXmlPart("<e/>")->SetContentID("<a>");
  single.UpdateHeader();
  EXPECT_EQ(single.Header().Start(), "");
  TkxSoapMessage plain;
  plain.AddTextItem("x");
  EXPECT_EQ(plain.GetItemsContentType(), "");
  plain.AddFormField("a", "1");
  plain.AddFormField("b", "2");
  plain.AddTextItem("y");
  EXPECT_EQ(plain.GetItemsContentType(), "");
}

TEST(SoapMessage, ResetAndClear) {
  TkxSoapMessage message;
  message.LoadEnvelope(*Lines(Soap11Sample), "urn:a");
  message.Header().SetCharSet("windows-1252");
  message.Timestamp().SetMode(tmAutoCreate);
  message.Timestamp().SetAutoCreateTTL(60);
  message.Timestamp().SetCreated("c");
  message.UsernameToken().SetUserName("u");
  message.Addressing().Add()->SetName("To");
  message.Namespaces().AddNameSpace("x", "urn:x");
  message.SetBodyID("b");
  message.SetMustUnderstandSecurity(true);
  message.SetVerifyTimestamp(false);
  message.SetProtectionMode(ProtectionFlag(pmSign));
  message.SetSignBeforeEncrypt(false);
  message.SetEncodingStyle("urn:style");
  message.SecurityConfig().SetIdName("ID");
  message.EncryptedKey().SetEncryptionMethod("urn:other");
  message.Signatures().Add();

  message.Clear();
  EXPECT_EQ(message.Header().CharSet(), "windows-1252");
  EXPECT_EQ(message.Items().Count(), 0);
  EXPECT_EQ(message.Header().SoapAction(), "");
  EXPECT_EQ(message.SoapVersion(), svSoap1_2);
  EXPECT_EQ(message.BodyID(), "");
  EXPECT_FALSE(message.MustUnderstandSecurity());
  EXPECT_EQ(message.Timestamp().Created(), "");
  EXPECT_EQ(message.Timestamp().Mode(), tmAutoCreate);
  EXPECT_EQ(message.Timestamp().AutoCreateTTL(), 60);
  EXPECT_EQ(message.UsernameToken().UserName(), "");
  EXPECT_EQ(message.Addressing().Count(), 0);
  EXPECT_EQ(message.Namespaces().Count(), 0);
  EXPECT_EQ(message.Signatures().Count(), 0);
  EXPECT_EQ(message.EncryptedKey().EncryptionMethod(),
            "http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p");
  // What survives a reset.
  EXPECT_FALSE(message.VerifyTimestamp());
  EXPECT_EQ(message.ProtectionMode(), ProtectionFlag(pmSign));
  EXPECT_FALSE(message.SignBeforeEncrypt());
  EXPECT_EQ(message.EncodingStyle(), "urn:style");
  EXPECT_EQ(message.SecurityConfig().IdName(), "ID");

  message.ResetContent();
  EXPECT_EQ(message.Header().CharSet(), "utf-8");
  EXPECT_EQ(message.Header().Accept(), "*/*");
}

TEST(SoapMessage, Defaults) {
  TkxSoapMessage message;
  EXPECT_EQ(message.SoapVersion(), svSoap1_2);
  EXPECT_TRUE(message.VerifyTimestamp());
  EXPECT_FALSE(message.MustUnderstandSecurity());
  EXPECT_EQ(message.ProtectionMode(), 0u);
  EXPECT_TRUE(message.SignBeforeEncrypt());
  EXPECT_EQ(message.EncodingStyle(), "http://schemas.xmlsoap.org/soap/encoding/");
  EXPECT_EQ(message.EncryptedKey().KeyClassName(), "TkxXmlSKIKeyInfo");
  EXPECT_EQ(message.EncryptedKey().EncryptionMethod(),
            "http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p");
  EXPECT_EQ(message.EncryptedKey().References().Count(), 0);
  EXPECT_EQ(message.AddressBookStore().StoreName(), "addressbook");
  EXPECT_EQ(message.Header().CharSet(), "utf-8");
  EXPECT_EQ(message.Header().Message(), &message);
  EXPECT_EQ(message.Addressing().Message(), &message);
  EXPECT_EQ(message.Timestamp().AutoCreateTTL(), 300);
  EXPECT_GE(message.Header().KnownFieldNames().IndexOf("soapaction"), 0);
}

TEST(SoapMessage, EachEffectiveChangeNotifiesOnce) {
  TkxSoapMessage message;
  int changes = 0;
  message.OnChanged = [&](TkxHttpRequest&) { ++changes; };
  struct Row {
    const char* Name;
    std::function<void()> Same;  // sets the current value
    std::function<void()> New;   // sets another value
  };
  const Row rows[] = {
      {"SoapVersion", [&] { message.SetSoapVersion(svSoap1_2); },
       [&] { message.SetSoapVersion(svSoap1_1); }},
      {"VerifyTimestamp", [&] { message.SetVerifyTimestamp(true); },
       [&] { message.SetVerifyTimestamp(false); }},
      {"ProtectionMode", [&] { message.SetProtectionMode(0); },
       [&] { message.SetProtectionMode(ProtectionFlag(pmEncrypt)); }},
      {"SignBeforeEncrypt", [&] { message.SetSignBeforeEncrypt(true); },
       [&] { message.SetSignBeforeEncrypt(false); }},
      {"MustUnderstandSecurity", [&] { message.SetMustUnderstandSecurity(false); },
       [&] { message.SetMustUnderstandSecurity(true); }},
      {"BodyID", [&] { message.SetBodyID(""); }, [&] { message.SetBodyID("b"); }},
      {"EncodingStyle", [&] { message.SetEncodingStyle(message.EncodingStyle()); },
       [&] { message.SetEncodingStyle("urn:e"); }},
      {"Timestamp", [&] { message.Timestamp().SetID(""); },
       [&] { message.Timestamp().SetID("t"); }},
      {"UsernameToken", [&] { message.UsernameToken().SetNonce(""); },
       [&] { message.UsernameToken().SetNonce("n"); }},
      {"SecurityConfig", [&] { message.SecurityConfig().SetIdName("Id"); },
       [&] { message.SecurityConfig().SetIdName("ID"); }},
      {"EncryptedKey", [&] { message.EncryptedKey().SetID(""); },
       [&] { message.EncryptedKey().SetID("k"); }},
      {"Header", [&] { message.Header().SetStart(""); }, [&] { message.Header().SetStart("<s>"); }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Name);
    changes = 0;
    r.Same();
    EXPECT_EQ(changes, 0);
    r.New();
    EXPECT_EQ(changes, 1);
  }
  // Collections report through the same handling, and the cached body goes with each change.
  changes = 0;
  message.Addressing().Add()->SetName("To");
  message.Signatures().Add();
  message.Namespaces().AddNameSpace("p", "urn:p");
  EXPECT_GE(changes, 3);
  TkxXmlItem* part = message.AddXmlPart("<a/>");
  EXPECT_EQ(message.RequestSource().Text(), "<a/>\r\n");
  part->SetXmlText("<b/>");
  EXPECT_EQ(message.RequestSource().Text(), "<b/>\r\n");
}

TEST(SoapMessage, CertificateDispatchers) {
  TkxSoapMessage message;
  TkxCertificateList extra(false);
  TkxCertificate* certificate = nullptr;
  std::string storeName = "MY";
  TkxCertificateStoreLocation location = slLocalMachine;
  bool handled = false;
  message.DoGetEncryptionCertificate(nullptr, certificate, extra, storeName, location, handled);
  EXPECT_EQ(certificate, nullptr);
  EXPECT_EQ(storeName, "MY");
  EXPECT_EQ(location, slLocalMachine);
  EXPECT_FALSE(handled);

  TkxSoapMessage* sender = nullptr;
  message.OnGetEncryptionCertificate =
      [&](TkxSoapMessage& Sender, TkxXmlKeyInfo*, TkxCertificate*&, TkxCertificateList&,
          std::string& AStoreName, TkxCertificateStoreLocation& AStoreLocation, bool& Handled) {
        sender = &Sender;
        AStoreName = "addressbook";
        AStoreLocation = slCurrentUser;
        Handled = true;
      };
  message.DoGetEncryptionCertificate(nullptr, certificate, extra, storeName, location, handled);
  EXPECT_EQ(sender, &message);
  EXPECT_EQ(storeName, "addressbook");
  EXPECT_EQ(location, slCurrentUser);
  EXPECT_TRUE(handled);

  // Both signing events run, the second seeing what the first left.
  std::vector<std::string> calls;
  TkxCertificate* supplied = reinterpret_cast<TkxCertificate*>(&calls);  // never dereferenced
  message.OnGetSigningCertificate = [&](TkxSoapMessage&, TkxXmlKeyInfo*,
                                        TkxCertificate*& ACertificate, TkxCertificateList&,
                                        bool& Handled) {
    calls.push_back("first");
    ACertificate = supplied;
    Handled = true;
  };
  message.OnGetSigningCertificateEx = [&](TkxSoapMessage&, TkxXmlKeyInfo*,
                                          TkxCertificate*& ACertificate, TkxCertificateList&,
                                          std::string& AStoreName, TkxCertificateStoreLocation&,
                                          bool& Handled) {
    calls.push_back(std::string("second ") + (ACertificate == supplied ? "sees it" : "sees none") +
                    (Handled ? " handled" : "") + " in " + AStoreName);
  };
  std::string name = "MY";
  TkxCertificateStoreLocation where = slCurrentUser;
  message.RequestSigningCertificate(nullptr, certificate, where, name);
  EXPECT_EQ(certificate, supplied);
  EXPECT_EQ(calls, (std::vector<std::string>{"first", "second sees it handled in MY"}));
}

TEST(SoapMessage, PersistenceRoundTrip) {
  TkxSoapMessage stored;
  stored.LoadEnvelope(*Lines(Soap11Sample), "urn:a");
  TkxAttachmentItem* attachment = stored.AddAttachmentPart();
  attachment->SetContentID("<att>");
  attachment->SetContentType("image/png");
  attachment->ExtraFields().Add("X-Note: one");
  stored.SetBodyID("MsgBody");
  stored.SetSoapVersion(svSoap1_1);
  stored.SetProtectionMode(ProtectionFlag(pmSign) | ProtectionFlag(pmEncrypt));
  stored.SetVerifyTimestamp(false);
  stored.Timestamp().SetMode(tmAutoCreate);
  stored.UsernameToken().SetUserName("alice");
  stored.UsernameToken().SetPassword("secret");
  TkxSoapAddressItem* to = stored.Addressing().Add();
  to->SetName("To");
  to->SetValue("urn:to");
  stored.Signatures().Add()->SetID("sig-1");
  stored.Namespaces().AddNameSpace("m", "urn:m");
  stored.SecurityConfig().SetIdName("ID");

  const std::string text = WriteObjectProperties(stored);
  EXPECT_EQ(text.find("secret"), std::string::npos) << text;
  EXPECT_NE(text.find("'TkxXmlItem'"), std::string::npos) << text;
  EXPECT_NE(text.find("ProtectionMode = [pmSign, pmEncrypt]"), std::string::npos) << text;

  TkxSoapMessage loaded;
  ReadObjectProperties(text, loaded);
  EXPECT_EQ(WriteObjectProperties(loaded), text);
  ASSERT_EQ(loaded.Items().Count(), 2);
  auto* xml = dynamic_cast<TkxXmlItem*>(loaded.Items().Items(0));
  ASSERT_NE(xml, nullptr);
  EXPECT_EQ(xml->XmlText(), Lines(Soap11Sample)->Text());
  auto* att = dynamic_cast<TkxAttachmentItem*>(loaded.Items().Items(1));
  ASSERT_NE(att, nullptr);
  EXPECT_EQ(att->ContentType(), "image/png");
  EXPECT_EQ(att->ExtraFields().Text(), "X-Note: one\r\n");
  EXPECT_EQ(loaded.Header().SoapAction(), "urn:a");
  EXPECT_EQ(loaded.UsernameToken().Password(), "");
}

TEST(SoapMessageHeader, CopyAndParse) {
  TkxSoapMessageHeader source;
  source.SetStart("<s>");
  source.SetSubType("text/xml");
  source.SetSoapAction("urn:a");
  source.SetHost("example.org");
  TkxSoapMessageHeader copy;
  copy.Assign(source);
  EXPECT_EQ(copy.Start(), "<s>");
  EXPECT_EQ(copy.SubType(), "text/xml");
  EXPECT_EQ(copy.SoapAction(), "urn:a");
  EXPECT_EQ(copy.Host(), "example.org");
  TkxHttpRequestHeader plain;
  plain.SetHost("other");
  copy.Assign(plain);  // the request header's values only
  EXPECT_EQ(copy.Host(), "other");
  EXPECT_EQ(copy.Start(), "<s>");

  // A stand-alone header writes SOAPAction; parsing takes the parameters back.
  TStringList lines;
  TkxHeaderFieldList fields;
  fields.Parse(0, lines);
  source.SetContentType("multipart/related");
  source.SetBoundary("b1");
  source.AssignFields(fields);
  EXPECT_GE(lines.IndexOf("SOAPAction: urn:a"), 0) << lines.Text();
  TkxSoapMessageHeader parsed;
  fields.Parse(0, lines);
  parsed.ParseFields(fields);
  EXPECT_EQ(parsed.Start(), "<s>");
  EXPECT_EQ(parsed.SubType(), "text/xml");
  EXPECT_EQ(parsed.Boundary(), "b1");
  EXPECT_EQ(parsed.SoapAction(), "urn:a");
  EXPECT_EQ(parsed.CharSet(), "utf-8");

  parsed.ClearFields();
  EXPECT_EQ(parsed.Start(), "");
  EXPECT_EQ(parsed.SoapAction(), "");
  EXPECT_EQ(parsed.CharSet(), "utf-8");
}

}  // namespace
}  // namespace kx
