// XML security throughput: SignDocument with two references (the Body and the timestamp), and
// the verification of the same signed envelopes, against xmlsec's xmlSecDSigCtxSign /
// xmlSecDSigCtxVerify with an equivalent template, on the shared benchmark envelopes of 1 KB,
// 100 KB and 10 MB, with rsa-sha1/sha1, rsa-sha256/sha256 and ecdsa-sha256/sha256 (the second
// argument); EncryptDocument + DecryptDocument of the 10 MB envelope's body against OpenSSL
// AES-256-CBC over the same bytes, and with AES-256-GCM against xmlsec's content encryption and
// decryption of the same Body under a session key.
//
// Each signing and verification iteration goes from message text to result (text in, signed
// text or verdict out), parsing included, for both sides.
#include <kxsoap/xmlsec/kxSoapSecurity.h>

#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include "kxBenchDocs.h"

#include <benchmark/benchmark.h>
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <openssl/evp.h>
#include <xmlsec/crypto.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlenc.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using namespace kx;

const std::string FixtureDir = KX_BENCH_FIXTURE_DIR;
const std::string EcFixtureDir = FixtureDir + "-ec";
constexpr const char* Password = "kx-secret";

// The signature and digest methods of a case (the benchmark's second argument).
struct TAlgorithm {
  const char* Signature;
  const char* Digest;
  bool Ec;  // the signer is the P-256 key
};
constexpr TAlgorithm Algorithms[] = {
    {"http://www.w3.org/2000/09/xmldsig#rsa-sha1", "http://www.w3.org/2000/09/xmldsig#sha1", false},
    {"http://www.w3.org/2001/04/xmldsig-more#rsa-sha256", "http://www.w3.org/2001/04/xmlenc#sha256",
     false},
    {"http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256",
     "http://www.w3.org/2001/04/xmlenc#sha256", true},
};
const TAlgorithm& AlgorithmOf(const benchmark::State& State) { return Algorithms[State.range(1)]; }
const std::string BodyUri = std::string("#") + bench::kBodyId;
const std::string TimestampUri = std::string("#") + bench::kTimestampId;

// The shared envelope of about Size bytes; with a non-empty SecurityContent that text is added
// as the last content of its wsse:Security element (where xmlsec's template goes).
std::string Envelope(size_t Size, const std::string& SecurityContent = "") {
  std::string text = bench::SoapEnvelope(Size);
  if (SecurityContent.empty()) return text;
  const size_t end = text.find("</wsse:Security>");
  if (end == std::string::npos)
    throw std::runtime_error("benchmark envelope without wsse:Security");
  return text.insert(end, SecurityContent);
}

// The signer's key and certificate, made by the tests' fixture script.
struct Fixtures {
  Fixtures() {
    for (const auto& [set, dir] :
         {std::pair<std::string, std::string>{"xmlsec", FixtureDir}, {"ec", EcFixtureDir}}) {
      const std::string cmd =
          "bash '" + std::string(KX_BENCH_FIXTURE_SCRIPT) + "' " + set + " '" + dir + "'";
      if (std::system(cmd.c_str()) != 0) throw std::runtime_error("fixture script failed");
    }
    Store.ImportFromFile(FixtureDir + "/signer.p12", Password);
    EcStore.ImportFromFile(EcFixtureDir + "/p256.p12", "kx-ec");
    Signer = KeyOf(Store);
    EcSigner = KeyOf(EcStore);
  }
  static TkxCertificate* KeyOf(TkxCertificateStore& Store) {
    for (int i = 0; i < Store.Items().Count(); ++i) {
      if (Store.Items().Items(i).HasPrivateKey()) return &Store.Items().Items(i);
    }
    throw std::runtime_error("no signing certificate");
  }
  TkxCertificate* SignerFor(const TAlgorithm& Algorithm) const {
    return Algorithm.Ec ? EcSigner : Signer;
  }
  TkxCertificateStore Store, EcStore;
  TkxCertificate* Signer = nullptr;
  TkxCertificate* EcSigner = nullptr;
};

