// The kxsoap and xmlsec sides of the end-to-end message benchmarks.
#include "kxBenchSoapPeers.h"

#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlStringList.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/text/kxStreams.h>

#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/valid.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <xmlsec/app.h>
#include <xmlsec/base64.h>
#include <xmlsec/crypto.h>
#include <xmlsec/openssl/evp.h>
#include <xmlsec/templates.h>
#include <xmlsec/transforms.h>
#include <xmlsec/xmldsig.h>
#include <xmlsec/xmlsec.h>
#include <xmlsec/xmltree.h>

#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace kx::bench {

namespace {

// Opens signer.p12 only; signer.key and signer.pem are loaded without a password.
constexpr const char* FixturePassword = "kx-secret";  // of signer.p12
constexpr const char* Utility =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd";
constexpr const char* Secext =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd";
constexpr const char* X509v3 =
    "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3";
constexpr const char* Base64Binary =
    "http://docs.oasis-open.org/wss/2004/01/"
    "oasis-200401-wss-soap-message-security-1.0#Base64Binary";
// Used twice in TXmlsecPeer::Sign: as the token's wsu:Id and, with "#" in front, as the URI in the
// key info. The two must stay equal or the key info points at nothing.
constexpr const char* TokenId = "X509-BENCH";

// ---- libxml2 and xmlsec handles

struct TDocFree {
  void operator()(xmlDocPtr Doc) const { xmlFreeDoc(Doc); }
};
using TDocPtr = std::unique_ptr<xmlDoc, TDocFree>;

struct TDSigCtxFree {
  void operator()(xmlSecDSigCtxPtr Ctx) const { xmlSecDSigCtxDestroy(Ctx); }
};
using TDSigCtxPtr = std::unique_ptr<xmlSecDSigCtx, TDSigCtxFree>;

// xmlFree is a function pointer variable in libxml2, so it is called through a functor here
// instead of being named as the deleter type.
struct TXmlFree {
  void operator()(xmlChar* Text) const { xmlFree(Text); }
};
using TXmlText = std::unique_ptr<xmlChar, TXmlFree>;

// libxml2 strings are unsigned char. Only the pointer type changes, nothing is copied, so the
// result lives no longer than Text.
const xmlChar* X(const char* Text) { return reinterpret_cast<const xmlChar*>(Text); }

// A null Node gives false, and a null NamespaceURI accepts an element in any namespace or in none.
// Prefixes are not compared.
bool IsElement(xmlNodePtr Node, const char* LocalName, const char* NamespaceURI) {
  return Node && Node->type == XML_ELEMENT_NODE && xmlStrEqual(Node->name, X(LocalName)) &&
         (!NamespaceURI || (Node->ns && xmlStrEqual(Node->ns->href, X(NamespaceURI))));
}

// The first element child of Parent with that local name (and namespace, when given).
xmlNodePtr ChildElement(xmlNodePtr Parent, const char* LocalName,
                        const char* NamespaceURI = nullptr) {
  // A null Parent gives null, which lets lookups be chained without a test after each one.
  for (xmlNodePtr child = Parent ? Parent->children : nullptr; child; child = child->next) {
    if (IsElement(child, LocalName, NamespaceURI)) return child;
  }
  return nullptr;
}

// XML_PARSE_HUGE lifts the parser's built-in size limits, which a large benchmark envelope could
// otherwise hit. The returned document owns its whole tree, so node pointers taken from it are
// valid only while the TDocPtr lives.
TDocPtr Parse(const std::string& Text) {
  TDocPtr doc(
      xmlReadMemory(Text.data(), static_cast<int>(Text.size()), nullptr, nullptr, XML_PARSE_HUGE));
  if (!doc || !xmlDocGetRootElement(doc.get()))
    throw std::runtime_error("libxml2 cannot parse the envelope");
  return doc;
}

// The envelope's Header and its wsse:Security element.
struct TSecurityHeader {
  xmlNodePtr Envelope = nullptr;
  xmlNodePtr Header = nullptr;
  xmlNodePtr Security = nullptr;
};

// Testing Security alone is enough: a missing Header makes the second lookup start from null and
// yield null as well. Header is matched by local name only, so the envelope's SOAP namespace does
// not matter.
TSecurityHeader FindSecurityHeader(xmlDocPtr Doc) {
  TSecurityHeader found;
  found.Envelope = xmlDocGetRootElement(Doc);
  found.Header = ChildElement(found.Envelope, "Header");
  found.Security = ChildElement(found.Header, "Security", Secext);
  if (!found.Security) throw std::runtime_error("the envelope has no Security header");
  return found;
}

// Registers Element's wsu:Id as an XML ID, so that "#" references find it.
void RegisterUtilityId(xmlDocPtr Doc, xmlNodePtr Element) {
  for (xmlAttrPtr a = Element->properties; a; a = a->next) {
    // The attribute's name excludes its prefix, so the namespace has to be compared separately; a
    // plain Id without a namespace is passed over.
    if (!xmlStrEqual(a->name, X("Id")) || !a->ns || !xmlStrEqual(a->ns->href, X(Utility))) continue;
    // The string is a fresh allocation that TXmlText frees; xmlAddID keeps its own copy of it.
    TXmlText value(xmlNodeListGetString(Doc, a->children, 1));
    if (value) xmlAddID(nullptr, Doc, value.get(), a);
  }
}

// The Ids a WS-Security receiver resolves: the Body's and those of the Security header's
// children (tokens, timestamp).
void RegisterIds(xmlDocPtr Doc, const TSecurityHeader& Found) {
  if (xmlNodePtr body = ChildElement(Found.Envelope, "Body")) RegisterUtilityId(Doc, body);
  // Only direct children are visited, so an Id deeper inside a token or a signature is not
  // registered.
  for (xmlNodePtr child = Found.Security->children; child; child = child->next) {
    if (child->type == XML_ELEMENT_NODE) RegisterUtilityId(Doc, child);
  }
}

xmlNsPtr NamespaceFor(xmlDocPtr Doc, xmlNodePtr Element, const char* Uri, const char* Prefix) {
  // A declaration already in scope is reused whatever its prefix, so Prefix counts only when a new
  // one is made. A new one sits on Element and serves its descendants too.
  xmlNsPtr ns = xmlSearchNsByHref(Doc, Element, X(Uri));
  return ns ? ns : xmlNewNs(Element, X(Uri), X(Prefix));
}

// The message takes its own copy of the envelope's bytes, as it does from a file.
void LoadText(TkxSoapMessage& Message, const std::string& Text) {
  Message.LoadEnvelopeText(Text, std::string());
}

}  // namespace

