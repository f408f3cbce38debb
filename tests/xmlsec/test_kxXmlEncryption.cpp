// XML encryption: EncryptedData written here decrypts with xmlsec1 and back here, EncryptedData
// written by xmlsec1 decrypts here, RSA-OAEP and PKCS #1 v1.5 key transport against the openssl
// command, the padding modes, method parsing, reading EncryptedKey, plaintexts landing
// exactly where their EncryptedData was, and plaintexts that are not XML failing the decryption.
#include <kxsoap/xmlsec/kxSoapSecurity.h>

#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxtest/kxXmlSecTestSupport.h>

#include <kxtest/kxPeers.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

using namespace xmlsectest;

constexpr const char* XmlEnc = "http://www.w3.org/2001/04/xmlenc#";
// The elements whose Id attribute xmlsec1 is told about.
const std::vector<std::string> XmlsecIds = {"Operation",
                                            "http://schemas.xmlsoap.org/soap/envelope/:Body",
                                            "http://www.w3.org/2001/04/xmlenc#:EncryptedData"};
// The body content of SecuredEnvelope() as serialized text, the CR written as Cr.
std::string BodyContent(const char* Cr = "&#xD;") {
  return std::string(
             "<m:Order xmlns:m=\"urn:example:orders\"><m:Item qty=\"2\">Widget &amp; bolt</m:Item>"
             "<m:Note>first line") +
         Cr + "\nsecond</m:Note></m:Order>";
}

template <class TFunc>
void ExpectSoapError(TFunc Func, int32_t Code) {
  try {
    Func();
    ADD_FAILURE() << "no error, expected code " << Code;
  } catch (const EkxSoapMessageError& e) {
    EXPECT_EQ(e.ErrorCode(), Code) << e.Message();
  }
}

std::unique_ptr<TkxCryptData> Bytes(const std::string& Value) {
  auto data = std::make_unique<TkxCryptData>();
  data->FromBytes(TkxByteArray(Value.begin(), Value.end()));
  return data;
}

std::string ToString(const TkxCryptData& Data) {
  const TkxByteArray b = Data.ToBytes();
  return std::string(b.begin(), b.end());
}

class XmlEncryptionTest : public ::testing::Test {
 protected:
  // A key object for References with a fresh session key of their method's size.
  std::unique_ptr<TkxXmlEncryptedKey> NewKey(const std::string& Method = kxalg::RsaOaepMgf1p) {
    std::unique_ptr<TkxXmlEncryptedKey> key =
        TkxXmlEncryptedKey::CreateForMethod(Method, References, Config);
    if (References.Count())
      key->SetSessionKey(
          TkxXmlEncryptedData::CreateForMethod(References.Items(0)->EncryptionMethod(), Config)
              ->GenerateKey());
    return key;
  }

  std::string KeyFile(const TkxCryptData& Key) {
    const std::string path = ScratchDir("key") + "/session.bin";
    WriteFile(path, ToString(Key));
    return path;
  }

  TCommandResult XmlsecDecrypt(const std::string& Text, const TkxCryptData& Key) {
    const std::string key = KeyFile(Key);
    const std::string dir = ScratchDir("decrypt");
    WriteFile(dir + "/in.xml", Text);
    return kxtest::Xmlsec1Decrypt(dir + "/in.xml", {.IdNodes = XmlsecIds, .AesKey = key});
  }

  TkxXmlSecurityConfig Config;
  TkxXmlEncryptReferenceList References;
};

TEST_F(XmlEncryptionTest, ContentEncryptionRoundTripsWithXmlsec) {
  const std::string original = SecuredEnvelope();
  References.AddReference("#MsgBody", "#ED-1");
  std::unique_ptr<TkxXmlEncryptedKey> key = NewKey();
  ASSERT_EQ(key->SessionKey()->Size(), 32);
  IXMLDOMDocument doc = LoadDocument(original, Config);
  key->EncryptDocument(doc, "utf-8");

  // The element stays with its attributes and holds only the EncryptedData.
  IXMLDOMElement body = FindElementById(doc, "#MsgBody", Config);
  EXPECT_EQ(body.getAttribute("wsu:Id"), "MsgBody");
  ASSERT_EQ(body.childNodes().length(), 1);
  IXMLDOMElement encrypted(body.firstChild());
  EXPECT_EQ(encrypted.nodeName(), "xenc:EncryptedData");
  EXPECT_EQ(encrypted.getAttribute("Id"), "ED-1");
  EXPECT_EQ(encrypted.getAttribute("xmlns:xenc"), XmlEnc);
  EXPECT_EQ(encrypted.getAttribute("Type"), "http://www.w3.org/2001/04/xmlenc#Content");
  std::vector<std::string> children;
  for (IXMLDOMNode c = encrypted.firstChild(); c; c = c.nextSibling())
    children.push_back(c.nodeName());
  EXPECT_EQ(children, (std::vector<std::string>{"xenc:EncryptionMethod", "xenc:CipherData"}));
  EXPECT_EQ(IXMLDOMElement(encrypted.firstChild()).getAttribute("Algorithm"), kxalg::Aes256Cbc);
  const std::string cipher = GetChildText(FindChildElement(encrypted, "CipherData"), "CipherValue");
  EXPECT_EQ(cipher.find("\r\n"), 76u);
  const size_t plainLength = BodyContent().size();
  EXPECT_EQ(TkxEncoder::DecodeTextToBytes(cipher, cmBase64).size(),
            16 + (plainLength / 16 + 1) * 16);

  const std::string encryptedText = SaveDocument(doc, Config);
  EXPECT_EQ(encryptedText.find("Widget"), std::string::npos);
  const TCommandResult peer = XmlsecDecrypt(encryptedText, *key->SessionKey());
  ASSERT_EQ(peer.ExitCode, 0) << peer.Output;
  EXPECT_NE(peer.Output.find("wsu:Id=\"MsgBody\">" + BodyContent() + "</soapenv:Body>"),
            std::string::npos)
      << peer.Output;

  // Back here: the document text of the original, byte for byte.
  IXMLDOMDocument received = LoadDocument(encryptedText, Config);
  EXPECT_EQ(key->DecryptDocument(received, "utf-8"),
            SaveDocument(LoadDocument(original, Config), Config));
  EXPECT_EQ(References.Items(0)->URI(), "#MsgBody");

  // The owner's utility Id is read whatever prefix the sender bound the namespace to.
  std::string otherPrefix = encryptedText;
  for (const auto& [from, to] :
       {std::pair<std::string, std::string>{"<soapenv:Body xmlns:wsu=", "<soapenv:Body xmlns:ns0="},
        {" wsu:Id=\"MsgBody\"", " ns0:Id=\"MsgBody\""}}) {
    const size_t at = otherPrefix.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    otherPrefix.replace(at, from.size(), to);
  }
  References.Items(0)->SetURI("");
  IXMLDOMDocument fromOther = LoadDocument(otherPrefix, Config);
  key->DecryptDocument(fromOther, "utf-8");
  EXPECT_EQ(References.Items(0)->URI(), "#MsgBody");
}