Fixtures& Fx() {
  static Fixtures fixtures;
  return fixtures;
}

// ---- ours

IXMLDOMDocument Load(const std::string& Text, const TkxXmlSecurityConfig& Config) {
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  doc.preserveWhiteSpace(true);
  if (!doc.loadXML(Config.EnableCrlfEncoding() ? HideCrReferences(Text) : Text))
    throw std::runtime_error(doc.parseError().reason());
  return doc;
}

std::string OurSign(const std::string& Text, const TkxXmlSecurityConfig& Config,
                    const TAlgorithm& Algorithm) {
  IXMLDOMDocument doc = Load(Text, Config);
  TkxXmlSignReferenceList refs;
  refs.AddReference(BodyUri)->SetDigestMethod(Algorithm.Digest);
  refs.AddReference(TimestampUri)->SetDigestMethod(Algorithm.Digest);
  std::unique_ptr<TkxXmlSignature> signature =
      TkxXmlSignature::CreateSignatureForMethod(Algorithm.Signature, refs, Config);
  auto keyInfo = std::make_unique<TkxXmlX509CertificateKeyInfo>(Config);
  keyInfo->SetTokenURI("#X509-BENCH");
  signature->SetKeyInfo(std::move(keyInfo));
  signature->SignDocument(Fx().SignerFor(Algorithm), doc);
  const std::string out = doc.xml();
  return Config.EnableCrlfEncoding() ? ShowCrReferences(out) : out;
}

void OurVerify(const std::string& Text, const TkxXmlSecurityConfig& Config,
               const TAlgorithm& Algorithm) {
  IXMLDOMDocument doc = Load(Text, Config);
  IXMLDOMNode security =
      FindChildElement(FindChildElement(doc.documentElement(), "Header"), "Security");
  TkxXmlSignReferenceList refs;
  std::unique_ptr<TkxXmlSignature> signature =
      TkxXmlSignature::CreateSignatureForMethod(Algorithm.Signature, refs, Config);
  signature->ReadFrom(security, FindChildElement(security, "Signature"));
  for (int i = 0; i < refs.Count(); ++i) signature->VerifyReferenceDigest(*refs.Items(i), doc);
  // The caller supplies the certificate, as xmlsec is given the key.
  signature->Verify(Fx().SignerFor(Algorithm), signature->SignedInfoElement());
}

// ---- xmlsec

struct Xmlsec {
  Xmlsec() {
    xmlInitParser();
    if (xmlSecInit() < 0 || xmlSecCryptoAppInit(nullptr) < 0 || xmlSecCryptoInit() < 0)
      throw std::runtime_error("xmlsec initialisation failed");
    Fx();
    auto load = [](const std::string& File, xmlSecKeyDataFormat Format) {
      xmlSecKeyPtr key = xmlSecCryptoAppKeyLoad(File.c_str(), Format, nullptr, nullptr, nullptr);
      if (!key) throw std::runtime_error("xmlsec key load failed: " + File);
      return key;
    };
    SignKey[0] = load(FixtureDir + "/signer.key", xmlSecKeyDataFormatPem);
    VerifyKey[0] = load(FixtureDir + "/signer.pem", xmlSecKeyDataFormatCertPem);
    SignKey[1] = load(EcFixtureDir + "/p256.key.pem", xmlSecKeyDataFormatPem);
    VerifyKey[1] = load(EcFixtureDir + "/p256.pem", xmlSecKeyDataFormatCertPem);
  }
  xmlSecKeyPtr SignKey[2] = {};
  xmlSecKeyPtr VerifyKey[2] = {};
};

Xmlsec& Xs() {
  static Xmlsec xs;
  return xs;
}