const std::string& FixtureDir() {
  // The script runs during the first call only. If it fails, the exception leaves the static
  // uninitialised and the next call runs the script again.
  static const std::string dir = [] {
    const std::string out = KX_BENCH_FIXTURE_DIR;
    const std::string command =
        "bash '" + std::string(KX_BENCH_FIXTURE_SCRIPT) + "' xmlsec '" + out + "'";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("the fixture script failed");
    return out;
  }();
  return dir;
}

// ---- kxsoap

TKxMessagePeer::TKxMessagePeer()
    : FStore(std::make_unique<TkxCertificateStore>()),
      FMessage(std::make_unique<TkxSoapMessage>()) {
  FStore->ImportFromFile(FixtureDir() + "/signer.p12", FixturePassword);
  // The loop does not stop at the first match, so with several private keys the last certificate
  // wins. FSigner points into the store's items and stays valid only as long as they do.
  for (int i = 0; i < FStore->Items().Count(); ++i) {
    if (FStore->Items().Items(i).HasPrivateKey()) FSigner = &FStore->Items().Items(i);
  }
  if (!FSigner) throw std::runtime_error("signer.p12 holds no certificate with a private key");
  TkxCertificate* signer = FSigner;
  FMessage->OnGetSigningCertificate = [signer](TkxSoapMessage&, TkxXmlKeyInfo*,
                                               TkxCertificate*& ACertificate, TkxCertificateList&,
                                               bool&) { ACertificate = signer; };
  FMessage->SetVerifyTimestamp(false);
}

// Defaulted here and not in the header, because unique_ptr needs the complete store and message
// types to delete them.
TKxMessagePeer::~TKxMessagePeer() = default;