TEST_F(XmlEncryptionTest, ElementEncryptionKeepsTheElementsPlace) {
  const std::string original = SecuredEnvelope();
  TkxXmlEncryptReference* ref = References.AddReference("#MsgOperation", "#ED-OP");
  ref->SetEncryptionType("http://www.w3.org/2001/04/xmlenc#Element");
  ref->SetEncryptionMethod(kxalg::Aes128Cbc);
  std::unique_ptr<TkxXmlEncryptedKey> key = NewKey();
  ASSERT_EQ(key->SessionKey()->Size(), 16);
  IXMLDOMDocument doc = LoadDocument(original, Config);
  key->EncryptDocument(doc, "utf-8");
  const std::string encryptedText = SaveDocument(doc, Config);
  EXPECT_EQ(encryptedText.find("TestAction"), std::string::npos);
  // Where the Operation element was: before the Security header, its next sibling.
  const size_t at = encryptedText.find("<xenc:EncryptedData");
  ASSERT_NE(at, std::string::npos);
  EXPECT_LT(at, encryptedText.find("<wsse:Security"));

  const TCommandResult peer = XmlsecDecrypt(encryptedText, *key->SessionKey());
  ASSERT_EQ(peer.ExitCode, 0) << peer.Output;
  EXPECT_NE(peer.Output.find("<Operation Id=\"MsgOperation\">TestAction</Operation><wsse:Security"),
            std::string::npos)
      << peer.Output;
  IXMLDOMDocument received = LoadDocument(encryptedText, Config);
  EXPECT_EQ(key->DecryptDocument(received, "utf-8"),
            SaveDocument(LoadDocument(original, Config), Config));
  EXPECT_EQ(References.Items(0)->EncryptionType(), "http://www.w3.org/2001/04/xmlenc#Element");
}

TEST_F(XmlEncryptionTest, XmlsecEncryptedDataDecryptsHere) {
  struct Row {
    const char* Method;
    const char* Type;
    int KeyBytes;
  };
  constexpr Row rows[] = {
      {"http://www.w3.org/2001/04/xmlenc#aes128-cbc", "http://www.w3.org/2001/04/xmlenc#Content",
       16},
      {"http://www.w3.org/2001/04/xmlenc#aes256-cbc", "http://www.w3.org/2001/04/xmlenc#Content",
       32},
      {"http://www.w3.org/2001/04/xmlenc#aes128-cbc", "http://www.w3.org/2001/04/xmlenc#Element",
       16},
      {"http://www.w3.org/2001/04/xmlenc#aes256-cbc", "http://www.w3.org/2001/04/xmlenc#Element",
       32},
      {"http://www.w3.org/2009/xmlenc11#aes128-gcm", "http://www.w3.org/2001/04/xmlenc#Content",
       16},
      {"http://www.w3.org/2009/xmlenc11#aes192-gcm", "http://www.w3.org/2001/04/xmlenc#Content",
       24},
      {"http://www.w3.org/2009/xmlenc11#aes256-gcm", "http://www.w3.org/2001/04/xmlenc#Element",
       32},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.Method) + " " + row.Type);
    const std::string dir = ScratchDir("xmlsec-encrypt");
    WriteFile(dir + "/doc.xml", SecuredEnvelope());
    WriteFile(
        dir + "/template.xml",
        std::string("<xenc:EncryptedData xmlns:xenc=\"") + XmlEnc + "\" Id=\"ED-X\" Type=\"" +
            row.Type + "\"><xenc:EncryptionMethod Algorithm=\"" + row.Method +
            "\"/><xenc:CipherData><xenc:CipherValue/></xenc:CipherData></xenc:EncryptedData>");
    const TCommandResult gen =
        kxtest::OpenSsl({"rand", "-out", dir + "/key.bin", std::to_string(row.KeyBytes)});
    ASSERT_EQ(gen.ExitCode, 0) << gen.Error;
    const TCommandResult peer =
        kxtest::Xmlsec1Encrypt(dir + "/template.xml", {.IdNodes = XmlsecIds,
                                                       .AesKey = dir + "/key.bin",
                                                       .XmlData = dir + "/doc.xml",
                                                       .NodeId = "MsgBody",
                                                       .OutputFile = dir + "/out.xml"});
    ASSERT_EQ(peer.ExitCode, 0) << peer.Output;

    References.Clear();
    References.AddReference("", "#ED-X");
    std::unique_ptr<TkxXmlEncryptedKey> key = NewKey();
    key->SetSessionKey(Bytes(ReadFile(dir + "/key.bin")));
    IXMLDOMDocument doc = LoadDocument(ReadFile(dir + "/out.xml"), Config);
    const std::string plain = key->DecryptDocument(doc, "utf-8");
    // The plaintext as xmlsec1 serialized it.
    EXPECT_NE(plain.find(BodyContent("&#13;") + "</soapenv:Body>"), std::string::npos) << plain;
    LoadDocument(plain, Config);  // well-formed again
    EXPECT_EQ(References.Items(0)->EncryptionMethod(), row.Method);
    EXPECT_EQ(References.Items(0)->EncryptionType(), row.Type);
    // For content, the URI of the element that held the EncryptedData.
    EXPECT_EQ(References.Items(0)->URI(),
              std::string(row.Type).find("Content") != std::string::npos ? "#MsgBody" : "");
  }
}

