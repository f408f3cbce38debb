// Signing a SOAP message: the envelope is parsed, the Security header is found or made and
// filled with addressing, timestamp and username token, each signature description yields one
// XML signature with a certificate from the events, and the signed envelope replaces the text.
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>

#include <optional>

namespace kx {

namespace {

// The part of a qualified name before the first ":", empty when there is none.
std::string NodePrefix(const IXMLDOMNode& Node) {
  const std::string name = Node.nodeName();
  const size_t colon = name.find(':');
  return colon == std::string::npos ? std::string() : name.substr(0, colon);
}

// Declares the namespace of Prefix on Element unless a non-empty declaration is there.
void DeclareNamespace(const IXMLDOMNode& Element, const std::string& Prefix,
                      const char* NamespaceURI) {
  const std::string name = XmlnsAttributeName(Prefix);
  if (GetAttributeValue(Element, name).empty()) SetAttributeValue(Element, name, NamespaceURI);
}

}  // namespace

void TkxSoapMessage::SignMessage() {
  if (FSignatures->Count() == 0) Raise(soap_err::SignaturesNotDefined);
  IXMLDOMDocument document = LoadXmlDocument();
  PrepareSecurityHeader(document);
  ApplySignatures(document);
  // Only a complete success reaches the message text.
  StoreXmlDocument(document);
}

void TkxSoapMessage::CheckXmlPart() {
  const TkxXmlItem* part =
      Items().Count() > 0 ? dynamic_cast<const TkxXmlItem*>(Items().Items(0)) : nullptr;
  if (!part || part->XmlText().empty()) Raise(soap_err::XmlDataNotSpecified);
}

void TkxSoapMessage::CheckSoapVersion() {
  const auto& part = static_cast<const TkxXmlItem&>(*Items().Items(0));
  const TkxSoapVersion version = IsSoap12Envelope(part.XmlText()) ? svSoap1_2 : svSoap1_1;
  if (version != FSoapVersion) Raise(soap_err::InvalidSoapVersion);
}

IXMLDOMDocument TkxSoapMessage::LoadXmlDocument() {
  CheckXmlPart();
  CheckSoapVersion();
  IXMLDOMDocument document = IXMLDOMDocument::Create();
  document.validateOnParse(false);
  document.preserveWhiteSpace(true);
  std::string& xmlText = static_cast<TkxXmlItem&>(*Items().Items(0)).FXmlText;
  bool loaded;
  {
    // Carriage-return references would come back from the parser as plain line breaks: they
    // are hidden in the part's own text while it is parsed, and the text is put back as it was.
    std::optional<TkxHiddenCrReferences> hidden;
    if (FSecurityConfig->EnableCrlfEncoding()) hidden.emplace(xmlText);
    loaded = document.loadXML(xmlText);
  }
  if (!loaded) {
    const IXMLDOMParseError error = document.parseError();
    throw EkxSoapMessageError(error.reason(), error.errorCode());
  }
  return document;
}

IXMLDOMNode TkxSoapMessage::PrepareSecurityHeader(IXMLDOMDocument& Document) {
  ApplyBodyId(Document);
  const TkxSoapNameSpaceList& namespaces = FSecurityConfig->Namespaces();
  IXMLDOMElement envelope = Document.documentElement();
  IXMLDOMNode header = FindChildElement(envelope, "Header");
  if (!header) {
    if (envelope.baseName() != "Envelope") Raise(soap_err::FormatError);
    header = Document.createElement(QualifiedName(NodePrefix(envelope), "Header"));
    envelope.insertBefore(header, envelope.firstChild());
  }
  DeclareNamespace(header, namespaces.GetPrefix(kxns::WsseUtility), kxns::WsseUtility);
  if (FAddressing->Count() > 0)
    DeclareNamespace(header, namespaces.GetPrefix(kxns::Addressing), kxns::Addressing);

  IXMLDOMNode security = FindChildElement(header, "Security");
  if (!security) {
    const std::string wsse = namespaces.GetPrefix(kxns::WsseExtension);
    security = Document.createElement(QualifiedName(wsse, "Security"));
    header.appendChild(security);
    SetAttributeValue(security, XmlnsAttributeName(wsse), kxns::WsseExtension);
    AddMustUnderstand(security, FMustUnderstandSecurity);
  }
  FAddressing->WriteTo(header);
  FTimestamp->WriteTo(security);
  FUsernameToken->WriteTo(security);
  return security;
}

void TkxSoapMessage::ApplyBodyId(IXMLDOMDocument& Document) {
  if (FBodyID.empty()) return;
  IXMLDOMNode body = FindChildElement(Document.documentElement(), "Body");
  if (!body) return;
  const std::string wsu = FSecurityConfig->Namespaces().GetPrefix(kxns::WsseUtility);
  DeclareNamespace(body, wsu, kxns::WsseUtility);
  const std::string idName = QualifiedName(wsu, FSecurityConfig->IdName());
  if (GetAttributeValue(body, idName).empty()) SetAttributeValue(body, idName, FBodyID);
}

void TkxSoapMessage::ApplySignatures(IXMLDOMDocument& Document) {
  for (int i = 0; i < FSignatures->Count(); ++i) {
    TkxSoapSignatureInfo& info = *FSignatures->Items(i);
    if (info.References().Count() == 0) Raise(soap_err::ReferencesNotDefined);
    if (FSignatures->Count() > 1 && info.ID().empty()) Raise(soap_err::SignatureIdNotDefined);
    std::unique_ptr<TkxXmlSignature> signature = info.CreateSignature(*FSecurityConfig);
    SignWithInfo(*signature, Document);
  }
}

void TkxSoapMessage::SignWithInfo(TkxXmlSignature& Signature, IXMLDOMDocument& Document) {
  std::string storeName = "MY";
  TkxCertificateStoreLocation storeLocation = slCurrentUser;
  TkxCertificate* certificate = nullptr;
  RequestSigningCertificate(Signature.KeyInfo(), certificate, storeLocation, storeName);
  if (!certificate) Raise(soap_err::CertificateRequired);
  Signature.SignDocument(certificate, Document);
}

void TkxSoapMessage::RequestSigningCertificate(TkxXmlKeyInfo* AKeyInfo,
                                               TkxCertificate*& ACertificate,
                                               TkxCertificateStoreLocation& AStoreLocation,
                                               std::string& AStoreName) {
  bool handled = false;
  ACertificate = nullptr;
  TkxCertificateList extraCerts(false);  // borrows what a handler puts there
  DoGetSigningCertificate(AKeyInfo, ACertificate, extraCerts, handled);
  DoGetSigningCertificateEx(AKeyInfo, ACertificate, extraCerts, AStoreName, AStoreLocation,
                            handled);
}

void TkxSoapMessage::StoreXmlDocument(IXMLDOMDocument& Document) {
  std::string text = Document.xml();
  if (FSecurityConfig->EnableCrlfEncoding()) text = ShowCrReferences(std::move(text));
  static_cast<TkxXmlItem&>(*Items().Items(0)).SetXmlText(std::move(text));
}

}  // namespace kx
