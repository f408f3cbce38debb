// References, transforms and digests: reference defaults, persistence and change notification,
// the exclusive canonicalization transform's element form, the transform registry's errors, and
// digests checked against known answers and the openssl command.
#include <kxsoap/xmlsec/kxSoapSecurity.h>

#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/capi/kxCapiApi.h>
#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/xml/kxXmlCanonicalSink.h>
#include <kxtest/kxXmlSecTestSupport.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

using namespace xmlsectest;

// SHA digest of Bytes in Base64, computed by the openssl command.
std::string OpensslDigest(const std::string& Bytes, const std::string& Algorithm) {
  const std::string dir = ScratchDir("digest");
  WriteFile(dir + "/in.bin", Bytes);
  const TCommandResult r = kxtest::OpenSsl({"dgst", "-" + Algorithm, "-binary", dir + "/in.bin"});
  EXPECT_EQ(r.ExitCode, 0) << r.Error;
  return kxtest::OpenSslBase64(r.Output);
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

TEST(XmlSignReference, DefaultsAssignAndPersistence) {
  TkxXmlSignReferenceList list;
  TkxXmlSignReference* ref = list.AddReference("#MsgBody");
  EXPECT_EQ(ref->URI(), "#MsgBody");
  EXPECT_EQ(ref->DigestMethod(), "http://www.w3.org/2000/09/xmldsig#sha1");
  ASSERT_EQ(ref->Transforms().Count(), 1);
  EXPECT_EQ(ref->Transforms().Items(0)->Algorithm(), "http://www.w3.org/2001/10/xml-exc-c14n#");
  EXPECT_EQ(ref->Transforms().Items(0)->Parameters(), "");

  ref->Transforms().Items(0)->SetParameters("ds wsu");
  ref->Transforms().AddTransform(kxalg::ExcC14nWithComments, "");
  ref->SetDigestValue("abc=");

  // Assign copies everything, the digest value included.
  TkxXmlSignReferenceList copy;
  copy.Assign(list);
  ASSERT_EQ(copy.Count(), 1);
  EXPECT_EQ(copy.Items(0)->DigestValue(), "abc=");
  ASSERT_EQ(copy.Items(0)->Transforms().Count(), 2);
  EXPECT_EQ(copy.Items(0)->Transforms().Items(0)->Parameters(), "ds wsu");

  // Stored and read back: the digest value is not persisted; the chain is stored as it is.
  // A root object holding the list as a collection property.
  struct Root : TPersistent {
    TkxXmlSignReferenceList* List;
    void DefineProperties(TFiler& Filer) override { Filer.CollectionProperty("References", *List); }
  } root;
  root.List = &list;
  const std::string text = WriteObjectProperties(root);
  TkxXmlSignReferenceList read;
  root.List = &read;
  ReadObjectProperties(text, root);
  ASSERT_EQ(read.Count(), 1);
  EXPECT_EQ(read.Items(0)->URI(), "#MsgBody");
  EXPECT_EQ(read.Items(0)->DigestValue(), "");
  ASSERT_EQ(read.Items(0)->Transforms().Count(), 2);
  EXPECT_EQ(read.Items(0)->Transforms().Items(1)->Algorithm(), kxalg::ExcC14nWithComments);

  // An emptied chain stays empty through the text.
  read.Items(0)->Transforms().Clear();
  const std::string emptied = WriteObjectProperties(root);
  TkxXmlSignReferenceList again;
  root.List = &again;
  ReadObjectProperties(emptied, root);
  EXPECT_EQ(again.Items(0)->Transforms().Count(), 0);
}

TEST(XmlSignReference, TransformChangesReachTheReferenceList) {
  TkxXmlSignReferenceList list;
  TkxXmlSignReference* ref = list.AddReference("#a");
  int changes = 0;
  list.OnChange = [&](TCollection&, TCollectionItem*) { ++changes; };
  ref->Transforms().Items(0)->SetParameters("ds");
  EXPECT_EQ(changes, 1);
  ref->Transforms().Items(0)->SetParameters("ds");  // unchanged: no notification
  EXPECT_EQ(changes, 1);
  ref->SetURI("#b");
  ref->SetDigestMethod(kxalg::DigestSha1);  // unchanged
  EXPECT_EQ(changes, 2);
}

class XmlDigestTest : public ::testing::Test {
 protected:
  TkxXmlSecurityConfig Config;
};

TEST_F(XmlDigestTest, SampleEnvelopeKnownAnswers) {
  IXMLDOMDocument doc = LoadDocument(SampleEnvelope(), Config);
  struct Row {
    const char* Uri;
    const char* Digest;
  };
  constexpr Row rows[] = {{"#MsgOperation", "V63CbrjD0V99VfaT/fFBrgJ8Lbg="},
                          {"MsgBody", "+wrqBTfZzXlZ/a3+yTsgMvqWMaA="}};
  for (const Row& row : rows) {
    TkxXmlSignReferenceList list;
    TkxXmlSignReference& ref = *list.AddReference(row.Uri);
    TkxXmlDigest digest(Config);
    digest.ComputeDigest(ref, FindElementById(doc, row.Uri, Config));
    EXPECT_EQ(ref.DigestValue(), row.Digest) << row.Uri;
    digest.VerifyDigest(ref, FindElementById(doc, row.Uri, Config));

    // Spaces and line breaks inside a received digest value do not matter.
    std::string spaced = ref.DigestValue();
    spaced.insert(10, " \r\n ");
    ref.SetDigestValue(spaced);
    digest.VerifyDigest(ref, FindElementById(doc, row.Uri, Config));

    std::string other = row.Digest;
    other[3] = other[3] == 'A' ? 'B' : 'A';
    ref.SetDigestValue(other);
    ExpectSoapError([&] { digest.VerifyDigest(ref, FindElementById(doc, row.Uri, Config)); },
                    kxsoapmsg::DigestsDifferCode);
  }
}

TEST_F(XmlDigestTest, EmptyChainDigestsTheSerializedElement) {
  IXMLDOMDocument doc = LoadDocument(SecuredEnvelope(), Config);
  TkxXmlSignReferenceList list;
  TkxXmlSignReference& ref = *list.AddReference("#MsgBody");
  ref.Transforms().Clear();
  IXMLDOMElement body = FindElementById(doc, "#MsgBody", Config);
  TkxXmlDigest digest(Config);
  digest.ComputeDigest(ref, body);
  EXPECT_EQ(ref.DigestValue(), OpensslDigest(ShowCrReferences(body.xml()), "sha1"));

  // Written, the reference holds an empty ds:Transforms.
  IXMLDOMElement signedInfo = doc.createElement("ds:SignedInfo");
  doc.documentElement().appendChild(signedInfo);
  TkxXmlSignature::CreateSignatureForMethod(kxalg::RsaSha1, list, Config)
      ->WriteReference(ref, signedInfo, doc);
  IXMLDOMNode written = signedInfo.firstChild();
  EXPECT_EQ(written.nodeName(), "ds:Reference");
  EXPECT_EQ(written.firstChild().nodeName(), "ds:Transforms");
  EXPECT_FALSE(written.firstChild().hasChildNodes());
}

TEST_F(XmlDigestTest, CarriageReturnReferenceDigestsAsStandardCanonicalForm) {
  // The "&#13;" in the message text stands for a CR character, which exclusive canonical form
  // writes as "&#xD;"; plain line breaks are LF after parsing.
  const std::string text =
      "<e:Envelope xmlns:e=\"urn:e\"><e:Body Id=\"b\">one&#13;\r\ntwo</e:Body></e:Envelope>";
  IXMLDOMDocument doc = LoadDocument(text, Config);
  TkxXmlSignReferenceList list;
  TkxXmlSignReference& ref = *list.AddReference("#b");
  TkxXmlDigest(Config).ComputeDigest(ref, FindElementById(doc, "#b", Config));
  EXPECT_EQ(ref.DigestValue(),
            OpensslDigest("<e:Body xmlns:e=\"urn:e\" Id=\"b\">one&#xD;\ntwo</e:Body>", "sha1"));
}

// Several hundred kilobytes with carriage-return references throughout, so that markers stand
// across the canonicalizer's 64 KB pieces: the digest fed from the sink equals the digest of
// the whole transformed octets (and the openssl command's), for every chain form, with and
// without markers shown, and the octets written to a sink are the whole octets.
TEST_F(XmlDigestTest, DigestFedFromTheSinkEqualsTheDigestOfTheWholeOctets) {
  std::string text = "<e:Envelope xmlns:e=\"urn:e\"><e:Body Id=\"b\"><!--c-->";
  for (int i = 0; text.size() < 400 * 1024; ++i)
    text += "<i n=\"" + std::to_string(i) + "&#13;\">line" + std::to_string(i % 97) + "&#13;\n</i>";
  text += "</e:Body></e:Envelope>";
  struct Row {
    const char* Uri;
    const char* Algorithm;  // nullptr: an empty chain
  };
  constexpr Row rows[] = {
      {"#b", kxalg::ExcC14n}, {"#xpointer(id('b'))", kxalg::ExcC14nWithComments}, {"#b", nullptr}};
  struct TJoin : TkxCanonicalSink {
    void Write(const char* Data, std::size_t Size) override { Joined.append(Data, Size); }
    std::string Joined;
  };
  for (bool shown : {true, false}) {
    Config.SetEnableCrlfEncoding(shown);
    IXMLDOMDocument doc = LoadDocument(text, Config);
    IXMLDOMNode body = FindElementById(doc, "#b", Config);
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.Uri) + (row.Algorithm ? row.Algorithm : " empty chain") +
                   (shown ? " shown" : " markers"));
      TkxXmlSignReferenceList list;
      TkxXmlSignReference& ref = *list.AddReference(row.Uri);
      ref.SetDigestMethod("http://www.w3.org/2001/04/xmlenc#sha256");
      if (row.Algorithm)
        ref.Transforms().Items(0)->SetAlgorithm(row.Algorithm);
      else
        ref.Transforms().Clear();
      TkxXmlDigest digest(Config);
      const TkxByteArray whole = digest.TransformedOctets(ref, body);
      ASSERT_GT(whole.size(), 256u * 1024);
      TJoin joined;
      digest.WriteTransformedOctets(ref, body, joined);
      EXPECT_TRUE(joined.Joined == std::string(whole.begin(), whole.end()));
      const TkxByteArray value = digest.DigestBytes(ref, body);
      EXPECT_EQ(value, TkxXmlDigest::HashOctets(whole, CALG_SHA_256, Config));
      EXPECT_EQ(TkxEncoder::EncodeBytesSingleLine(value, cmBase64),
                OpensslDigest(std::string(whole.begin(), whole.end()), "sha256"));
    }
  }
}