// AES-GCM: IV, ciphertext and tag in the cipher value, xmlsec1 decrypts it, and a cipher value
// that does not authenticate fails like a bad padding (-41).
TEST_F(XmlEncryptionTest, GcmRoundTripsWithXmlsecAndRefusesDamage) {
  for (const char* method : {kxalg::Aes128Gcm, kxalg::Aes192Gcm, kxalg::Aes256Gcm}) {
    SCOPED_TRACE(method);
    References.Clear();
    References.AddReference("#MsgBody", "#ED-1")->SetEncryptionMethod(method);
    std::unique_ptr<TkxXmlEncryptedKey> key = NewKey();
    IXMLDOMDocument doc = LoadDocument(SecuredEnvelope(), Config);
    key->EncryptDocument(doc, "utf-8");
    IXMLDOMElement encrypted(FindElementById(doc, "#MsgBody", Config).firstChild());
    EXPECT_EQ(IXMLDOMElement(encrypted.firstChild()).getAttribute("Algorithm"), method);
    const std::string cipher =
        GetChildText(FindChildElement(encrypted, "CipherData"), "CipherValue");
    // No padding: 12 bytes of IV, the plaintext's length, 16 bytes of tag.
    EXPECT_EQ(TkxEncoder::DecodeTextToBytes(cipher, cmBase64).size(),
              12 + BodyContent().size() + 16);

    const std::string encryptedText = SaveDocument(doc, Config);
    const TCommandResult peer = XmlsecDecrypt(encryptedText, *key->SessionKey());
    ASSERT_EQ(peer.ExitCode, 0) << peer.Output;
    EXPECT_NE(peer.Output.find("wsu:Id=\"MsgBody\">" + BodyContent() + "</soapenv:Body>"),
              std::string::npos)
        << peer.Output;
    IXMLDOMDocument received = LoadDocument(encryptedText, Config);
    EXPECT_EQ(key->DecryptDocument(received, "utf-8"),
              SaveDocument(LoadDocument(SecuredEnvelope(), Config), Config));

    std::unique_ptr<TkxXmlEncryptedData> data =
        TkxXmlEncryptedData::CreateForMethod(method, Config);
    const TkxByteArray good = TkxEncoder::DecodeTextToBytes(cipher, cmBase64);
    auto damaged = [&](size_t Flip, size_t Length) {
      TkxByteArray bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(Length));
      if (Flip < Length) bytes[Flip] ^= 0x80;
      return TkxEncoder::EncodeBytesWithMethod(bytes, cmBase64);
    };
    const size_t none = good.size();
    for (const auto& [flip, length] :
         std::vector<std::pair<size_t, size_t>>{{good.size() - 1, good.size()},  // the tag
                                                {20, good.size()},               // the ciphertext
                                                {3, good.size()},                // the IV
                                                {none, good.size() - 1},         // a byte short
                                                {none, 27}}) {  // shorter than an IV and a tag
      SCOPED_TRACE(std::to_string(flip) + "/" + std::to_string(length));
      ExpectSoapError([&] { data->Decrypt(damaged(flip, length), key->SessionKey(), "utf-8"); },
                      kxsoapmsg::DecryptFailedCode);
      EXPECT_EQ(data->Data(), nullptr);
    }
    data->Decrypt(cipher, key->SessionKey(), "utf-8");
    EXPECT_EQ(ToString(*data->Data()), BodyContent());
  }
}

TEST_F(XmlEncryptionTest, PlaintextLandsWhereItsEncryptedDataWas) {
  // The message carries, before the encrypted body, an element whose serialized form is what a
  // placeholder built from the Id would look like.
  std::string original = SecuredEnvelope();
  original.replace(
      original.find("<wsse:Security>"), 0,
      "<Log xmlns:xenc=\"urn:other\"><xenc:EncryptedData>Id=\"ED-1\"</xenc:EncryptedData>"
      "<xenc:EncryptedData>Id=\"ED-2\"</xenc:EncryptedData></Log>");
  References.AddReference("#MsgBody", "#ED-1");
  TkxXmlEncryptReference* second = References.AddReference("#MsgOperation", "#ED-2");
  second->SetEncryptionType("http://www.w3.org/2001/04/xmlenc#Element");
  std::unique_ptr<TkxXmlEncryptedKey> key = NewKey();
  IXMLDOMDocument doc = LoadDocument(original, Config);
  key->EncryptDocument(doc, "utf-8");
  IXMLDOMDocument received = LoadDocument(SaveDocument(doc, Config), Config);
  EXPECT_EQ(key->DecryptDocument(received, "utf-8"),
            SaveDocument(LoadDocument(original, Config), Config));
  // The DOM keeps placeholders where the EncryptedData elements were.
  EXPECT_EQ(CountOf(received.xml(), "<xenc:EncryptedData>kx"), 2u);
}

// A CipherValue of Plaintext made by the openssl command: AES-256-CBC with PKCS #7 padding under
// the hexadecimal key, the IV in front.
std::string OpensslCipherValue(const std::string& KeyHex, const std::string& Plaintext) {
  const std::string dir = ScratchDir("openssl-cipher");
  WriteFile(dir + "/plain.bin", Plaintext);
  const std::string iv = "0F0E0D0C0B0A09080706050403020100";
  const kxtest::TCommandResult r =
      kxtest::OpenSsl({"enc", "-aes-256-cbc", "-K", KeyHex, "-iv", iv, "-in", dir + "/plain.bin",
                       "-out", dir + "/ct.bin"});
  EXPECT_EQ(r.ExitCode, 0) << r.Error;
  TkxByteArray cipher = HexToBytes(iv);
  const std::string body = ReadFile(dir + "/ct.bin");
  cipher.insert(cipher.end(), body.begin(), body.end());
  return TkxEncoder::EncodeBytesWithMethod(cipher, cmBase64);
}

// Text with the content of its first CipherValue after From replaced by Value.
std::string WithCipherValue(const std::string& Text, const std::string& Value,
                            const std::string& From = "") {
  const size_t start = Text.find("<xenc:CipherValue>", Text.find(From)) + 18;
  const size_t end = Text.find("</xenc:CipherValue>", start);
  return Text.substr(0, start) + Value + Text.substr(end);
}

