// Verifying a received SOAP message: every XML signature of the Security header is checked
// against the document (references, digests, signature value, signer's certificate), with the
// rules that keep a signature from vouching for content moved elsewhere in the envelope; then
// the timestamp, username token and addressing values are read back.
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>

#include <unordered_map>

namespace kx {

namespace {

// Limits of one signature: more references or transforms than any sender needs only cost the
// receiver work.
constexpr int MaxReferences = 30;
constexpr int MaxTransforms = 5;

[[noreturn]] void FormatError() { Raise(soap_err::FormatError); }

bool IsElement(const IXMLDOMNode& Node, const char* LocalName) {
  return Node && Node.nodeType() == NODE_ELEMENT && Node.baseName() == LocalName;
}

// The element children of Node with that local name (and namespace, when given).
std::vector<IXMLDOMNode> ChildElements(const IXMLDOMNode& Node, const char* LocalName,
                                       const char* NamespaceURI = nullptr) {
  std::vector<IXMLDOMNode> found;
  for (IXMLDOMNode child = Node.firstChild(); child; child = child.nextSibling()) {
    if (IsElement(child, LocalName) && (!NamespaceURI || child.namespaceURI() == NamespaceURI))
      found.push_back(child);
  }
  return found;
}

int CountChildElements(const IXMLDOMNode& Node, const char* LocalName) {
  int count = 0;
  for (IXMLDOMNode child = Node.firstChild(); child; child = child.nextSibling()) count += IsElement(child, LocalName);
  return count;
}

// Counts references and transforms before the signature is read, so that an oversized
// SignedInfo is refused without being processed.
void CheckSignedInfoSize(const IXMLDOMNode& SignatureElement) {
  IXMLDOMNode signedInfo = FindChildElement(SignatureElement, "SignedInfo");
  if (!IsElement(signedInfo, "SignedInfo")) FormatError();
  int references = 0;
  for (IXMLDOMNode child = signedInfo.firstChild(); child; child = child.nextSibling()) {
    if (!IsElement(child, "Reference")) continue;
    if (++references > MaxReferences) FormatError();
    if (CountChildElements(FindChildElement(child, "Transforms"), "Transform") > MaxTransforms) FormatError();
  }
  if (references == 0)
    Raise(soap_err::ReferencesNotDefined);
}

// A signed element must stand where signed SOAP content belongs: the Body directly under the
// Envelope, or a direct child of Header or of the Security header (timestamp, tokens). A copy
// of signed content wrapped anywhere else is refused, so a signature cannot vouch for an
// element the receiver would not process as the signed one.
void CheckSignedElementPlace(const IXMLDOMNode& Element, const IXMLDOMNode& Envelope,
                             const IXMLDOMNode& Header, const IXMLDOMNode& Security) {
  const IXMLDOMNode parent = Element.parentNode();
  const bool soapBody = Element.baseName() == "Body" && Element.namespaceURI() == Envelope.namespaceURI();
  if (soapBody) {
    if (!IsSameNode(parent, Envelope)) FormatError();
    return;
  }
  if (!IsSameNode(parent, Header) && !IsSameNode(parent, Security)) FormatError();
}

}  // namespace

IXMLDOMNode TkxSoapMessage::FindSecurityHeader(const IXMLDOMDocument& Document) {
  const IXMLDOMElement envelope = Document.documentElement();
  if (!IsElement(envelope, "Envelope")) FormatError();
  const IXMLDOMNode header = FindChildElement(envelope, "Header");
  if (!IsElement(header, "Header")) FormatError();
  const IXMLDOMNode security = FindChildElement(header, "Security");
  if (!IsElement(security, "Security")) FormatError();
  return security;
}

void TkxSoapMessage::VerifyMessage() {
  FSignatures->Clear();
  FSignerCertificates->Clear();
  IXMLDOMDocument document = LoadXmlDocument();
  const IXMLDOMNode security = FindSecurityHeader(document);
  const std::vector<IXMLDOMNode> elements = ChildElements(security, "Signature", kxns::XmlDsig);
  if (elements.empty())
    Raise(soap_err::SignaturesNotDefined);

  // Each signature object borrows its reference list; both live until the descriptions are
  // filled at the very end.
  std::vector<std::unique_ptr<TkxXmlSignReferenceList>> referenceLists;
  std::vector<std::unique_ptr<TkxXmlSignature>> signatures;
  std::vector<std::unique_ptr<TkxCertificate>> signers;
  // Every kind of Id attribute counted once for the document: an Id that names several
  // elements leaves open which one was signed.
  const std::unordered_map<std::string, int> idCounts = CountIdValues(document, FSecurityConfig->IdName());
  for (const IXMLDOMNode& element : elements) {
    CheckSignedInfoSize(element);
    const IXMLDOMNode method = FindChildElement(FindChildElement(element, "SignedInfo"), "SignatureMethod");
    const std::string algorithm = method ? GetAttributeValue(method, "Algorithm") : std::string();
    referenceLists.push_back(std::make_unique<TkxXmlSignReferenceList>());
    signatures.push_back(TkxXmlSignature::CreateSignatureForMethod(algorithm, *referenceLists.back(), *FSecurityConfig));
    signers.push_back(VerifySignatureElement(*signatures.back(), document, security, element, idCounts));
  }

  const IXMLDOMNode header = security.parentNode();
  FTimestamp->ReadFrom(security);
  FUsernameToken->ReadFrom(security);
  FAddressing->ReadFrom(header);
  if (FVerifyTimestamp) FTimestamp->Verify();

  InUpdate(*FSignatures, [&] {
    for (size_t i = 0; i < signatures.size(); ++i) {
      FSignatures->Add()->AssignSignature(*signatures[i]);
      FSignerCertificates->Add(std::move(signers[i]));
    }
  });
}

std::unique_ptr<TkxCertificate> TkxSoapMessage::VerifySignatureElement(TkxXmlSignature& Signature,
                                                                        const IXMLDOMDocument& Document,
                                                                        const IXMLDOMNode& Security,
                                                                        const IXMLDOMNode& SignatureElement,
                                                                        const std::unordered_map<std::string, int>& IdCounts) {
  if (!Signature.ReadFrom(Security, SignatureElement))
    Raise(soap_err::SignatureMethodNotSupported);

  const IXMLDOMNode header = Security.parentNode();
  const IXMLDOMNode envelope = header.parentNode();
  TkxXmlSignReferenceList& references = Signature.References();
  for (int i = 0; i < references.Count(); ++i) {
    const TkxXmlSignReference& reference = *references.Items(i);
    const std::string& uri = reference.URI();
    // Same-document references by Id only: no external resources, no whole-document reference.
    if (uri.size() < 2 || uri[0] != '#') FormatError();
    // The lookup matches the utility Id by namespace, whatever prefix the sender chose.
    const IXMLDOMElement element = FindElementById(Document, uri, *FSecurityConfig);
    const std::string id = UriToId(uri);
    // An Id that names several elements leaves open which one was signed.
    const auto found = IdCounts.find(id);
    if (found == IdCounts.end() || found->second != 1) FormatError();
    CheckSignedElementPlace(element, envelope, header, Security);
    TkxXmlDigest(*FSecurityConfig).VerifyDigest(reference, element);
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