// The node set of a bare-name or whole-document reference has no comments, so the transform
// with comments writes none of them; the XPointer forms keep them.
TEST_F(XmlDigestTest, CommentsFollowTheReferenceForm) {
  IXMLDOMDocument doc = LoadDocument(
      "<e:Envelope xmlns:e=\"urn:e\"><!--out--><e:Body Id=\"b\">"
      "<!--in-->x<i><!--deeper--></i></e:Body></e:Envelope>",
      Config);
  const IXMLDOMElement body = FindElementById(doc, "#b", Config);
  struct Row {
    const char* Uri;
    const char* Algorithm;
    const char* Octets;
  };
  const std::string without = "<e:Body xmlns:e=\"urn:e\" Id=\"b\">x<i></i></e:Body>";
  const std::string with =
      "<e:Body xmlns:e=\"urn:e\" Id=\"b\"><!--in-->x<i><!--deeper--></i></e:Body>";
  const Row rows[] = {
      {"#b", kxalg::ExcC14nWithComments, without.c_str()},
      {"", kxalg::ExcC14nWithComments, without.c_str()},
      {"#xpointer(id('b'))", kxalg::ExcC14nWithComments, with.c_str()},
      {"#xpointer(/)", kxalg::ExcC14nWithComments, with.c_str()},
      {"#xpointer(id('b'))", kxalg::ExcC14n, without.c_str()},
  };
  for (const Row& row : rows) {
    TkxXmlSignReferenceList list;
    TkxXmlSignReference& ref = *list.AddReference(row.Uri);
    ref.Transforms().Items(0)->SetAlgorithm(row.Algorithm);
    const TkxByteArray octets = TkxXmlDigest(Config).TransformedOctets(ref, body);
    EXPECT_EQ(std::string(octets.begin(), octets.end()), row.Octets)
        << row.Uri << " " << row.Algorithm;
  }
}