TEST_F(XmlEncryptionTest, PlaintextThatIsNotXmlFailsTheDecryption) {
  References.AddReference("#MsgBody", "#ED-1");
  std::unique_ptr<TkxXmlEncryptedKey> key = NewKey();
  IXMLDOMDocument doc = LoadDocument(SecuredEnvelope(), Config);
  key->EncryptDocument(doc, "utf-8");
  const std::string encrypted = SaveDocument(doc, Config);
  const std::string keyHex = BytesToHex(key->SessionKey()->ToBytes());
  const std::string zero(1, '\0');
  struct Row {
    const char* Name;
    std::string Plaintext;
    bool Decrypts;
  };
  const Row rows[] = {
      {"the body content", BodyContent(), true},
      {"text only", "plain text &amp; no markup", true},
      {"a prefix declared on the envelope", "<soapenv:Fault/>", true},
      {"a zero byte first", zero + BodyContent(), false},
      {"a zero byte between two elements", "<a>x</a>" + zero + "<b/>", false},
      {"a zero byte last", "<a>x</a>" + zero, false},
      {"a Latin-1 byte", "<a>caf\xE9</a>", false},
      {"an overlong UTF-8 form", "<a>\xC0\xAF</a>", false},
      {"an encoded surrogate", "<a>\xED\xA0\x80</a>", false},
      {"an unclosed element", "<a>unclosed", false},
      {"an undeclared prefix", "<q:a/>", false},
      {"closing the element it lands in", "</soapenv:Body><soapenv:Body>", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    IXMLDOMDocument received =
        LoadDocument(WithCipherValue(encrypted, OpensslCipherValue(keyHex, row.Plaintext)), Config);
    if (row.Decrypts) {
      EXPECT_NE(key->DecryptDocument(received, "utf-8")
                    .find("wsu:Id=\"MsgBody\">" + row.Plaintext + "</soapenv:Body>"),
                std::string::npos);
    } else {
      ExpectSoapError([&] { key->DecryptDocument(received, "utf-8"); },
                      kxsoapmsg::DecryptFailedCode);
    }
  }

  // Zero padding is left by the cipher and is not part of the plaintext.
  Config.SetPaddingMode(pmZeros);
  ASSERT_NE(BodyContent().size() % 16, 0u);
  IXMLDOMDocument padded = LoadDocument(SecuredEnvelope(), Config);
  key->EncryptDocument(padded, "utf-8");
  IXMLDOMDocument received = LoadDocument(SaveDocument(padded, Config), Config);
  EXPECT_EQ(key->DecryptDocument(received, "utf-8"),
            SaveDocument(LoadDocument(SecuredEnvelope(), Config), Config));
}

TEST_F(XmlEncryptionTest, PaddingModes) {
  struct Row {
    TkxPaddingMode Mode;
    int Length, Padded;
    std::string Tail;  // the expected last bytes, hex ("" when nothing is checked)
  };
  const Row rows[] = {
      {pmISO10126, 16, 32, "10"},  {pmISO10126, 5, 16, "0B"},         {pmPKCS7, 16, 32, "10101010"},
      {pmPKCS7, 13, 16, "030303"}, {pmANSIX923, 14, 16, "0002"},      {pmANSIX923, 15, 16, "01"},
      {pmZeros, 16, 16, ""},       {pmZeros, 10, 16, "000000000000"}, {pmNone, 16, 16, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.Mode) + "/" + std::to_string(row.Length));
    Config.SetPaddingMode(row.Mode);
    TkxXmlEncryptedDataAES data(Config);
    data.SetEncryptionMethod(kxalg::Aes256Cbc);
    const std::string plain(static_cast<size_t>(row.Length), 'p');
    std::unique_ptr<TkxCryptData> padded = data.AddPadding(*Bytes(plain));
    ASSERT_EQ(padded->Size(), row.Padded);
    const std::string hex = BytesToHex(padded->ToBytes());
    EXPECT_EQ(hex.substr(hex.size() - row.Tail.size()), row.Tail);
    data.RemovePadding(*padded);
    EXPECT_EQ(padded->Size(), row.Mode == pmZeros || row.Mode == pmNone ? row.Padded : row.Length);

    // Through the cipher and back.
    std::unique_ptr<TkxCryptData> sessionKey = data.GenerateKey();
    const std::string cipher = data.EncryptText(plain, sessionKey.get(), "utf-8");
    EXPECT_EQ(TkxEncoder::DecodeTextToBytes(cipher, cmBase64).size(),
              static_cast<size_t>(16 + row.Padded));
    data.Decrypt(cipher, sessionKey.get(), "utf-8");
    EXPECT_EQ(ToString(*data.Data()).substr(0, plain.size()), plain);
    EXPECT_EQ(data.Data()->CharSet(), "utf-8");
  }

  // Invalid twins.
  TkxXmlEncryptedDataAES data(Config);
  Config.SetPaddingMode(pmNone);
  ExpectSoapError([&] { data.AddPadding(*Bytes(std::string(15, 'p'))); },
                  kxsoapmsg::EncryptFailedCode);
  Config.SetPaddingMode(static_cast<TkxPaddingMode>(7));
  ExpectSoapError([&] { data.AddPadding(*Bytes("x")); }, kxsoapmsg::EncryptFailedCode);
  ExpectSoapError([&] { data.RemovePadding(*Bytes(std::string(16, '\x01'))); },
                  kxsoapmsg::DecryptFailedCode);
  struct Bad {
    TkxPaddingMode Mode;
    std::string Block;
  };
  const Bad bad[] = {
      {pmPKCS7, std::string(14, 'a') + "\x02\x03"},
      {pmPKCS7, std::string(15, 'a') + '\0'},
      {pmPKCS7, std::string(15, 'a') + "\x11"},
      {pmANSIX923, std::string(13, 'a') + std::string("\x01\0\x03", 3)},
      {pmISO10126, std::string(15, 'a') + "\x11"},
      {pmISO10126, std::string(15, 'a') + '\0'},
      {pmPKCS7, ""},
  };
  for (const Bad& b : bad) {
    Config.SetPaddingMode(b.Mode);
    ExpectSoapError([&] { data.RemovePadding(*Bytes(b.Block)); }, kxsoapmsg::DecryptFailedCode);
  }
}

TEST_F(XmlEncryptionTest, CipherInteropAndDamagedInput) {
  // Our CBC with PKCS #7 padding against the openssl command, both ways.
  Config.SetPaddingMode(pmPKCS7);
  TkxXmlEncryptedDataAES data(Config);
  data.SetEncryptionMethod(kxalg::Aes256Cbc);
  std::unique_ptr<TkxCryptData> sessionKey = data.GenerateKey();
  const std::string keyHex = BytesToHex(sessionKey->ToBytes());
  const std::string dir = ScratchDir("cipher");
  const std::string plain = "<p>interop &amp; more than one block of text</p>";
  const TkxByteArray ours =
      TkxEncoder::DecodeTextToBytes(data.EncryptText(plain, sessionKey.get(), "utf-8"), cmBase64);
  WriteFile(dir + "/ct.bin", std::string(ours.begin() + 16, ours.end()));
  const std::string ivHex = BytesToHex(TkxByteArray(ours.begin(), ours.begin() + 16));
  TCommandResult r = kxtest::OpenSsl(
      {"enc", "-d", "-aes-256-cbc", "-K", keyHex, "-iv", ivHex, "-in", dir + "/ct.bin"});
  EXPECT_EQ(r.ExitCode, 0);
  EXPECT_EQ(r.Output, plain);

  // One block ending in a zero byte, made by openssl without padding: not valid PKCS #7, but
  // returned as it is with zero padding.
  WriteFile(dir + "/block.bin", std::string(15, 'z') + '\0');
  const std::string iv = "000102030405060708090A0B0C0D0E0F";
  r = kxtest::OpenSsl(
      {"enc", "-aes-256-cbc", "-nopad", "-K", keyHex, "-iv", iv, "-in", dir + "/block.bin"});
  ASSERT_EQ(r.ExitCode, 0) << r.Error;
  TkxByteArray cipher = HexToBytes(iv);
  const TkxByteArray body =
      TkxEncoder::DecodeTextToBytes(kxtest::OpenSslBase64(r.Output), cmBase64);
  cipher.insert(cipher.end(), body.begin(), body.end());
  const std::string value = TkxEncoder::EncodeBytesWithMethod(cipher, cmBase64);
  ExpectSoapError([&] { data.Decrypt(value, sessionKey.get(), "utf-8"); },
                  kxsoapmsg::DecryptFailedCode);
  Config.SetPaddingMode(pmZeros);
  data.Decrypt(value, sessionKey.get(), "utf-8");
  EXPECT_EQ(ToString(*data.Data()), std::string(15, 'z') + '\0');

  // Too short for an IV and a block, empty, the wrong key size, no data.
  ExpectSoapError(
      [&] {
        data.Decrypt(TkxEncoder::EncodeBytesWithMethod(TkxByteArray(16), cmBase64),
                     sessionKey.get(), "");
      },
      kxsoapmsg::DecryptFailedCode);
  ExpectSoapError([&] { data.Decrypt("", sessionKey.get(), ""); }, kxsoapmsg::DataEmptyCode);
  ExpectSoapError([&] { data.Decrypt(value, Bytes("short").get(), ""); },
                  kxsoapmsg::InvalidKeySizeCode);
  ExpectSoapError([&] { data.Decrypt(value, nullptr, ""); }, kxsoapmsg::InvalidKeySizeCode);
  ExpectSoapError([&] { data.EncryptText("", sessionKey.get(), ""); }, kxsoapmsg::DataEmptyCode);
  ExpectSoapError([&] { data.EncryptText("x", Bytes("short").get(), ""); },
                  kxsoapmsg::InvalidKeySizeCode);
}