// The signature template of the same shape as ours: token, exclusive c14n, the case's
// signature method, two references with one exclusive c14n transform and the case's digest
// each, key info referring to the token.
std::string Template(const TAlgorithm& Algorithm) {
  auto reference = [&](const std::string& uri) {
    return "<ds:Reference URI=\"" + uri +
           "\"><ds:Transforms><ds:Transform Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
           "</ds:Transforms><ds:DigestMethod Algorithm=\"" +
           Algorithm.Digest +
           "\"/>"
           "<ds:DigestValue/></ds:Reference>";
  };
  std::string token = Fx().SignerFor(Algorithm)->GetEncodedBase64();
  return "<wsse:BinarySecurityToken wsu:Id=\"X509-BENCH\" "
         "ValueType=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-x509-token-profile-1.0#X509v3\" "
         "EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-soap-message-security-1.0#Base64Binary\">" +
         token +
         "</wsse:BinarySecurityToken><ds:Signature "
         "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\"><ds:SignedInfo>"
         "<ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
         "<ds:SignatureMethod Algorithm=\"" +
         Algorithm.Signature + "\"/>" + reference(BodyUri) + reference(TimestampUri) +
         "</ds:SignedInfo><ds:SignatureValue/"
         "><ds:KeyInfo><wsse:SecurityTokenReference><wsse:Reference "
         "ValueType=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-x509-token-profile-1.0#X509v3\" "
         "URI=\"#X509-BENCH\"/></wsse:SecurityTokenReference></ds:KeyInfo></ds:Signature>";
}

struct DocFree {
  void operator()(xmlDocPtr Doc) const { xmlFreeDoc(Doc); }
};
using DocPtr = std::unique_ptr<xmlDoc, DocFree>;
struct DSigCtxFree {
  void operator()(xmlSecDSigCtxPtr Ctx) const { xmlSecDSigCtxDestroy(Ctx); }
};

// Parses the text and registers every attribute named Id as an XML ID, as xmlsec's own tools
// do for WS-Security messages (--id-attr).
DocPtr XmlsecLoad(const std::string& Text) {
  DocPtr doc(
      xmlReadMemory(Text.data(), static_cast<int>(Text.size()), nullptr, nullptr, XML_PARSE_HUGE));
  if (!doc) throw std::runtime_error("libxml2 parse failed");
  static const xmlChar* ids[] = {BAD_CAST "Id", nullptr};
  xmlSecAddIDs(doc.get(), xmlDocGetRootElement(doc.get()), ids);
  return doc;
}

xmlNodePtr XmlsecSignatureNode(xmlDocPtr Doc) {
  return xmlSecFindNode(xmlDocGetRootElement(Doc), xmlSecNodeSignature, xmlSecDSigNs);
}

std::string XmlsecSign(const std::string& TemplateText, const TAlgorithm& Algorithm) {
  DocPtr doc = XmlsecLoad(TemplateText);
  std::unique_ptr<xmlSecDSigCtx, DSigCtxFree> ctx(xmlSecDSigCtxCreate(nullptr));
  ctx->signKey = xmlSecKeyDuplicate(Xs().SignKey[Algorithm.Ec]);
  if (xmlSecDSigCtxSign(ctx.get(), XmlsecSignatureNode(doc.get())) < 0)
    throw std::runtime_error("xmlsec sign failed");
  xmlChar* out = nullptr;
  int size = 0;
  xmlDocDumpMemory(doc.get(), &out, &size);
  std::string text(reinterpret_cast<char*>(out), static_cast<size_t>(size));
  xmlFree(out);
  return text;
}

void XmlsecVerify(const std::string& Text, const TAlgorithm& Algorithm) {
  DocPtr doc = XmlsecLoad(Text);
  std::unique_ptr<xmlSecDSigCtx, DSigCtxFree> ctx(xmlSecDSigCtxCreate(nullptr));
  ctx->signKey = xmlSecKeyDuplicate(Xs().VerifyKey[Algorithm.Ec]);
  if (xmlSecDSigCtxVerify(ctx.get(), XmlsecSignatureNode(doc.get())) < 0 ||
      ctx->status != xmlSecDSigStatusSucceeded)
    throw std::runtime_error("xmlsec verify failed");
}

// ---- the cases

const std::string& Text(size_t Size) {
  static std::map<size_t, std::string> texts;
  auto [it, added] = texts.try_emplace(Size);
  if (added) it->second = Envelope(Size);
  return it->second;
}