// Every digest of the algorithm table against `openssl dgst`, with the default configuration
// (whose hash list names md2, md5 and sha1 only) and with that list emptied: the table alone
// decides. A URI that only contains a digest's name is refused before anything is hashed.
TEST_F(XmlDigestTest, DigestMethodsByTheTableAgainstOpenssl) {
  IXMLDOMDocument doc = LoadDocument(SampleEnvelope(), Config);
  IXMLDOMElement body = FindElementById(doc, "#MsgBody", Config);
  const std::string canonical =
      "<soap:Body xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\" Id=\"MsgBody\">\n"
      "      <TestData>data</TestData>\n    </soap:Body>";
  struct Row {
    const char* Method;
    const char* Openssl;
    size_t Base64Length;
  };
  constexpr Row rows[] = {
      {"http://www.w3.org/2000/09/xmldsig#sha1", "sha1", 28},
      {"http://www.w3.org/2001/04/xmldsig-more#sha224", "sha224", 40},
      {"http://www.w3.org/2001/04/xmlenc#sha256", "sha256", 44},
      {"http://www.w3.org/2001/04/xmldsig-more#sha384", "sha384", 64},
      {"http://www.w3.org/2001/04/xmlenc#sha512", "sha512", 88},
  };
  for (bool emptied : {false, true}) {
    if (emptied) Config.HashAlgorithms().Clear();
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(row.Method) + (emptied ? " (no hash list)" : ""));
      TkxXmlSignReferenceList list;
      TkxXmlSignReference& ref = *list.AddReference("#MsgBody");
      ref.SetDigestMethod(row.Method);
      TkxXmlDigest(Config).ComputeDigest(ref, body);
      EXPECT_EQ(ref.DigestValue().size(), row.Base64Length);
      EXPECT_EQ(ref.DigestValue(), OpensslDigest(canonical, row.Openssl));
      TkxXmlDigest(Config).VerifyDigest(ref, body);
    }
  }

  // Refused with -49 before the provider is asked: a provider that does not exist would fail
  // the first call.
  Config.SetCSP("No Such Provider");
  for (const char* method :
       {"urn:x:sha256", "http://www.w3.org/2001/04/xmlenc#sha256x",
        "http://www.w3.org/2001/04/xmldsig-more#md5", "http://www.w3.org/2000/09/xmldsig#SHA1",
        "http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2001/04/xmlenc#aes128-cbc",
        ""}) {
    SCOPED_TRACE(method);
    TkxXmlSignReferenceList list;
    TkxXmlSignReference& ref = *list.AddReference("#MsgBody");
    ref.SetDigestMethod(method);
    ExpectSoapError([&] { TkxXmlDigest(Config).ComputeDigest(ref, body); },
                    kxsoapmsg::TransformNotSupportedCode);
  }
  TkxXmlSignReferenceList list;
  list.AddReference("#MsgBody");
  EXPECT_THROW(TkxXmlDigest(Config).ComputeDigest(*list.Items(0), body), EkxCryptError);
}