TEST_F(XmlEncryptionTest, MethodsModesAndKeySizes) {
  struct Row {
    const char* Method;
    ALG_ID Algorithm;
    int KeySize;
    DWORD Mode;
  };
  constexpr Row rows[] = {
      {"http://www.w3.org/2001/04/xmlenc#aes256-cbc", CALG_AES_256, 32, CRYPT_MODE_CBC},
      {"http://www.w3.org/2001/04/xmlenc#aes192-cbc", CALG_AES_192, 24, CRYPT_MODE_CBC},
      {"http://www.w3.org/2001/04/xmlenc#aes128-cbc", CALG_AES_128, 16, CRYPT_MODE_CBC},
      {"http://www.w3.org/2009/xmlenc11#aes128-gcm", CALG_AES_128, 16, CRYPT_MODE_GCM},
      {"http://www.w3.org/2009/xmlenc11#aes192-gcm", CALG_AES_192, 24, CRYPT_MODE_GCM},
      {"http://www.w3.org/2009/xmlenc11#aes256-gcm", CALG_AES_256, 32, CRYPT_MODE_GCM},
  };
  for (const Row& row : rows) {
    std::unique_ptr<TkxXmlEncryptedData> data =
        TkxXmlEncryptedData::CreateForMethod(row.Method, Config);
    auto& aes = dynamic_cast<TkxXmlEncryptedDataAES&>(*data);
    EXPECT_EQ(aes.GetAlgorithmId(), row.Algorithm) << row.Method;
    EXPECT_EQ(aes.GetKeySize(), row.KeySize) << row.Method;
    EXPECT_EQ(aes.GetChainingMode(), row.Mode) << row.Method;
    EXPECT_EQ(aes.GenerateKey()->Size(), row.KeySize);
    EXPECT_EQ(aes.GenerateIV()->Size(), row.Mode == CRYPT_MODE_GCM ? 12 : 16);
  }
  // Methods are known by their exact URIs: neither a name the URI contains nor a mode the
  // provider has makes a method supported. The stored settings' lists change nothing.
  TkxXmlSecurityConfig stored;
  stored.CryptAlgorithms().Clear();
  for (const TkxXmlSecurityConfig* config : {&Config, &stored}) {
    for (const char* method :
         {"http://www.w3.org/2001/04/xmlenc#tripledes-cbc",
          "http://www.w3.org/2009/xmlenc11#aes256-ctr", "urn:x:aes", "urn:example:aes-ecb",
          "urn:example:aes128-ofb", "urn:example:aes-cfb",
          "http://www.w3.org/2001/04/xmlenc#aes256-cbc ",
          "http://www.w3.org/2009/xmlenc11#AES128-GCM",
          "http://www.w3.org/2001/04/xmlenc#kw-aes256", ""}) {
      ExpectSoapError([&] { TkxXmlEncryptedData::CreateForMethod(method, *config); },
                      kxsoapmsg::EncryptionMethodNotSupportedCode);
    }
    EXPECT_EQ(TkxXmlEncryptedData::CreateForMethod(kxalg::Aes256Gcm, *config)->GetKeySize(), 32);
    EXPECT_EQ(TkxXmlEncryptedData::CreateForMethod(kxalg::Aes192Cbc, *config)->GetKeySize(), 24);
  }
  for (const char* method : {"http://www.w3.org/2001/04/xmlenc#kw-aes256", "urn:x:rsa",
                             "http://www.w3.org/2001/04/xmlenc#rsa-oaep",
                             "http://www.w3.org/2009/xmlenc11#rsa-oaep-mgf1p",
                             "http://www.w3.org/2001/04/xmlenc#rsa-1_5#"}) {
    ExpectSoapError([&] { TkxXmlEncryptedKey::CreateForMethod(method, References, Config); },
                    kxsoapmsg::EncryptionMethodNotSupportedCode);
  }
  // An object given an unsupported method directly refuses it before the provider is called.
  TkxXmlEncryptedDataAES direct(Config);
  direct.SetEncryptionMethod("urn:x:aes");
  const std::unique_ptr<TkxCryptData> anyKey = Bytes(std::string(16, 'k'));
  ExpectSoapError([&] { direct.EncryptText("<a/>", anyKey.get(), "utf-8"); },
                  kxsoapmsg::EncryptionMethodNotSupportedCode);
  ExpectSoapError([&] { direct.Decrypt("AAAA", anyKey.get(), "utf-8"); },
                  kxsoapmsg::EncryptionMethodNotSupportedCode);

  std::unique_ptr<TkxXmlEncryptedKey> key = NewKey();
  ExpectSoapError([&] { key->CheckReferences(); }, kxsoapmsg::EncryptionMethodNotSupportedCode);
  References.AddReference("#a")->SetEncryptionMethod(kxalg::Aes128Cbc);
  EXPECT_EQ(key->GetKeySize(), 16);
  References.AddReference("#b");
  ExpectSoapError([&] { key->CheckReferences(); }, kxsoapmsg::MultipleKeysNotSupportedCode);
  References.Items(0)->SetEncryptionMethod("");
  References.Items(1)->SetEncryptionMethod("");
  ExpectSoapError([&] { key->CheckReferences(); }, kxsoapmsg::EncryptionMethodNotSupportedCode);
  EXPECT_TRUE(key->GenerateDataUri().starts_with("#ED-"));
  EXPECT_EQ(key->GenerateDataUri().size(), 36u);
}