// Texts by size and algorithm, made once.
using TKey = std::pair<size_t, int64_t>;

const std::string& TemplateText(size_t Size, int64_t Algorithm) {
  static std::map<TKey, std::string> texts;
  auto [it, added] = texts.try_emplace(TKey{Size, Algorithm});
  if (added) it->second = Envelope(Size, Template(Algorithms[Algorithm]));
  return it->second;
}

const std::string& SignedText(size_t Size, int64_t Algorithm) {
  static std::map<TKey, std::string> texts;
  auto [it, added] = texts.try_emplace(TKey{Size, Algorithm});
  if (added) {
    TkxXmlSecurityConfig config;
    it->second = OurSign(Text(Size), config, Algorithms[Algorithm]);
  }
  return it->second;
}

void BM_SignDocument_kxsoap(benchmark::State& State) {
  TkxXmlSecurityConfig config;
  const std::string& text = Text(static_cast<size_t>(State.range(0)));
  for (auto _ : State) benchmark::DoNotOptimize(OurSign(text, config, AlgorithmOf(State)));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(text.size()));
}

void BM_SignDocument_xmlsec(benchmark::State& State) {
  Xs();
  const std::string& text = TemplateText(static_cast<size_t>(State.range(0)), State.range(1));
  for (auto _ : State) benchmark::DoNotOptimize(XmlsecSign(text, AlgorithmOf(State)));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(text.size()));
}

void BM_Verify_kxsoap(benchmark::State& State) {
  TkxXmlSecurityConfig config;
  const std::string& text = SignedText(static_cast<size_t>(State.range(0)), State.range(1));
  for (auto _ : State) OurVerify(text, config, AlgorithmOf(State));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(text.size()));
}

void BM_Verify_xmlsec(benchmark::State& State) {
  Xs();
  const std::string& text = SignedText(static_cast<size_t>(State.range(0)), State.range(1));
  for (auto _ : State) XmlsecVerify(text, AlgorithmOf(State));
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(text.size()));
}

constexpr int64_t Body10MB = 10 << 20;

// Content encryption of the 10 MB body and its decryption back into the serialized document,
// with the method of the benchmark's argument (0: AES-256-CBC, 1: AES-256-GCM).
const char* const ContentMethods[] = {kxalg::Aes256Cbc, kxalg::Aes256Gcm};

void BM_EncryptDecrypt_kxsoap(benchmark::State& State) {
  TkxXmlSecurityConfig config;
  const std::string& text = Text(Body10MB);
  const char* method = ContentMethods[State.range(0)];
  TkxXmlEncryptReferenceList refs;
  refs.AddReference(BodyUri, "#ED-BENCH")->SetEncryptionMethod(method);
  for (auto _ : State) {
    TkxXmlEncryptedKeyRSA key(refs, config);
    key.SetSessionKey(TkxXmlEncryptedData::CreateForMethod(method, config)->GenerateKey());
    IXMLDOMDocument doc = Load(text, config);
    key.EncryptDocument(doc, "utf-8");
    IXMLDOMDocument received = Load(ShowCrReferences(doc.xml()), config);
    benchmark::DoNotOptimize(key.DecryptDocument(received, "utf-8"));
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(text.size()));
}

struct EncCtxFree {
  void operator()(xmlSecEncCtxPtr Ctx) const { xmlSecEncCtxDestroy(Ctx); }
};