TEST_F(XmlDigestTest, InclusiveNamespacesElementForm) {
  IXMLDOMDocument doc = LoadDocument(SecuredEnvelope(), Config);
  struct Row {
    const char* Parameters;
    bool Written;
  };
  constexpr Row rows[] = {{"", false}, {"   ", false}, {"ds wsu", true}, {" wsu ", true}};
  for (const Row& row : rows) {
    IXMLDOMElement transform = doc.createElement("ds:Transform");
    doc.documentElement().appendChild(transform);
    TkxXmlTransform::WriteTransform(kxalg::ExcC14n, row.Parameters, Config, transform);
    EXPECT_EQ(transform.getAttribute("Algorithm"), kxalg::ExcC14n);
    IXMLDOMNode inclusive = transform.firstChild();
    ASSERT_EQ(static_cast<bool>(inclusive), row.Written) << "'" << row.Parameters << "'";
    if (inclusive) {
      IXMLDOMElement e(inclusive);
      EXPECT_EQ(e.nodeName(), "ec:InclusiveNamespaces");
      EXPECT_EQ(e.getAttribute("xmlns:ec"), "http://www.w3.org/2001/10/xml-exc-c14n#");
      EXPECT_EQ(e.getAttribute("PrefixList"), row.Parameters);  // not trimmed
      std::string algorithm, parameters;
      TkxXmlTransform::ReadTransform(transform, Config, algorithm, parameters);
      EXPECT_EQ(algorithm, kxalg::ExcC14n);
      EXPECT_EQ(parameters, row.Parameters);
    }
  }

  // The inclusive prefixes are rendered on the element although it does not use them.
  TkxXmlTransformData data;
  data.SetNode(FindElementById(doc, "#MsgOperation", Config));
  TkxXmlTransform::ApplyTransform(kxalg::ExcC14n, "wsse wsu", Config, data);
  EXPECT_FALSE(data.HasNode());
  const std::string octets(data.Octets().begin(), data.Octets().end());
  EXPECT_EQ(octets,
            "<Operation xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
            "oasis-200401-wss-wssecurity-secext-1.0.xsd\" xmlns:wsu=\"http://docs.oasis-open.org/"
            "wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\" Id=\"MsgOperation\">"
            "TestAction</Operation>");
}