TEST_F(XmlEncryptionTest, RsaKeyTransportAgainstOpenssl) {
  auto store = LoadStore("recipient.p12");
  const TkxCertificate& recipient = KeyCertificate(*store);
  References.AddReference("#MsgBody", "#ED-1");
  const std::string dir = ScratchDir("transport");
  kxtest::OpenSslPublicKey(Fixture("recipient.pem"), dir + "/pub.pem");
  struct Row {
    const char* Method;
    const char* Padding;
  };
  constexpr Row rows[] = {{kxalg::RsaOaepMgf1p, "oaep"}, {kxalg::Rsa15, "pkcs1"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Method);
    std::unique_ptr<TkxXmlEncryptedKey> key = NewKey(row.Method);
    key->EncryptKey(&recipient, "MY", slCurrentUser);
    // 256 bytes for the 2048-bit key (the library's size answer to the 128-byte first buffer).
    EXPECT_EQ(key->CipherValue().size(), 344u);
    EXPECT_EQ(key->CipherValue().find_first_of("\r\n"), std::string::npos);
    const TkxByteArray cipher = TkxEncoder::DecodeTextToBytes(key->CipherValue(), cmBase64);
    WriteFile(dir + "/key.enc", std::string(cipher.begin(), cipher.end()));
    TCommandResult r = kxtest::OpenSslRsa("-decrypt", Fixture("recipient.key"),
                                          kxtest::TRsaKey::Private, row.Padding, dir + "/key.enc");
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
    EXPECT_EQ(r.Output, ToString(*key->SessionKey()));

    // A key transported by openssl comes back here.
    WriteFile(dir + "/session.bin", std::string(32, '\x5A'));
    r = kxtest::OpenSslRsa("-encrypt", dir + "/pub.pem", kxtest::TRsaKey::PublicPem, row.Padding,
                           dir + "/session.bin");
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
    std::unique_ptr<TkxXmlEncryptedKey> receiver = NewKey(row.Method);
    receiver->SetSessionKey(nullptr);
    receiver->SetCipherValue(kxtest::OpenSslBase64(r.Output));
    receiver->DecryptKey(&recipient, "MY", slCurrentUser);
    ASSERT_NE(receiver->SessionKey(), nullptr);
    EXPECT_EQ(ToString(*receiver->SessionKey()), std::string(32, '\x5A'));
  }

  std::unique_ptr<TkxXmlEncryptedKey> key = NewKey();
  ExpectSoapError([&] { key->EncryptKey(nullptr, "MY", slCurrentUser); },
                  kxsoapmsg::CertificateRequiredCode);
  key->SetSessionKey(nullptr);
  ExpectSoapError([&] { key->EncryptKey(&recipient, "MY", slCurrentUser); },
                  kxsoapmsg::InvalidKeySizeCode);
  ExpectSoapError([&] { key->DecryptKey(&recipient, "MY", slCurrentUser); },
                  kxsoapmsg::FormatErrorCode);
  key->SetCipherValue(TkxEncoder::EncodeBytesSingleLine(TkxByteArray(256, 7), cmBase64));
  ExpectSoapError([&] { key->DecryptKey(&recipient, "MY", slCurrentUser); },
                  kxsoapmsg::DecryptFailedCode);
}