// xmlsec's content encryption of the same Body with AES-256-GCM under a session key, the
// result serialized, parsed again and decrypted with the same key: the same steps as ours.
void BM_EncryptDecrypt_xmlsec(benchmark::State& State) {
  Xs();
  const std::string& text = Text(Body10MB);
  const std::string templateText =
      "<xenc:EncryptedData xmlns:xenc=\"http://www.w3.org/2001/04/xmlenc#\" Id=\"ED-BENCH\" "
      "Type=\"http://www.w3.org/2001/04/xmlenc#Content\"><xenc:EncryptionMethod "
      "Algorithm=\"http://www.w3.org/2009/xmlenc11#aes256-gcm\"/"
      "><xenc:CipherData><xenc:CipherValue/>"
      "</xenc:CipherData></xenc:EncryptedData>";
  DocPtr templateDoc(xmlReadMemory(templateText.data(), static_cast<int>(templateText.size()),
                                   nullptr, nullptr, 0));
  xmlSecKeyPtr session = xmlSecKeyGenerate(xmlSecKeyDataAesId, 256, xmlSecKeyDataTypeSession);
  if (!templateDoc || !session) throw std::runtime_error("xmlsec template or key failed");
  for (auto _ : State) {
    DocPtr doc = XmlsecLoad(text);
    xmlNodePtr body = xmlSecFindNode(xmlDocGetRootElement(doc.get()), BAD_CAST "Body",
                                     BAD_CAST "http://schemas.xmlsoap.org/soap/envelope/");
    xmlNodePtr tmpl = xmlDocCopyNode(xmlDocGetRootElement(templateDoc.get()), doc.get(), 1);
    std::unique_ptr<xmlSecEncCtx, EncCtxFree> enc(xmlSecEncCtxCreate(nullptr));
    enc->encKey = xmlSecKeyDuplicate(session);
    if (!body || xmlSecEncCtxXmlEncrypt(enc.get(), tmpl, body) < 0)
      throw std::runtime_error("xmlsec encrypt failed");
    xmlChar* out = nullptr;
    int size = 0;
    xmlDocDumpMemory(doc.get(), &out, &size);
    const std::string encrypted(reinterpret_cast<char*>(out), static_cast<size_t>(size));
    xmlFree(out);
    DocPtr received(xmlReadMemory(encrypted.data(), static_cast<int>(encrypted.size()), nullptr,
                                  nullptr, XML_PARSE_HUGE));
    xmlNodePtr data =
        xmlSecFindNode(xmlDocGetRootElement(received.get()), xmlSecNodeEncryptedData, xmlSecEncNs);
    std::unique_ptr<xmlSecEncCtx, EncCtxFree> dec(xmlSecEncCtxCreate(nullptr));
    dec->encKey = xmlSecKeyDuplicate(session);
    if (!data || xmlSecEncCtxDecrypt(dec.get(), data) < 0)
      throw std::runtime_error("xmlsec decrypt failed");
    benchmark::DoNotOptimize(received.get());
  }
  xmlSecKeyDestroy(session);
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(text.size()));
}

// The same bytes through OpenSSL AES-256-CBC, encrypted and decrypted.
void BM_EncryptDecrypt_openssl(benchmark::State& State) {
  const std::string& text = Text(Body10MB);
  std::vector<unsigned char> key(32, 0x42), iv(16, 0x24), cipher(text.size() + 32),
      plain(text.size() + 32);
  for (auto _ : State) {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    int n = 0, m = 0;
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(ctx, cipher.data(), &n, reinterpret_cast<const unsigned char*>(text.data()),
                      static_cast<int>(text.size()));
    EVP_EncryptFinal_ex(ctx, cipher.data() + n, &m);
    const int total = n + m;
    EVP_DecryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key.data(), iv.data());
    EVP_DecryptUpdate(ctx, plain.data(), &n, cipher.data(), total);
    EVP_DecryptFinal_ex(ctx, plain.data() + n, &m);
    EVP_CIPHER_CTX_free(ctx);
    benchmark::DoNotOptimize(plain.data());
  }
  State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(text.size()));
}

// Sizes by algorithm: {size, index into Algorithms}.
void Sizes(benchmark::internal::Benchmark* B) {
  B->ArgsProduct({{1 << 10, 100 << 10, 10 << 20}, {0, 1, 2}})->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_SignDocument_kxsoap)->Apply(Sizes);
BENCHMARK(BM_SignDocument_xmlsec)->Apply(Sizes);
BENCHMARK(BM_Verify_kxsoap)->Apply(Sizes);
BENCHMARK(BM_Verify_xmlsec)->Apply(Sizes);
BENCHMARK(BM_EncryptDecrypt_kxsoap)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptDecrypt_xmlsec)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncryptDecrypt_openssl)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