std::string TKxMessagePeer::Sign(const std::string& Envelope) {
  LoadText(*FMessage, Envelope);
  // Both references are added before SignMessage, which needs to know what the signature covers.
  TkxSoapSignatureInfo& info = *FMessage->Signatures().Add();
  info.References().AddReference(kSignedBodyUri);
  info.References().AddReference(kSignedTimestampUri);
  FMessage->SignMessage();
  std::unique_ptr<TkxMultiStream> body = FMessage->CreateBodyStream();
  std::string bytes(static_cast<size_t>(body->Size()), '\0');
  body->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

void TKxMessagePeer::Verify(const std::string& Signed) {
  LoadText(*FMessage, Signed);
  FMessage->VerifyMessage();
  // Checked in addition to VerifyMessage, so that a message whose signature list does not hold
  // exactly one entry counts as a failure even if that call returned normally.
  if (FMessage->Signatures().Count() != 1) throw std::runtime_error("kxsoap verified no signature");
}

// ---- xmlsec

struct TXmlsecPeer::TKeys {
  xmlSecKeyPtr SignKey = nullptr;
  xmlSecKeyPtr VerifyKey = nullptr;
  std::vector<xmlSecByte> CertificateDer;

  // Either key can still be null when the peer's constructor throws halfway, since FKeys is
  // already built by then and is destroyed with whatever it holds.
  ~TKeys() {
    if (SignKey) xmlSecKeyDestroy(SignKey);
    if (VerifyKey) xmlSecKeyDestroy(VerifyKey);
  }
};

// Keys that hold key material only: xmlsec duplicates the key into every signature context,
// and a key that also carries its certificates would have them copied each time.
TXmlsecPeer::TXmlsecPeer() : FKeys(std::make_unique<TKeys>()) {
  // xmlsec and its back end are initialised once per process and stay up until it ends.
  static const bool initialised = [] {
    xmlInitParser();
    // The order matters: the xmlsec core first, then the application layer, then the crypto back
    // end. The chain stops at the first failure, and the false result is kept, so later
    // constructors throw as well.
    return xmlSecInit() >= 0 && xmlSecCryptoAppInit(nullptr) >= 0 && xmlSecCryptoInit() >= 0;
  }();
  if (!initialised) throw std::runtime_error("xmlsec initialisation failed");
  const std::string dir = FixtureDir();
  FKeys->SignKey = xmlSecCryptoAppKeyLoad((dir + "/signer.key").c_str(), xmlSecKeyDataFormatPem,
                                          nullptr, nullptr, nullptr);
  if (!FKeys->SignKey) throw std::runtime_error("xmlsec cannot load signer.key");

  // The certificate: its DER for the token, its public key for verification.
  std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file((dir + "/signer.pem").c_str(), "r"),
                                                 BIO_free);
  std::unique_ptr<X509, decltype(&X509_free)> certificate(
      file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, X509_free);
  // With a null output i2d_X509 only returns the length. An unopened file or an unreadable
  // certificate gives 0, so the next test covers those cases too.
  const int size = certificate ? i2d_X509(certificate.get(), nullptr) : 0;
  if (size <= 0) throw std::runtime_error("cannot read signer.pem");
  FKeys->CertificateDer.resize(static_cast<size_t>(size));
  // i2d_X509 moves the pointer it is given past the written bytes, hence a separate variable.
  xmlSecByte* out = FKeys->CertificateDer.data();
  i2d_X509(certificate.get(), &out);

  EVP_PKEY* publicKey = X509_get_pubkey(certificate.get());
  // On success the key data takes over publicKey; on failure it still belongs to this function and
  // is freed below, where a null is harmless.
  xmlSecKeyDataPtr data = publicKey ? xmlSecOpenSSLEvpKeyAdopt(publicKey) : nullptr;
  if (!data) {
    EVP_PKEY_free(publicKey);
    throw std::runtime_error("xmlsec cannot take the signer's public key");
  }
  FKeys->VerifyKey = xmlSecKeyCreate();
  // xmlSecKeySetValue takes ownership of data only when it succeeds, so the failure branch
  // destroys data itself. VerifyKey is left to the TKeys destructor.
  if (!FKeys->VerifyKey || xmlSecKeySetValue(FKeys->VerifyKey, data) < 0) {
    xmlSecKeyDataDestroy(data);
    throw std::runtime_error("xmlsec cannot make the verification key");
  }
}

TXmlsecPeer::~TXmlsecPeer() = default;