TEST_F(XmlDigestTest, UnsupportedTransformsRaise49) {
  IXMLDOMDocument doc = LoadDocument(SampleEnvelope(), Config);
  IXMLDOMElement body = FindElementById(doc, "#MsgBody", Config);
  const int32_t code = kxsoapmsg::TransformNotSupportedCode;

  TkxXmlTransformData data;
  data.SetNode(body);
  ExpectSoapError(
      [&] {
        TkxXmlTransform::ApplyTransform("http://www.w3.org/TR/2001/REC-xml-c14n-20010315", "",
                                        Config, data);
      },
      code);
  ExpectSoapError([&] { TkxXmlTransform::WriteTransform("urn:unknown", "", Config, body); }, code);
  IXMLDOMElement foreign = doc.createElement("ds:Transform");
  foreign.setAttribute("Algorithm", "http://www.w3.org/2000/09/xmldsig#enveloped-signature");
  std::string algorithm, parameters;
  ExpectSoapError([&] { TkxXmlTransform::ReadTransform(foreign, Config, algorithm, parameters); },
                  code);

  // A second canonicalization finds octets, not a node: no transform handles that.
  TkxXmlSignReferenceList list;
  TkxXmlSignReference& ref = *list.AddReference("#MsgBody");
  ref.Transforms().AddTransform(kxalg::ExcC14n, "");
  ExpectSoapError([&] { TkxXmlDigest(Config).ComputeDigest(ref, body); }, code);
  EXPECT_EQ(ref.DigestValue(), "");
}

}  // namespace
}  // namespace kx
