// Verifying a received SOAP message: every XML signature of the Security header is checked
// against the document (references, digests, signature value, signer's certificate), with the
// rules that keep a signature from vouching for content moved elsewhere in the envelope; then
// the timestamp, username token and addressing values are read back.
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/soap/detail/kxSoapVerifyRules.h>
#include <kxsoap/soap/kxSoapReplayCache.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>

#include <cmath>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>

namespace kx {

namespace {

// Limits of one signature: more references or transforms than any sender needs only cost the
// receiver work.
constexpr int MaxReferences = 30;
constexpr int MaxTransforms = 5;

}  // namespace

namespace soapverify {

[[noreturn]] void FormatError() { Raise(soap_err::FormatError); }

bool IsElement(const IXMLDOMNode& Node, const char* LocalName) {
  return Node && Node.nodeType() == NODE_ELEMENT && Node.baseName() == LocalName;
}

// The element children of Node with that local name (and namespace, when given).
std::vector<IXMLDOMNode> ChildElements(const IXMLDOMNode& Node, const char* LocalName,
                                       const char* NamespaceURI) {
  std::vector<IXMLDOMNode> found;
  for (IXMLDOMNode child = Node.firstChild(); child; child = child.nextSibling()) {
    if (IsElement(child, LocalName) && (!NamespaceURI || child.namespaceURI() == NamespaceURI))
      found.push_back(child);
  }
  return found;
}

int CountChildElements(const IXMLDOMNode& Node, const char* LocalName) {
  int count = 0;
  for (IXMLDOMNode child = Node.firstChild(); child; child = child.nextSibling())
    count += IsElement(child, LocalName);
  return count;
}

// The SOAP structure of a received envelope: the Envelope in the SOAP 1.1 or 1.2 namespace,
// an optional Header as its first element, exactly one Body, and no other element of the
// envelope namespace beside them (SOAP 1.1 allows namespace-qualified elements of other
// namespaces after the Body). No element named Envelope, Header or Body in the envelope
// namespace stands anywhere else: a copy of the Body wrapped in a header is how signed content
// is moved out of the receiver's sight.
TSoapStructure CheckSoapStructure(const IXMLDOMDocument& Document) {
  TSoapStructure soap;
  soap.Envelope = Document.documentElement();
  if (!IsElement(soap.Envelope, "Envelope")) FormatError();
  const std::string ns = soap.Envelope.namespaceURI();
  const bool soap11 = ns == kxns::Soap11Envelope;
  if (!soap11 && ns != kxns::Soap12Envelope) FormatError();
  bool first = true;
  for (IXMLDOMNode child = soap.Envelope.firstChild(); child; child = child.nextSibling()) {
    if (child.nodeType() != NODE_ELEMENT) continue;
    const std::string childNs = child.namespaceURI();
    if (soap.Body) {
      if (!soap11 || childNs.empty() || childNs == ns) FormatError();
    } else if (childNs == ns && child.baseName() == "Header" && first) {
      soap.Header = child;
    } else if (childNs == ns && child.baseName() == "Body") {
      soap.Body = child;
    } else {
      FormatError();
    }
    first = false;
  }
  if (!soap.Body) FormatError();
  const size_t expected = soap.Header ? 3 : 2;
  if (FindElementsByNameNS(Document, ns, {"Envelope", "Header", "Body"}).size() != expected)
    FormatError();
  return soap;
}

bool IsSecurityHeader(const IXMLDOMNode& Node) {
  return IsElement(Node, "Security") && Node.namespaceURI() == kxns::WsseExtension;
}

// Whether a Security header is addressed to this receiver: no actor (SOAP 1.1) or role (SOAP
// 1.2) attribute, the ultimate receiver's role, or the receiver's own actor.
bool IsForReceiver(const IXMLDOMNode& Security, const std::string& EnvelopeNS,
                   const std::string& Actor) {
  const char* name = EnvelopeNS == kxns::Soap11Envelope ? "actor" : "role";
  const std::optional<std::string> target = FindAttributeValueNS(Security, name, EnvelopeNS);
  if (!target) return true;
  const std::string uri = Trim(*target);
  return uri == "http://www.w3.org/2003/05/soap-envelope/role/ultimateReceiver" ||
         (!Actor.empty() && uri == Actor);
}

// The elements a signature may cover in the Security header: its tokens and the timestamp.
bool IsSecurityHeaderItem(const IXMLDOMNode& Element) {
  struct TItem {
    const char* NamespaceURI;
    const char* LocalName;
  };
  static constexpr TItem Items[] = {{kxns::WsseExtension, "BinarySecurityToken"},
                                    {kxns::WsseUtility, "Timestamp"},
                                    {kxns::WsseExtension, "UsernameToken"},
                                    {kxns::XmlEnc, "EncryptedKey"},
                                    {kxns::Wsse11Extension, "SignatureConfirmation"}};
  const std::string ns = Element.namespaceURI();
  const std::string local = Element.baseName();
  for (const TItem& item : Items) {
    if (ns == item.NamespaceURI && local == item.LocalName) return true;
  }
  return false;
}

// A signed element must stand where the receiver processes it as the signed content: the
// Body or an element inside it, a header block or an element inside one, or a token or the
// timestamp directly in the receiver's Security header. Content inside any Security header is
// never a header block (a signed element moved there leaves the unsigned one in its place).
void CheckSignedElementPlace(const IXMLDOMNode& Element, const TSoapStructure& Soap,
                             const IXMLDOMNode& Security) {
  if (IsSameNode(Element, Soap.Body)) return;
  if (IsSecurityHeader(Element)) FormatError();
  for (IXMLDOMNode up = Element.parentNode(); up && up.nodeType() == NODE_ELEMENT;
       up = up.parentNode()) {
    if (IsSameNode(up, Soap.Body) || IsSameNode(up, Soap.Header)) return;
    if (IsSecurityHeader(up)) {
      if (IsSameNode(up, Security) && IsSameNode(Element.parentNode(), Security) &&
          IsSecurityHeaderItem(Element))
        return;
      FormatError();
    }
  }
  FormatError();
}

}  // namespace soapverify

using namespace soapverify;

namespace {

// Counts signatures, references and transforms before any signature is read, so that an
// oversized Security header or SignedInfo is refused without being processed: at most
// MaxSignatures signatures, each with at most MaxReferences references of at most
// MaxTransforms transforms, no reference URI twice in one signature and no signature value
// twice in the header (a copied signature only repeats the receiver's work).
void CheckSignatureBounds(const std::vector<IXMLDOMNode>& Signatures, int MaxSignatures) {
  if (static_cast<int64_t>(Signatures.size()) > MaxSignatures) Raise(soap_err::TooManySignatures);
  std::unordered_set<std::string> values;
  for (const IXMLDOMNode& signature : Signatures) {
    IXMLDOMNode signedInfo = FindChildElement(signature, "SignedInfo");
    if (!IsElement(signedInfo, "SignedInfo")) FormatError();
    int references = 0;
    std::unordered_set<std::string> uris;
    for (IXMLDOMNode child = signedInfo.firstChild(); child; child = child.nextSibling()) {
      if (!IsElement(child, "Reference")) continue;
      if (++references > MaxReferences) FormatError();
      if (CountChildElements(FindChildElement(child, "Transforms"), "Transform") > MaxTransforms)
        FormatError();
      if (!uris.insert(Trim(UriToId(GetAttributeValue(child, "URI")))).second)
        Raise(soap_err::DuplicateReference);
    }
    if (references == 0) Raise(soap_err::ReferencesNotDefined);
    std::string value = GetChildText(signature, "SignatureValue");
    std::erase_if(value, [](char C) { return static_cast<unsigned char>(C) <= ' '; });
    if (!value.empty() && !values.insert(std::move(value)).second)
      Raise(soap_err::DuplicateSignatureValue);
  }
}

int64_t Milliseconds(TDateTime Value) { return std::llround(Value * MSecsPerDay); }

// A SOAP date-time as milliseconds on the receiver's clock; nullopt for an empty text. Text
// that is no date-time raises Code (it must never be read as "now").
std::optional<int64_t> ReadTime(const std::string& Text,
                                const TkxErrorDef<EkxSoapMessageError>& Error) {
  if (Text.empty()) return std::nullopt;
  const std::optional<TDateTime> time = TryParseSoapDateTime(Text);
  if (!time) Raise(Error);
  return Milliseconds(*time);
}

// The certificates of the Security header's binary security tokens, offered for building the
// signers' chains; a token that holds no certificate is left out (it vouches for nothing).
std::unique_ptr<TkxCertificateList> TokenCertificates(const IXMLDOMNode& Security) {
  auto list = std::make_unique<TkxCertificateList>(true);
  for (const IXMLDOMNode& token :
       ChildElements(Security, "BinarySecurityToken", kxns::WsseExtension)) {
    try {
      list->Add(TkxCertificate::CreateFromBase64(token.text()));
    } catch (const Exception&) {
    }
  }
  return list;
}

}  // namespace

TkxTrustResult TkxSoapMessage::CheckSignerTrust(const TkxCertificate& Signer,
                                                const TkxCertificateList& Offered) const {
  TkxTrustResult result = FTrustPolicy->Evaluate(Signer, &Offered);
  if (!result.Trusted && FRefuseUntrustedSigners) Raise(soap_err::SignerNotTrusted, result.Reason);
  return result;
}

// At most one timestamp, present when required, and referenced by a signature when it must be
// signed: all read off the tree before any digest is computed.
void TkxSoapMessage::CheckTimestampPlace(const IXMLDOMNode& Security,
                                         const std::vector<IXMLDOMNode>& SignatureElements,
                                         const std::unordered_map<std::string, int>& IdCounts) {
  // Any element named Timestamp counts: the reader takes the first, whatever its namespace.
  const std::vector<IXMLDOMNode> stamps = ChildElements(Security, "Timestamp");
  if (stamps.size() > 1) FormatError();
  if (stamps.empty()) {
    if (FTimestampRequired) Raise(soap_err::TimestampRequired);
    return;
  }
  if (!FTimestampMustBeSigned) return;
  const std::string id = Trim(GetUtilityIdValue(stamps.front(), *FSecurityConfig));
  const auto count = IdCounts.find(id);
  bool referenced = false;
  if (!id.empty() && count != IdCounts.end() && count->second == 1) {
    for (const IXMLDOMNode& signature : SignatureElements) {
      const IXMLDOMNode signedInfo = FindChildElement(signature, "SignedInfo");
      for (IXMLDOMNode child = signedInfo.firstChild(); child && !referenced;
           child = child.nextSibling())
        referenced =
            IsElement(child, "Reference") && Trim(GetAttributeValue(child, "URI")) == "#" + id;
    }
  }
  if (!referenced) Raise(soap_err::TimestampNotSigned);
}

// The timestamp's times against the clock. With the default settings this is the timestamp's
// own check; TimestampTTL bounds the age of Created and FutureTimeToLive lets Created lie ahead.
void TkxSoapMessage::CheckTimestampTimes() {
  if (FTimestampTTL <= 0 && FFutureTimeToLive <= 0) {
    FTimestamp->Verify();
    return;
  }
  if (FTimestamp->Created().empty() && FTimestamp->Expires().empty() && FTimestamp->ID().empty())
    return;
  const auto& error = soap_err::InvalidTimestamp;
  const std::optional<int64_t> created = ReadTime(FTimestamp->Created(), error);
  const std::optional<int64_t> expires = ReadTime(FTimestamp->Expires(), error);
  const int64_t now = Milliseconds(Now());
  if (expires && now > *expires) Raise(error);
  if (FTimestampTTL > 0 && !created) Raise(error);
  if (created) {
    if (*created > now + int64_t{FFutureTimeToLive} * 1000) Raise(error);
    if (FTimestampTTL > 0 && now - *created > int64_t{FTimestampTTL} * 1000) Raise(error);
  }
}

// A received username token: its Created within UsernameTokenTTL and FutureTimeToLive (60 s
// when that is 0), and its nonce not seen before by the replay cache. Record adds the nonce,
// once the message has verified: a forged message must not use up a genuine token's nonce.
void TkxSoapMessage::CheckUsernameToken(const TkxSoapUsernameToken& Token, bool Record) {
  const TkxSoapUsernameToken& token = Token;
  if (token.UserName().empty() && token.Nonce().empty() && token.Created().empty()) return;
  const auto& error = soap_err::UsernameTokenExpired;
  const std::optional<int64_t> created = ReadTime(token.Created(), error);
  const int64_t now = Milliseconds(Now());
  const int64_t ahead = int64_t{FFutureTimeToLive > 0 ? FFutureTimeToLive : 60} * 1000;
  if (created) {
    if (*created > now + ahead) Raise(error);
    if (FUsernameTokenTTL > 0 && now - *created > int64_t{FUsernameTokenTTL} * 1000) Raise(error);
  }
  if (!FReplayCache || token.Nonce().empty()) return;
  // The nonce is kept as long as a token carrying it could still be accepted.
  const int64_t validUntil = created && FUsernameTokenTTL > 0
                                 ? *created + int64_t{FUsernameTokenTTL} * 1000
                                 : std::numeric_limits<int64_t>::max();
  const bool fresh = Record ? FReplayCache->Remember(token.Nonce(), validUntil, now)
                            : !FReplayCache->Contains(token.Nonce(), now);
  if (!fresh) Raise(soap_err::UsernameTokenReplayed);
}

IXMLDOMNode TkxSoapMessage::FindSecurityHeader(const IXMLDOMDocument& Document) {
  const TSoapStructure soap = CheckSoapStructure(Document);
  if (!soap.Header) FormatError();
  const std::string ns = soap.Envelope.namespaceURI();
  IXMLDOMNode security;
  for (IXMLDOMNode child = soap.Header.firstChild(); child; child = child.nextSibling()) {
    if (!IsSecurityHeader(child) || !IsForReceiver(child, ns, FActor)) continue;
    // Two headers for this receiver leave open which one vouches for the message.
    if (security) FormatError();
    security = child;
  }
  if (!security) FormatError();
  return security;
}

void TkxSoapMessage::VerifyMessage() {
  FSignatures->Clear();
  FSignerCertificates->Clear();
  FSignedPaths.clear();
  FSignerTrust.clear();
  FLastVerifyMethod = vmDom;
  if (FStreamingVerifyThreshold > 0) {
    CheckXmlPart();
    const std::string& text = static_cast<const TkxXmlItem&>(*Items().Items(0)).XmlText();
    if (static_cast<int64_t>(text.size()) > FStreamingVerifyThreshold) {
      FLastVerifyMethod = vmStream;
      if (VerifyMessageStreaming()) return;
      // What the stream cannot judge the DOM does, from the start.
      FLastVerifyMethod = vmStreamFallback;
    }
  }
  IXMLDOMDocument document = LoadXmlDocument();
  const IXMLDOMNode security = FindSecurityHeader(document);
  const TSoapStructure soap{document.documentElement(), security.parentNode(),
                            FindChildElementNS(document.documentElement(), "Body",
                                               document.documentElement().namespaceURI())};
  // Every kind of Id attribute counted once for the document: an Id that names several
  // elements leaves open which one was signed.
  const std::unordered_map<std::string, int> idCounts =
      CountIdValues(document, FSecurityConfig->IdName());
  VerifySecurityHeader(security, idCounts,
                       [&](const TkxXmlSignReference& Reference, std::vector<std::string>& Paths) {
                         // The lookup matches the utility Id by namespace, whatever prefix the
                         // sender chose.
                         const IXMLDOMElement element =
                             FindElementById(document, Reference.URI(), *FSecurityConfig);
                         CheckIdCount(idCounts, Reference.URI());
                         CheckSignedElementPlace(element, soap, security);
                         TkxXmlDigest(*FSecurityConfig).VerifyDigest(Reference, element);
                         Paths.push_back(ElementPath(element));
                       });
}

void TkxSoapMessage::CheckIdCount(const std::unordered_map<std::string, int>& IdCounts,
                                  const std::string& URI) {
  // An Id that names several elements leaves open which one was signed.
  const auto found = IdCounts.find(UriToId(URI));
  if (found == IdCounts.end() || found->second != 1) FormatError();
}

void TkxSoapMessage::VerifySecurityHeader(const IXMLDOMNode& Security,
                                          const std::unordered_map<std::string, int>& IdCounts,
                                          const TkxReferenceCheck& CheckReference) {
  const IXMLDOMNode& security = Security;
  const std::vector<IXMLDOMNode> elements = ChildElements(security, "Signature", kxns::XmlDsig);
  if (elements.empty()) Raise(soap_err::SignaturesNotDefined);

  // Each signature object borrows its reference list; both live until the descriptions are
  // filled at the very end.
  std::vector<std::unique_ptr<TkxXmlSignReferenceList>> referenceLists;
  std::vector<std::unique_ptr<TkxXmlSignature>> signatures;
  std::vector<std::unique_ptr<TkxCertificate>> signers;
  std::vector<std::vector<std::string>> paths(elements.size());
  std::vector<TkxTrustResult> trust;
  const std::unordered_map<std::string, int>& idCounts = IdCounts;
  std::unique_ptr<TkxCertificateList> offered;  // the tokens' certificates, read for a trust policy
  CheckSignatureBounds(elements, FMaxSignatures);
  CheckTimestampPlace(security, elements, idCounts);
  {
    // Read apart: a refused message leaves the message's own token as it was.
    TkxSoapUsernameToken received(*FSecurityConfig);
    received.ReadFrom(security);
    CheckUsernameToken(received, false);
  }
  for (size_t i = 0; i < elements.size(); ++i) {
    const IXMLDOMNode& element = elements[i];
    const IXMLDOMNode method =
        FindChildElement(FindChildElement(element, "SignedInfo"), "SignatureMethod");
    const std::string algorithm = method ? GetAttributeValue(method, "Algorithm") : std::string();
    if (!TkxSoapAlgorithmPolicy::Allows(FAlgorithmPolicy.SignatureMethods, algorithm))
      Raise(soap_err::AlgorithmNotAllowed, algorithm);
    referenceLists.push_back(std::make_unique<TkxXmlSignReferenceList>());
    signatures.push_back(TkxXmlSignature::CreateSignatureForMethod(
        algorithm, *referenceLists.back(), *FSecurityConfig));
    signers.push_back(
        VerifySignatureElement(*signatures.back(), security, element, CheckReference, paths[i]));
    if (FTrustPolicy) {
      if (!offered) offered = TokenCertificates(security);
      trust.push_back(CheckSignerTrust(*signers.back(), *offered));
    }
  }

  const IXMLDOMNode header = security.parentNode();
  FTimestamp->ReadFrom(security);
  FAddressing->ReadFrom(header);
  FUsernameToken->ReadFrom(security);
  if (FVerifyTimestamp) CheckTimestampTimes();
  CheckUsernameToken(*FUsernameToken, true);

  InUpdate(*FSignatures, [&] {
    for (size_t i = 0; i < signatures.size(); ++i) {
      FSignatures->Add()->AssignSignature(*signatures[i]);
      FSignerCertificates->Add(std::move(signers[i]));
    }
    FSignerTrust = std::move(trust);
  });
  FSignedPaths = std::move(paths);
}

std::unique_ptr<TkxCertificate> TkxSoapMessage::VerifySignatureElement(
    TkxXmlSignature& Signature, const IXMLDOMNode& Security, const IXMLDOMNode& SignatureElement,
    const TkxReferenceCheck& CheckReference, std::vector<std::string>& Paths) {
  if (!Signature.ReadFrom(Security, SignatureElement)) Raise(soap_err::SignatureMethodNotSupported);

  TkxXmlSignReferenceList& references = Signature.References();
  // Every digest method of the signature is judged before the first digest is computed.
  for (int i = 0; i < references.Count(); ++i) {
    const std::string& digest = references.Items(i)->DigestMethod();
    if (!TkxSoapAlgorithmPolicy::Allows(FAlgorithmPolicy.DigestMethods, digest))
      Raise(soap_err::AlgorithmNotAllowed, digest);
  }
  for (int i = 0; i < references.Count(); ++i) {
    const TkxXmlSignReference& reference = *references.Items(i);
    const std::string& uri = reference.URI();
    // Same-document references by Id only: no external resources, no whole-document reference.
    if (uri.size() < 2 || uri[0] != '#') FormatError();
    // Found, counted once, placed, digested and its path recorded.
    CheckReference(reference, Paths);
  }

  std::string storeName = "MY";
  TkxCertificateStoreLocation storeLocation = slCurrentUser;
  TkxCertificate* supplied = nullptr;
  RequestSigningCertificate(Signature.KeyInfo(), supplied, storeLocation, storeName);
  std::unique_ptr<TkxCertificate> certificate;
  if (supplied) {
    certificate = TkxCertificate::CreateFromContext(supplied->Context());
  } else if (Signature.KeyInfo()) {
    certificate = Signature.KeyInfo()->GetCertificate(FAddressBookStore.get());
  }
  if (!certificate) Raise(soap_err::CertificateRequired);
  Signature.Verify(certificate.get(), Signature.SignedInfoElement());
  return certificate;
}

}  // namespace kx
