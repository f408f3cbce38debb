// Security descriptions: defaults, persistence, change notification, the objects they create
// (key infos with a token id generated once, signatures, encrypted keys) and the copy-backs.
#include <kxsoap/soap/kxSoapSecurityInfo.h>

#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxtest/kxXmlSecTestSupport.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>

namespace kx {
namespace {

using namespace xmlsectest;

template <class TFunc>
void ExpectSoapError(TFunc Func, int32_t Code) {
  try {
    Func();
    ADD_FAILURE() << "no error, expected code " << Code;
  } catch (const EkxSoapMessageError& e) {
    EXPECT_EQ(e.ErrorCode(), Code) << e.Message();
  }
}

class SoapSecurityInfoTest : public ::testing::Test {
 protected:
  TkxXmlSecurityConfig Config;
};

TEST_F(SoapSecurityInfoTest, Defaults) {
  TkxSoapSignatureInfo signature;
  EXPECT_EQ(signature.KeyClassName(), "TkxXmlX509CertificateKeyInfo");
  EXPECT_EQ(signature.CanonicalizationMethod(), "http://www.w3.org/2001/10/xml-exc-c14n#");
  EXPECT_EQ(signature.CanonicalizationParameters(), "");
  EXPECT_EQ(signature.SignatureMethod(), "http://www.w3.org/2000/09/xmldsig#rsa-sha1");
  EXPECT_EQ(signature.References().Count(), 0);
  EXPECT_EQ(signature.ID(), "");
  EXPECT_EQ(signature.KeyParameters().X509DataIncludeFlags(), IncludeFlag(ifX509IssuerSerial));
  EXPECT_FALSE(signature.KeyParameters().X509DataIncludeCertificateChain());

  TkxSoapEncryptedKeyInfo key;
  EXPECT_EQ(key.KeyClassName(), "TkxXmlSKIKeyInfo");
  EXPECT_EQ(key.EncryptionMethod(), "http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p");
  EXPECT_EQ(key.References().Count(), 0);
  EXPECT_EQ(key.Owner(), nullptr);
  EXPECT_EQ(key.GetOwner(), nullptr);

  // SetDefaults clears the ids and keeps the X.509 data settings.
  signature.SetID("sig");
  signature.KeyParameters().SetBinarySecurityTokenID("X509-1");
  signature.KeyParameters().SetX509DataIncludeFlags(IncludeFlag(ifX509SKI));
  signature.KeyParameters().SetX509DataIncludeCertificateChain(true);
  signature.References().AddReference("#a");
  signature.SetKeyClassName("");
  signature.SetDefaults();
  EXPECT_EQ(signature.ID(), "");
  EXPECT_EQ(signature.KeyClassName(), "TkxXmlX509CertificateKeyInfo");
  EXPECT_EQ(signature.KeyParameters().BinarySecurityTokenID(), "");
  EXPECT_EQ(signature.References().Count(), 0);
  EXPECT_EQ(signature.KeyParameters().X509DataIncludeFlags(), IncludeFlag(ifX509SKI));
  EXPECT_TRUE(signature.KeyParameters().X509DataIncludeCertificateChain());
}

TEST_F(SoapSecurityInfoTest, PersistenceAndAssign) {
  TkxSoapSignatureInfo info;
  info.SetID("sig-1");
  info.SetKeyClassName("TkxXmlX509DataKeyInfo");
  info.SetCanonicalizationParameters("ds wsu");
  info.KeyParameters().SetBinarySecurityTokenID("X509-ABC");
  info.KeyParameters().SetX509DataIncludeFlags(IncludeFlag(ifX509SKI) |
                                               IncludeFlag(ifX509Certificate));
  info.KeyParameters().SetX509DataIncludeCertificateChain(true);
  info.References().AddReference("#MsgBody")->Transforms().Items(0)->SetParameters("#default");
  info.References().AddReference("#MsgOperation")->Transforms().Clear();

  const std::string text = WriteObjectProperties(info);
  EXPECT_NE(text.find("X509DataIncludeFlags = [ifX509SKI, ifX509Certificate]"), std::string::npos)
      << text;
  EXPECT_EQ(text.find("SignatureMethod"), std::string::npos) << text;  // defaults are not stored
  TkxSoapSignatureInfo read;
  ReadObjectProperties(text, read);
  TkxSoapSignatureInfo copy;
  copy.Assign(info);
  for (TkxSoapSignatureInfo* other : {&read, &copy}) {
    EXPECT_EQ(other->ID(), "sig-1");
    EXPECT_EQ(other->KeyClassName(), "TkxXmlX509DataKeyInfo");
    EXPECT_EQ(other->CanonicalizationParameters(), "ds wsu");
    EXPECT_EQ(other->KeyParameters().BinarySecurityTokenID(), "X509-ABC");
    EXPECT_EQ(other->KeyParameters().X509DataIncludeFlags(),
              info.KeyParameters().X509DataIncludeFlags());
    EXPECT_TRUE(other->KeyParameters().X509DataIncludeCertificateChain());
    ASSERT_EQ(other->References().Count(), 2);
    EXPECT_EQ(other->References().Items(0)->Transforms().Items(0)->Parameters(), "#default");
    EXPECT_EQ(other->References().Items(1)->Transforms().Count(), 0);
  }
  // The copy's parts are its own.
  copy.KeyParameters().SetBinarySecurityTokenID("X509-OTHER");
  copy.References().Items(0)->SetURI("#x");
  EXPECT_EQ(info.KeyParameters().BinarySecurityTokenID(), "X509-ABC");
  EXPECT_EQ(info.References().Items(0)->URI(), "#MsgBody");
  EXPECT_THROW(info.KeyParameters().Assign(Config), EConvertError);

  TkxSoapEncryptedKeyInfo key;
  key.SetEncryptionMethod("http://www.w3.org/2001/04/xmlenc#rsa-1_5");
  key.References().AddReference("#MsgBody", "#ED-1")->SetEncryptionMethod(kxalg::Aes128Cbc);
  TkxSoapEncryptedKeyInfo keyRead;
  ReadObjectProperties(WriteObjectProperties(key), keyRead);
  EXPECT_EQ(keyRead.EncryptionMethod(), "http://www.w3.org/2001/04/xmlenc#rsa-1_5");
  ASSERT_EQ(keyRead.References().Count(), 1);
  EXPECT_EQ(keyRead.References().Items(0)->EncryptedDataURI(), "#ED-1");
  EXPECT_EQ(keyRead.References().Items(0)->EncryptionMethod(), kxalg::Aes128Cbc);
}

TEST_F(SoapSecurityInfoTest, ChangesReachTheList) {
  TkxSoapSignatureList list;
  int changes = 0;
  list.OnChange = [&](TCollection&, TCollectionItem*) { ++changes; };
  TkxSoapSignatureInfo* info = list.Add();
  changes = 0;
  info->SetID("a");
  info->SetID("a");
  EXPECT_EQ(changes, 1);
  info->References().AddReference("#x");
  EXPECT_EQ(changes, 2);
  info->References().Items(0)->Transforms().Items(0)->SetParameters("ds");
  EXPECT_EQ(changes, 3);
  info->KeyParameters().SetSecurityTokenReferenceID("str");
  EXPECT_EQ(changes, 4);
  info->KeyParameters().SetX509DataIncludeCertificateChain(true);  // a plain setting
  EXPECT_EQ(changes, 4);

  TkxSoapEncryptedKeyInfo key;
  int keyChanges = 0;
  key.OnChange = [&](TkxSoapEncryptedKeyInfo& Sender) {
    EXPECT_EQ(&Sender, &key);
    ++keyChanges;
  };
  key.SetEncryptionMethod(kxalg::Rsa15);
  key.References().AddReference("#b")->SetEncryptionType(kxalg::EncryptionTypeElement);
  EXPECT_EQ(keyChanges, 3);
}

TEST_F(SoapSecurityInfoTest, KeyInfosFromTheDescription) {
  TkxSoapSignatureInfo info;
  info.KeyParameters().SetID("KI-1");
  info.KeyParameters().SetSecurityTokenReferenceID("STR-1");
  std::unique_ptr<TkxXmlKeyInfo> first = info.CreateKeyInfo(Config);
  std::unique_ptr<TkxXmlKeyInfo> second = info.CreateKeyInfo(Config);
  const std::string id = info.KeyParameters().BinarySecurityTokenID();
  EXPECT_TRUE(std::regex_match(id, std::regex("X509-[0-9A-F]{32}"))) << id;
  for (TkxXmlKeyInfo* k : {first.get(), second.get()}) {
    auto* token = dynamic_cast<TkxXmlX509CertificateKeyInfo*>(k);
    ASSERT_NE(token, nullptr);
    EXPECT_EQ(token->TokenURI(), "#" + id);
    EXPECT_EQ(token->Id(), "KI-1");
    EXPECT_EQ(token->SecurityTokenReferenceId(), "STR-1");
  }

  info.SetKeyClassName("TkxXmlX509DataKeyInfo");
  info.KeyParameters().SetX509DataIncludeFlags(IncludeFlag(ifX509SubjectName));
  info.KeyParameters().SetX509DataIncludeCertificateChain(true);
  std::unique_ptr<TkxXmlKeyInfo> data = info.CreateKeyInfo(Config);
  auto* x509 = dynamic_cast<TkxXmlX509DataKeyInfo*>(data.get());
  ASSERT_NE(x509, nullptr);
  EXPECT_EQ(x509->IncludeFlags(), IncludeFlag(ifX509SubjectName));
  EXPECT_TRUE(x509->IncludeCertificateChain());

  for (const char* name : {"tkxxmlskikeyinfo", "TkxXmlSkiKeyInfo", "TkxNoSuchKeyInfo"}) {
    info.SetKeyClassName(name);
    ExpectSoapError([&] { info.CreateKeyInfo(Config); }, kxsoapmsg::KeyClassNotRegisteredCode);
    ExpectSoapError([&] { info.CreateSignature(Config); }, kxsoapmsg::KeyClassNotRegisteredCode);
  }
  info.SetKeyClassName("");
  EXPECT_EQ(info.CreateKeyInfo(Config), nullptr);
  EXPECT_EQ(info.CreateSignature(Config)->KeyInfo(), nullptr);
}

TEST_F(SoapSecurityInfoTest, SignatureFromAndBackIntoTheDescription) {
  auto store = LoadStore("signer.p12");
  TkxSoapSignatureInfo info;
  info.SetID("SIG-1");
  info.References().AddReference("#MsgOperation");
  info.References().AddReference("#MsgBody");
  std::unique_ptr<TkxXmlSignature> signature = info.CreateSignature(Config);
  EXPECT_EQ(signature->Id(), "SIG-1");
  EXPECT_EQ(signature->SignatureMethod(), kxalg::RsaSha1);
  EXPECT_EQ(signature->CanonicalizationMethod(), kxalg::ExcC14n);
  EXPECT_EQ(&signature->References(), &info.References());
  IXMLDOMDocument doc = LoadDocument(SecuredEnvelope(), Config);
  signature->SignDocument(&KeyCertificate(*store), doc);
  const std::string tokenId = info.KeyParameters().BinarySecurityTokenID();
  EXPECT_NE(doc.xml().find("wsu:Id=\"" + tokenId + "\""), std::string::npos);

  // Read back by a signature made from the same description (so working on its reference
  // list), then copied back: the references read survive the copy-back.
  TkxSoapSignatureInfo received;
  received.SetKeyClassName("");
  std::unique_ptr<TkxXmlSignature> reader = received.CreateSignature(Config);
  IXMLDOMDocument reloaded = LoadDocument(SaveDocument(doc, Config), Config);
  IXMLDOMNode security =
      FindChildElement(FindChildElement(reloaded.documentElement(), "Header"), "Security");
  ASSERT_TRUE(reader->ReadFrom(security, FindChildElement(security, "Signature")));
  received.AssignSignature(*reader);
  EXPECT_EQ(received.ID(), "SIG-1");
  EXPECT_EQ(received.KeyClassName(), "TkxXmlX509CertificateKeyInfo");
  EXPECT_EQ(received.KeyParameters().BinarySecurityTokenID(), tokenId);
  ASSERT_EQ(received.References().Count(), 2);
  EXPECT_EQ(received.References().Items(1)->URI(), "#MsgBody");
  EXPECT_EQ(received.References().Items(1)->DigestValue(),
            info.References().Items(1)->DigestValue());

  info.SetSignatureMethod("http://www.w3.org/2000/09/xmldsig#hmac-sha1");
  ExpectSoapError([&] { info.CreateSignature(Config); },
                  kxsoapmsg::SignatureMethodNotSupportedCode);
}

TEST_F(SoapSecurityInfoTest, EncryptedKeyFromAndBackIntoTheDescription) {
  TkxSoapEncryptedKeyInfo info;
  info.SetID("EK-1");
  info.References().AddReference("#MsgBody", "#ED-1");
  std::unique_ptr<TkxXmlEncryptedKey> key = info.CreateEncryptedKey(info.References(), Config);
  EXPECT_EQ(key->Id(), "EK-1");
  EXPECT_EQ(key->EncryptionMethod(), kxalg::RsaOaepMgf1p);
  ASSERT_NE(dynamic_cast<TkxXmlSKIKeyInfo*>(key->KeyInfo()), nullptr);
  EXPECT_EQ(&key->References(), &info.References());

  // The key works on the description's own list; the copy-back keeps its references.
  info.AssignEncryptedKey(*key);
  EXPECT_EQ(info.ID(), "EK-1");
  EXPECT_EQ(info.KeyClassName(), "TkxXmlSKIKeyInfo");
  ASSERT_EQ(info.References().Count(), 1);
  EXPECT_EQ(info.References().Items(0)->EncryptedDataURI(), "#ED-1");

  key->SetKeyInfo(nullptr);
  info.AssignEncryptedKey(*key);
  EXPECT_EQ(info.KeyClassName(), "");

  info.SetEncryptionMethod("http://www.w3.org/2001/04/xmlenc#kw-aes128");
  ExpectSoapError([&] { info.CreateEncryptedKey(info.References(), Config); },
                  kxsoapmsg::EncryptionMethodNotSupportedCode);
}

}  // namespace
}  // namespace kx