std::string TXmlsecPeer::Sign(const std::string& Envelope) {
  TDocPtr doc = Parse(Envelope);
  const TSecurityHeader found = FindSecurityHeader(doc.get());
  xmlNsPtr wsse = NamespaceFor(doc.get(), found.Security, Secext, "wsse");
  // Looked up from Header, one level above Security, so a new declaration would cover the token
  // and the other header blocks alike.
  xmlNsPtr wsu = NamespaceFor(doc.get(), found.Header, Utility, "wsu");

  // The binary security token, first child of Security, carrying the certificate.
  TXmlText base64(xmlSecBase64Encode(FKeys->CertificateDer.data(),
                                     static_cast<xmlSecSize>(FKeys->CertificateDer.size()), 76));
  xmlNodePtr token = xmlNewDocNode(doc.get(), wsse, X("BinarySecurityToken"), base64.get());
  xmlNewProp(token, X("EncodingType"), X(Base64Binary));
  xmlNewProp(token, X("ValueType"), X(X509v3));
  xmlNewNsProp(token, wsu, X("Id"), X(TokenId));
  // The token goes before whatever comes first, even a whitespace text node, so a receiver reading
  // in order meets it before the signature that refers to it.
  if (found.Security->children) {
    xmlAddPrevSibling(found.Security->children, token);
  } else {
    xmlAddChild(found.Security, token);
  }

  // The signature template: exclusive c14n, RSA-SHA1, two references with an exclusive c14n
  // transform and SHA-1 each, and key info referring to the token.
  xmlNodePtr signature = xmlSecTmplSignatureCreateNsPref(
      doc.get(), xmlSecTransformExclC14NId, xmlSecTransformRsaSha1Id, nullptr, X("ds"));
  if (!signature) throw std::runtime_error("xmlsec cannot create the signature template");
  // From here the document owns the signature, so the exceptions below leak nothing. Being
  // attached under Security also brings the wsse namespace used in the key info into scope.
  xmlAddChild(found.Security, signature);
  for (const char* uri : {kSignedBodyUri, kSignedTimestampUri}) {
    xmlNodePtr reference =
        xmlSecTmplSignatureAddReference(signature, xmlSecTransformSha1Id, nullptr, X(uri), nullptr);
    if (!reference || !xmlSecTmplReferenceAddTransform(reference, xmlSecTransformExclC14NId))
      throw std::runtime_error("xmlsec cannot add a reference");
  }
  xmlNodePtr keyInfo = xmlSecTmplSignatureEnsureKeyInfo(signature, nullptr);
  xmlNodePtr tokenReference = xmlNewChild(keyInfo, wsse, X("SecurityTokenReference"), nullptr);
  xmlNodePtr reference = xmlNewChild(tokenReference, wsse, X("Reference"), nullptr);
  xmlNewProp(reference, X("URI"), X((std::string("#") + TokenId).c_str()));
  xmlNewProp(reference, X("ValueType"), X(X509v3));

  // Has to follow the insertion of the token, so that its Id is registered too, and precede
  // signing: libxml2 does not treat wsu:Id as an ID by itself, and "#Body-1" would not resolve.
  RegisterIds(doc.get(), found);
  TDSigCtxPtr ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) throw std::runtime_error("xmlsec cannot create a signature context");
  // The context destroys its signKey when it goes, so it gets a duplicate and the peer's key
  // survives for the next call.
  ctx->signKey = xmlSecKeyDuplicate(FKeys->SignKey);
  // Fills the template's empty digest and signature values in place, which is why the document is
  // serialized only afterwards.
  if (xmlSecDSigCtxSign(ctx.get(), signature) < 0)
    throw std::runtime_error("xmlsec signing failed");

  xmlChar* out = nullptr;
  int size = 0;
  // Writes without added indentation, which would change the whitespace inside the signed elements
  // and break their digests.
  xmlDocDumpMemory(doc.get(), &out, &size);
  TXmlText owned(out);
  if (!out) throw std::runtime_error("libxml2 cannot serialize the signed envelope");
  return std::string(reinterpret_cast<const char*>(out), static_cast<size_t>(size));
}

void TXmlsecPeer::Verify(const std::string& Signed) {
  TDocPtr doc = Parse(Signed);
  const TSecurityHeader found = FindSecurityHeader(doc.get());
  // IDs belong to one parsed document and are not part of the text, so they are registered again
  // after each parse.
  RegisterIds(doc.get(), found);
  xmlNodePtr signature =
      ChildElement(found.Security, "Signature", reinterpret_cast<const char*>(xmlSecDSigNs));
  if (!signature) throw std::runtime_error("the Security header holds no signature");
  TDSigCtxPtr ctx(xmlSecDSigCtxCreate(nullptr));
  if (!ctx) throw std::runtime_error("xmlsec cannot create a signature context");
  // With the key set beforehand, xmlsec does not look for one through the key info; the signature
  // is checked against the key from signer.pem, not the token in the message.
  ctx->signKey = xmlSecKeyDuplicate(FKeys->VerifyKey);
  // Both tests are needed: a negative result means that processing failed, while a wrong digest or
  // signature value returns normally and shows only in the status.
  if (xmlSecDSigCtxVerify(ctx.get(), signature) < 0 || ctx->status != xmlSecDSigStatusSucceeded)
    throw std::runtime_error("xmlsec: the signature does not verify");
}

}  // namespace kx::bench