// OAEP with SHA-2 digests, MGF1 digests and labels: what is transported here openssl decrypts
// with the same parameters and the reverse; a label or digest that differs fails.
TEST_F(XmlEncryptionTest, OaepParametersAgainstOpensslPkeyutl) {
  auto store = LoadStore("recipient.p12");
  const TkxCertificate& recipient = KeyCertificate(*store);
  References.AddReference("#MsgBody", "#ED-1");
  const std::string dir = ScratchDir("oaep");
  kxtest::OpenSslPublicKey(Fixture("recipient.pem"), dir + "/pub.pem");
  constexpr const char* Sha1 = "http://www.w3.org/2000/09/xmldsig#sha1";
  constexpr const char* Sha256 = "http://www.w3.org/2001/04/xmlenc#sha256";
  constexpr const char* Sha384 = "http://www.w3.org/2001/04/xmldsig-more#sha384";
  constexpr const char* Sha512 = "http://www.w3.org/2001/04/xmlenc#sha512";
  struct Row {
    const char* Method;
    const char* Digest;  // ds:DigestMethod, "" absent
    const char* Mgf;     // xenc11:MGF, "" absent
    const char* Label;   // the OAEPparams bytes, "" absent
    const char* OpensslMd;
    const char* OpensslMgf;
  };
  constexpr Row rows[] = {
      // rsa-oaep-mgf1p honours its DigestMethod; MGF1 stays SHA-1.
      {kxalg::RsaOaepMgf1p, Sha256, "", "", "sha256", "sha1"},
      {kxalg::RsaOaepMgf1p, Sha1, kxalg::Mgf1Sha1, "label", "sha1", "sha1"},
      // xenc11#rsa-oaep: SHA-1 and MGF1-SHA-1 when absent.
      {kxalg::RsaOaep, "", "", "", "sha1", "sha1"},
      {kxalg::RsaOaep, Sha256, kxalg::Mgf1Sha256, "", "sha256", "sha256"},
      {kxalg::RsaOaep, Sha256, kxalg::Mgf1Sha256, "kx \x01 label", "sha256", "sha256"},
      {kxalg::RsaOaep, Sha256, "", "", "sha256", "sha1"},
      {kxalg::RsaOaep, Sha384, kxalg::Mgf1Sha224, "", "sha384", "sha224"},
      {kxalg::RsaOaep, Sha512, kxalg::Mgf1Sha512, "L", "sha512", "sha512"},
      {kxalg::RsaOaep, Sha1, kxalg::Mgf1Sha384, "", "sha1", "sha384"},
  };
  auto pkeyutl = [&](const std::string& Operation, const Row& row, bool PublicKey,
                     const std::string& In) {
    std::vector<std::string> args = {"pkeyutl", Operation, "-inkey",
                                     PublicKey ? dir + "/pub.pem" : Fixture("recipient.key")};
    if (PublicKey) args.push_back("-pubin");
    args.insert(args.end(), {"-in", In, "-pkeyopt", "rsa_padding_mode:oaep", "-pkeyopt",
                             std::string("rsa_oaep_md:") + row.OpensslMd, "-pkeyopt",
                             std::string("rsa_mgf1_md:") + row.OpensslMgf});
    if (*row.Label)
      args.insert(args.end(),
                  {"-pkeyopt", "rsa_oaep_label:" + kxtest::Hex(std::string_view(row.Label))});
    return kxtest::OpenSsl(args);
  };
  auto setParameters = [](TkxXmlEncryptedKey& Key, const Row& row) {
    Key.SetOaepDigestMethod(row.Digest);
    Key.SetMgfMethod(row.Mgf);
    const std::string label = row.Label;
    Key.SetOaepParams(label.empty() ? std::string()
                                    : TkxEncoder::EncodeBytesSingleLine(
                                          TkxByteArray(label.begin(), label.end()), cmBase64));
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.Method) + " " + row.OpensslMd + "/" + row.OpensslMgf + " label '" +
                 row.Label + "'");
    std::unique_ptr<TkxXmlEncryptedKey> key = NewKey(row.Method);
    setParameters(*key, row);
    key->EncryptKey(&recipient, "MY", slCurrentUser);
    const TkxByteArray cipher = TkxEncoder::DecodeTextToBytes(key->CipherValue(), cmBase64);
    WriteFile(dir + "/key.enc", std::string(cipher.begin(), cipher.end()));
    TCommandResult r = pkeyutl("-decrypt", row, false, dir + "/key.enc");
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
    EXPECT_EQ(r.Output, ToString(*key->SessionKey()));

    WriteFile(dir + "/session.bin", std::string(32, '\x3C'));
    r = pkeyutl("-encrypt", row, true, dir + "/session.bin");
    ASSERT_EQ(r.ExitCode, 0) << r.Error;
    std::unique_ptr<TkxXmlEncryptedKey> receiver = NewKey(row.Method);
    setParameters(*receiver, row);
    receiver->SetSessionKey(nullptr);
    receiver->SetCipherValue(kxtest::OpenSslBase64(r.Output));
    receiver->DecryptKey(&recipient, "MY", slCurrentUser);
    ASSERT_NE(receiver->SessionKey(), nullptr);
    EXPECT_EQ(ToString(*receiver->SessionKey()), std::string(32, '\x3C'));

    // Its invalid twin: another label, or the default digest where one was given.
    receiver->SetOaepParams(TkxEncoder::EncodeBytesSingleLine(TkxByteArray{'x'}, cmBase64));
    ExpectSoapError([&] { receiver->DecryptKey(&recipient, "MY", slCurrentUser); },
                    kxsoapmsg::DecryptFailedCode);
    if (*row.Digest && std::string(row.Digest) != Sha1) {
      setParameters(*receiver, row);
      receiver->SetOaepDigestMethod("");
      ExpectSoapError([&] { receiver->DecryptKey(&recipient, "MY", slCurrentUser); },
                      kxsoapmsg::DecryptFailedCode);
    }
  }

  // Digests and MGFs are known by their exact URIs; rsa-oaep-mgf1p has MGF1-SHA-1 only and
  // PKCS #1 v1.5 no OAEP parameters. Each is refused before the key-exchange library is called.
  struct Refused {
    const char* Method;
    const char* Digest;
    const char* Mgf;
    const char* Params;
  };
  constexpr Refused refused[] = {
      {kxalg::RsaOaep, "http://www.w3.org/2001/04/xmldsig-more#md5", "", ""},
      {kxalg::RsaOaep, "urn:x:sha256", "", ""},
      {kxalg::RsaOaep, "http://www.w3.org/2001/04/xmldsig-more#sha224", "", ""},
      {kxalg::RsaOaep, Sha256, "http://www.w3.org/2009/xmlenc11#mgf1sha256x", ""},
      {kxalg::RsaOaep, "", "urn:x:mgf1sha1", ""},
      {kxalg::RsaOaepMgf1p, "", kxalg::Mgf1Sha256, ""},
      {kxalg::Rsa15, Sha1, "", ""},
      {kxalg::Rsa15, "", kxalg::Mgf1Sha1, ""},
      {kxalg::Rsa15, "", "", "bGFiZWw="},
  };
  for (const Refused& row : refused) {
    SCOPED_TRACE(std::string(row.Method) + " " + row.Digest + " " + row.Mgf + " " + row.Params);
    std::unique_ptr<TkxXmlEncryptedKey> key = NewKey(row.Method);
    key->SetOaepDigestMethod(row.Digest);
    key->SetMgfMethod(row.Mgf);
    key->SetOaepParams(row.Params);
    ExpectSoapError([&] { key->EncryptKey(&recipient, "MY", slCurrentUser); },
                    kxsoapmsg::EncryptionMethodNotSupportedCode);
    key->SetCipherValue(TkxEncoder::EncodeBytesSingleLine(TkxByteArray(256, 7), cmBase64));
    ExpectSoapError([&] { key->DecryptKey(&recipient, "MY", slCurrentUser); },
                    kxsoapmsg::EncryptionMethodNotSupportedCode);
  }
}

// The OAEP parameters are written into EncryptionMethod in the schema's order and read back
// from it; the defaults write nothing.
TEST_F(XmlEncryptionTest, OaepParametersInTheEncryptionMethod) {
  TkxXmlEncryptReferenceList refs;
  TkxXmlEncryptedKeyRSA key(refs, Config);
  key.SetEncryptionMethod(kxalg::RsaOaep);
  IXMLDOMDocument doc = LoadDocument(
      "<S xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\"><xenc:EncryptedKey/></S>", Config);
  IXMLDOMNode parent = doc.documentElement().firstChild();
  key.WriteEncryptionMethod(parent);
  key.SetOaepParams("bGFiZWw=");
  key.SetOaepDigestMethod("http://www.w3.org/2001/04/xmlenc#sha256");
  key.SetMgfMethod(kxalg::Mgf1Sha512);
  key.WriteEncryptionMethod(parent);
  const std::string text = SaveDocument(doc, Config);
  EXPECT_NE(
      text.find(
          "<xenc:EncryptionMethod Algorithm=\"http://www.w3.org/2009/xmlenc11#rsa-oaep\"/>"
          "<xenc:EncryptionMethod Algorithm=\"http://www.w3.org/2009/xmlenc11#rsa-oaep\">"
          "<xenc:OAEPparams>bGFiZWw=</xenc:OAEPparams>"
          "<ds:DigestMethod xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
          "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
          "<xenc11:MGF xmlns:xenc11=\"http://www.w3.org/2009/xmlenc11#\" "
          "Algorithm=\"http://www.w3.org/2009/xmlenc11#mgf1sha512\"/></xenc:EncryptionMethod>"),
      std::string::npos)
      << text;

  // Read back from the second EncryptionMethod; another namespace is not a parameter.
  IXMLDOMDocument received = LoadDocument(
      "<S><xenc:EncryptedKey xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\">"
      "<xenc:EncryptionMethod Algorithm=\"http://www.w3.org/2009/xmlenc11#rsa-oaep\">"
      "<xenc:OAEPparams>bGFiZWw=</xenc:OAEPparams>"
      "<ds:DigestMethod xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
      "Algorithm=\"http://www.w3.org/2001/04/xmlenc#sha256\"/>"
      "<MGF xmlns=\"urn:other\" Algorithm=\"urn:other\"/>"
      "</xenc:EncryptionMethod><xenc:ReferenceList/></xenc:EncryptedKey></S>",
      Config);
  TkxXmlEncryptedKeyRSA reader(refs, Config);
  ASSERT_TRUE(reader.LoadFromXml(received.documentElement()));
  EXPECT_EQ(reader.OaepParams(), "bGFiZWw=");
  EXPECT_EQ(reader.OaepDigestMethod(), "http://www.w3.org/2001/04/xmlenc#sha256");
  EXPECT_EQ(reader.MgfMethod(), "");
  reader.Clear();
  EXPECT_EQ(reader.OaepParams(), "");
  EXPECT_EQ(reader.OaepDigestMethod(), "");
}

TEST_F(XmlEncryptionTest, LoadFromXmlAndTheWholeExchange) {
  auto store = LoadStore("recipient.p12");
  const TkxCertificate& recipient = KeyCertificate(*store);
  const std::string original = SecuredEnvelope();

  // Sender: the session key transported to the recipient, two parts encrypted, each
  // EncryptedData naming the EncryptedKey, which the test writes into Security.
  References.AddReference("#MsgBody", "#ED-1");
  References.AddReference("#MsgOperation", "#ED-2")
      ->SetEncryptionType("http://www.w3.org/2001/04/xmlenc#Element");
  std::unique_ptr<TkxXmlEncryptedKey> sender = NewKey();
  sender->SetId("EK-1");
  auto ski = std::make_unique<TkxXmlSKIKeyInfo>(Config);
  ski->SetCertificate(recipient);
  sender->SetKeyInfo(std::move(ski));
  sender->EncryptKey(&recipient, "MY", slCurrentUser);
  IXMLDOMDocument doc = LoadDocument(original, Config);
  sender->EncryptDocument(doc, "utf-8");
  std::string text = SaveDocument(doc, Config);
  EXPECT_EQ(CountOf(text, "<wsse:Reference URI=\"#EK-1\"/>"), 2u);
  const std::string ref = "<xenc:DataReference URI=\"#ED-1\"/><xenc:DataReference URI=\"#ED-2\"/>";
  const std::string encryptedKey =
      std::string("<xenc:EncryptedKey xmlns:xenc=\"") + XmlEnc +
      "\" Id=\"EK-1\"><xenc:EncryptionMethod Algorithm=\"" + kxalg::RsaOaepMgf1p +
      "\"/><ds:KeyInfo xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
      "<wsse:SecurityTokenReference><wsse:KeyIdentifier "
      "ValueType=\"http://docs.oasis-open.org/wss/2004/01/"
      "oasis-200401-wss-x509-token-profile-1.0#X509SubjectKeyIdentifier\" "
      "EncodingType=\"http://docs.oasis-open.org/"
      "wss/2004/01/oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
      TkxEncoder::EncodeBytesWithMethod(HexToBytes(recipient.SubjectKeyIdentifier()), cmBase64) +
      "</wsse:KeyIdentifier></wsse:SecurityTokenReference></"
      "ds:KeyInfo><xenc:CipherData><xenc:CipherValue>" +
      sender->CipherValue() + "</xenc:CipherValue></xenc:CipherData><xenc:ReferenceList>" + ref +
      "</xenc:ReferenceList></xenc:EncryptedKey>";
  text.replace(text.find("<wsse:Security/>"), 16,
               "<wsse:Security>" + encryptedKey + "</wsse:Security>");

  // Receiver.
  IXMLDOMDocument received = LoadDocument(text, Config);
  IXMLDOMNode security =
      FindChildElement(FindChildElement(received.documentElement(), "Header"), "Security");
  TkxXmlEncryptReferenceList refs;
  TkxXmlEncryptedKeyRSA receiver(refs, Config);
  ASSERT_TRUE(receiver.LoadFromXml(security));
  EXPECT_EQ(receiver.Id(), "EK-1");
  EXPECT_EQ(receiver.EncryptionMethod(), kxalg::RsaOaepMgf1p);
  ASSERT_EQ(refs.Count(), 2);
  EXPECT_EQ(refs.Items(0)->EncryptedDataURI(), "#ED-1");
  EXPECT_EQ(refs.Items(1)->EncryptedDataURI(), "#ED-2");
  ASSERT_NE(receiver.KeyInfo(), nullptr);
  std::unique_ptr<TkxCertificate> certificate = receiver.KeyInfo()->GetCertificate(store.get());
  ASSERT_NE(certificate, nullptr);
  receiver.DecryptKey(certificate.get(), "MY", slCurrentUser);
  std::string plain = receiver.DecryptDocument(received, "utf-8");
  plain.replace(plain.find("<wsse:Security>"), encryptedKey.size() + 31, "<wsse:Security/>");
  EXPECT_EQ(plain, SaveDocument(LoadDocument(original, Config), Config));

  // Reading errors.
  auto load = [&](const std::string& Content) {
    IXMLDOMDocument d = LoadDocument("<S>" + Content + "</S>", Config);
    return receiver.LoadFromXml(d.documentElement());
  };
  const std::string head = std::string("<xenc:EncryptedKey xmlns:xenc=\"") + XmlEnc +
                           "\"><xenc:EncryptionMethod Algorithm=\"";
  ExpectSoapError([&] { load(head + kxalg::RsaOaepMgf1p + "\"/></xenc:EncryptedKey>"); },
                  kxsoapmsg::FormatErrorCode);
  ExpectSoapError([&] { load("<Other/>"); }, kxsoapmsg::FormatErrorCode);
  ExpectSoapError([&] { receiver.LoadFromXml(IXMLDOMNode()); }, kxsoapmsg::FormatErrorCode);
  EXPECT_FALSE(load(
      head +
      "http://www.w3.org/2001/04/xmlenc#kw-aes128\"/><xenc:ReferenceList/></xenc:EncryptedKey>"));
  EXPECT_EQ(refs.Count(), 0);
}

}  // namespace
}  // namespace kx
