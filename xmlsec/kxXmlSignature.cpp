// The XML signature: writing ds:Signature into a Security header, reading it back, reference
// digests, and RSA (PKCS #1 v1.5, PSS) and ECDSA signing and verification through the crypto
// provider.
#include <kxsoap/xmlsec/kxXmlSignature.h>

#include <kxsoap/crypto/kxCryptOps.h>
#include <kxsoap/crypto/kxCryptSign.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/detail/kxXmlRegistries.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <algorithm>

namespace kx {

namespace {

IXMLDOMElement AppendElement(IXMLDOMNode Parent, const std::string& QualifiedName) {
  IXMLDOMElement element = Parent.ownerDocument().createElement(QualifiedName);
  Parent.appendChild(element);
  return element;
}

// Envelope / Header / Security of a SOAP document; -11 when Header or Security is missing.
IXMLDOMNode FindSecurity(const IXMLDOMDocument& Document) {
  IXMLDOMNode header = FindChildElement(Document.documentElement(), "Header");
  IXMLDOMNode security = FindChildElement(header, "Security");
  if (!header || !security || security.nodeType() != NODE_ELEMENT) Raise(soap_err::FormatError);
  return security;
}

// The last child of Security with the local name "Signature".
IXMLDOMNode LastSignature(const IXMLDOMNode& Security) {
  for (IXMLDOMNode child = Security.lastChild(); child; child = child.previousSibling()) {
    if (child.nodeType() == NODE_ELEMENT && child.baseName() == "Signature") return child;
  }
  Raise(soap_err::FormatError);
}

// The signature value's bytes; blanks (line breaks already gone with the text's markers) are
// left out. -11 without a value or SignedInfo.
TkxByteArray DecodeSignatureValue(const std::string& Value, const IXMLDOMNode& SignedInfo) {
  if (Value.empty() || !SignedInfo) Raise(soap_err::FormatError);
  std::string text = Value;
  text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
  return TkxEncoder::DecodeTextToBytes(text, cmBase64);
}

// The digest of a DigestMethod element by its exact URI; Default when the element is absent,
// -48 for a URI that is not an implemented digest.
TkxHashAlgorithm DigestOf(const IXMLDOMNode& DigestMethod, TkxHashAlgorithm Default) {
  if (!DigestMethod) return Default;
  const TkxXmlAlgorithm* row = FindSupportedXmlAlgorithm(
      GetAttributeValue(DigestMethod, "Algorithm"), TkxAlgorithmKind::akDigest);
  if (!row) Raise(soap_err::SignatureMethodNotSupported);
  return row->Hash;
}

// A non-negative integer element's value; -11 when it is not one.
int32_t NonNegativeValue(const IXMLDOMNode& Element) {
  const std::string text = Trim(Element.text());
  if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 9)
    Raise(soap_err::FormatError);
  return StrToInt(text);
}

constexpr const char* PssNamespace = "http://www.w3.org/2007/05/xmldsig-more#";
constexpr const char* Mgf1 = "http://www.w3.org/2007/05/xmldsig-more#MGF1";

// The PSS parameters of a signature method: the fixed sha*-rsa-MGF1 methods take MGF1 with
// their hash and a salt as long as the hash; rsa-pss reads the RSAPSSParams child of its
// SignatureMethod element, with RFC 6931's defaults for what is absent (SHA-256, MGF1 with
// SHA-256, a salt as long as the digest, trailer field 1).
struct TPssMethod {
  TkxHashAlgorithm Hash = TkxHashAlgorithm::haNone;
  TkxPssParameters Parameters;
};

TPssMethod PssMethodOf(const TkxXmlAlgorithm& Row, const IXMLDOMNode& SignedInfo) {
  TPssMethod method;
  if (Row.Hash != TkxHashAlgorithm::haNone) {
    method.Hash = Row.Hash;
    return method;
  }
  const IXMLDOMNode signatureMethod = FindChildElement(SignedInfo, "SignatureMethod");
  const IXMLDOMNode params = FindChildElementNS(signatureMethod, "RSAPSSParams", PssNamespace);
  method.Hash = DigestOf(FindChildElementNS(params, "DigestMethod", kxns::XmlDsig),
                         TkxHashAlgorithm::haSha256);
  TkxHashAlgorithm mgfHash = TkxHashAlgorithm::haSha256;
  if (const IXMLDOMNode mgf = FindChildElementNS(params, "MaskGenerationFunction", PssNamespace)) {
    const std::string algorithm = GetAttributeValue(mgf, "Algorithm");
    if (!algorithm.empty() && algorithm != Mgf1) Raise(soap_err::SignatureMethodNotSupported);
    mgfHash = DigestOf(FindChildElementNS(mgf, "DigestMethod", kxns::XmlDsig),
                       TkxHashAlgorithm::haSha256);
  }
  method.Parameters.MgfHash = HashAlgId(mgfHash);
  method.Parameters.SaltLength = HashLength(method.Hash);
  if (const IXMLDOMNode salt = FindChildElementNS(params, "SaltLength", PssNamespace))
    method.Parameters.SaltLength = NonNegativeValue(salt);
  if (const IXMLDOMNode trailer = FindChildElementNS(params, "TrailerField", PssNamespace))
    method.Parameters.TrailerField = NonNegativeValue(trailer);
  return method;
}

// The key type a signature method's row asks for; -48 when the certificate's key is another.
void RequireKeyType(const TkxXmlAlgorithm& Row, const TkxCertificate& Certificate) {
  const TkxKeyType wanted =
      Row.KeyType == TkxAlgorithmKeyType::ktEc ? TkxKeyType::Ec : TkxKeyType::Rsa;
  if (Certificate.KeyType() != wanted) Raise(soap_err::SignatureMethodNotSupported);
}

}  // namespace

// ---- TkxXmlSignature

TkxXmlSignature::TkxXmlSignature(TkxXmlSignReferenceList& References,
                                 const TkxXmlSecurityConfig& Config)
    : FReferences(References),
      FConfig(Config),
      FSignatureMethod(kxalg::RsaSha1),
      FCanonicalizationMethod(kxalg::ExcC14n) {}

TkxXmlSignature::~TkxXmlSignature() = default;

std::string TkxXmlSignature::DsName(const char* LocalName) const {
  return QualifiedName(FConfig.Namespaces().GetPrefix(kxns::XmlDsig), LocalName);
}

void TkxXmlSignature::Clear() {
  FSignatureValue.clear();
  FId.clear();
  FSignatureMethod.clear();
  FCanonicalizationMethod.clear();
  FCanonicalizationParameters.clear();
  FKeyInfo.reset();
  FReferences.Clear();
}

void TkxXmlSignature::ReparseDocument(IXMLDOMDocument& Document) {
  // The same document as loading its serialized text again, without the text where possible.
  if (!BindNamespaces(Document)) {
    const IXMLDOMParseError error = Document.parseError();
    throw EkxSoapMessageError(error.reason(), error.errorCode());
  }
}

IXMLDOMElement TkxXmlSignature::FindReferencedElement(const std::string& URI,
                                                      const IXMLDOMNode& Document) {
  return FindElementById(Document, URI, FConfig);
}

void TkxXmlSignature::ComputeReferenceDigest(TkxXmlSignReference& Reference,
                                             const IXMLDOMNode& Document) {
  TkxXmlDigest digest(FConfig);
  digest.ComputeDigest(Reference, FindReferencedElement(Reference.URI(), Document));
}

void TkxXmlSignature::VerifyReferenceDigest(const TkxXmlSignReference& Reference,
                                            const IXMLDOMNode& Document) {
  TkxXmlDigest digest(FConfig);
  digest.VerifyDigest(Reference, FindReferencedElement(Reference.URI(), Document));
}

void TkxXmlSignature::SignDocument(const TkxCertificate* Certificate, IXMLDOMDocument& Document) {
  ReparseDocument(Document);
  IXMLDOMNode security = FindSecurity(Document);
  const std::string ds = FConfig.Namespaces().GetPrefix(kxns::XmlDsig);
  IXMLDOMElement signature = AppendElement(security, DsName("Signature"));
  signature.setAttribute(XmlnsAttributeName(ds), kxns::XmlDsig);
  SetAttributeValue(signature, FConfig.IdName(), FId);
  WriteSignedInfo(signature, Document);

  // Canonicalization of SignedInfo needs the namespace bindings of the elements just written.
  ReparseDocument(Document);
  security = FindSecurity(Document);
  IXMLDOMNode written = LastSignature(security);
  Sign(Certificate, FindChildElement(written, "SignedInfo"));
  AddTextElement(written, DsName("SignatureValue"), FSignatureValue);
  if (FKeyInfo) {
    FKeyInfo->SetCertificate(*Certificate);
    FKeyInfo->WriteTo(written, security);
  }
}

void TkxXmlSignature::WriteSignedInfo(const IXMLDOMNode& Signature, const IXMLDOMNode& Document) {
  IXMLDOMElement signedInfo = AppendElement(Signature, DsName("SignedInfo"));
  IXMLDOMElement c14n = AppendElement(signedInfo, DsName("CanonicalizationMethod"));
  TkxXmlTransform::WriteTransform(FCanonicalizationMethod, FCanonicalizationParameters, FConfig,
                                  c14n);
  IXMLDOMElement method = AppendElement(signedInfo, DsName("SignatureMethod"));
  SetAttributeValue(method, "Algorithm", FSignatureMethod);
  for (int i = 0; i < FReferences.Count(); ++i)
    WriteReference(*FReferences.Items(i), signedInfo, Document);
}

void TkxXmlSignature::WriteReference(TkxXmlSignReference& Reference, const IXMLDOMNode& SignedInfo,
                                     const IXMLDOMNode& Document) {
  IXMLDOMElement element = AppendElement(SignedInfo, DsName("Reference"));
  SetAttributeValue(element, "URI", Reference.URI());
  WriteTransforms(Reference, element);
  IXMLDOMElement method = AppendElement(element, DsName("DigestMethod"));
  SetAttributeValue(method, "Algorithm", Reference.DigestMethod());
  ComputeReferenceDigest(Reference, Document);
  AddTextElement(element, DsName("DigestValue"), Reference.DigestValue());
}

void TkxXmlSignature::WriteTransforms(const TkxXmlSignReference& Reference,
                                      const IXMLDOMNode& ReferenceElement) {
  IXMLDOMElement transforms = AppendElement(ReferenceElement, DsName("Transforms"));
  const TkxXmlTransformInfoList& chain = Reference.Transforms();
  for (int i = 0; i < chain.Count(); ++i) {
    IXMLDOMElement transform = AppendElement(transforms, DsName("Transform"));
    TkxXmlTransform::WriteTransform(chain.Items(i)->Algorithm(), chain.Items(i)->Parameters(),
                                    FConfig, transform);
  }
}

bool TkxXmlSignature::ReadFrom(const IXMLDOMNode& Security, const IXMLDOMNode& Signature) {
  Clear();
  if (!Security || !Signature || Signature.nodeType() != NODE_ELEMENT) Raise(soap_err::FormatError);
  IXMLDOMNode signedInfo = FindChildElement(Signature, "SignedInfo");
  if (!signedInfo || signedInfo.nodeType() != NODE_ELEMENT) Raise(soap_err::FormatError);
  FSignatureElement = Signature;
  FSignedInfoElement = signedInfo;

  FId = GetAttributeValue(Signature, FConfig.IdName());
  FSignatureValue = GetChildText(Signature, "SignatureValue");
  if (FConfig.EnableCrlfEncoding()) FSignatureValue = CrMarkersToCr(FSignatureValue);
  if (IXMLDOMNode c14n = FindChildElement(signedInfo, "CanonicalizationMethod"))
    TkxXmlTransform::ReadTransform(c14n, FConfig, FCanonicalizationMethod,
                                   FCanonicalizationParameters);
  if (IXMLDOMNode method = FindChildElement(signedInfo, "SignatureMethod"))
    FSignatureMethod = GetAttributeValue(method, "Algorithm");

  for (IXMLDOMNode child = signedInfo.firstChild(); child; child = child.nextSibling()) {
    if (child.nodeType() != NODE_ELEMENT || child.baseName() != "Reference") continue;
    ReadReference(child, *FReferences.Add());
  }
  FKeyInfo = TkxXmlKeyInfo::LoadKeyInfo(FindChildElement(Signature, "KeyInfo"), Security, FConfig);
  return SupportsMethod(FSignatureMethod);
}

void TkxXmlSignature::ReadReference(const IXMLDOMNode& ReferenceElement,
                                    TkxXmlSignReference& Reference) {
  Reference.SetURI(GetAttributeValue(ReferenceElement, "URI"));
  if (IXMLDOMNode method = FindChildElement(ReferenceElement, "DigestMethod"))
    Reference.SetDigestMethod(GetAttributeValue(method, "Algorithm"));
  std::string value = GetChildText(ReferenceElement, "DigestValue");
  if (FConfig.EnableCrlfEncoding()) value = CrMarkersToCr(value);
  Reference.SetDigestValue(value);
  ReadTransforms(ReferenceElement, Reference);
}

void TkxXmlSignature::ReadTransforms(const IXMLDOMNode& ReferenceElement,
                                     TkxXmlSignReference& Reference) {
  TkxXmlTransformInfoList& chain = Reference.Transforms();
  chain.Clear();
  IXMLDOMNode transforms = FindChildElement(ReferenceElement, "Transforms");
  if (!transforms) return;
  for (IXMLDOMNode child = transforms.firstChild(); child; child = child.nextSibling()) {
    if (child.nodeType() != NODE_ELEMENT || child.baseName() != "Transform") continue;
    std::string algorithm, parameters;
    TkxXmlTransform::ReadTransform(child, FConfig, algorithm, parameters);
    chain.AddTransform(algorithm, parameters);
  }
}

TkxByteArray TkxXmlSignature::CanonicalSignedInfo(const IXMLDOMNode& SignedInfo) const {
  TkxXmlTransformData data;
  data.SetNode(SignedInfo);
  TkxXmlTransform::ApplyTransform(FCanonicalizationMethod, FCanonicalizationParameters, FConfig,
                                  data);
  if (FConfig.EnableCrlfEncoding()) return ShowCrReferenceBytes(std::move(data.Octets()));
  return std::move(data.Octets());
}

std::unique_ptr<TkxXmlSignature> TkxXmlSignature::CreateSignatureForMethod(
    const std::string& Method, TkxXmlSignReferenceList& References,
    const TkxXmlSecurityConfig& Config) {
  for (const TkxXmlSignatureClass& cls : xmlsecdetail::SignatureClasses()) {
    std::unique_ptr<TkxXmlSignature> signature = cls.Create(References, Config);
    if (signature->SupportsMethod(Method)) {
      signature->SetSignatureMethod(Method);
      return signature;
    }
  }
  Raise(soap_err::SignatureMethodNotSupported);
}

void TkxXmlSignature::RegisterSignature(TkxXmlSignatureClass Class) {
  xmlsecdetail::SignatureClasses();  // the built-in classes come first
  xmlsecdetail::SignatureRegistry().Append(std::move(Class));
}

std::vector<TkxXmlSignatureClass> TkxXmlSignature::RegisteredSignatures() {
  return xmlsecdetail::SignatureClasses();
}

// ---- TkxXmlSignatureRSA

bool TkxXmlSignatureRSA::SupportsMethod(const std::string& SignatureMethod) {
  const TkxXmlAlgorithm* row =
      FindSupportedXmlAlgorithm(SignatureMethod, TkxAlgorithmKind::akSignature);
  return row && row->KeyType == TkxAlgorithmKeyType::ktRsa &&
         (row->Mode == TkxAlgorithmMode::amPkcs1 || row->Mode == TkxAlgorithmMode::amPss);
}

ALG_ID TkxXmlSignatureRSA::SignatureHash() {
  if (!SupportsMethod(SignatureMethod())) Raise(soap_err::SignatureMethodNotSupported);
  const TkxXmlAlgorithm& row = *FindXmlAlgorithm(SignatureMethod());
  // The parameterized PSS method's hash is in its SignatureMethod element.
  if (row.Hash == TkxHashAlgorithm::haNone)
    return HashAlgId(PssMethodOf(row, SignedInfoElement()).Hash);
  return HashAlgId(row.Hash);
}

void TkxXmlSignatureRSA::Sign(const TkxCertificate* Certificate, const IXMLDOMNode& SignedInfo) {
  if (!Certificate) Raise(soap_err::CertificateRequired);
  if (!SignedInfo) Raise(soap_err::FormatError);
  if (!SupportsMethod(SignatureMethod())) Raise(soap_err::SignatureMethodNotSupported);
  const TkxXmlAlgorithm& row = *FindXmlAlgorithm(SignatureMethod());
  TkxByteArray signature;
  if (row.Mode == TkxAlgorithmMode::amPss) {
    // PSS has no little-endian writers to keep up with: its values are always big-endian.
    RequireKeyType(row, *Certificate);
    const TPssMethod pss = PssMethodOf(row, SignedInfo);
    signature = SignData(*Certificate, HashAlgId(pss.Hash), TkxSignatureScheme::Pss,
                         CanonicalSignedInfo(SignedInfo), pss.Parameters);
  } else {
    signature = SignOctets(*Certificate, CanonicalSignedInfo(SignedInfo));
    // The provider gives the least significant byte first; PKCS #1 order is the reverse.
    if (Config().SignatureStyle() == ssJava) signature = ReverseBytes(signature);
  }
  SetSignatureValue(TkxEncoder::EncodeBytesSingleLine(signature, cmBase64));
}

void TkxXmlSignatureRSA::Verify(const TkxCertificate* Certificate, const IXMLDOMNode& SignedInfo) {
  if (!Certificate) Raise(soap_err::CertificateRequired);
  const TkxByteArray signature = DecodeSignatureValue(SignatureValue(), SignedInfo);
  if (!SupportsMethod(SignatureMethod())) Raise(soap_err::SignatureMethodNotSupported);
  const TkxXmlAlgorithm& row = *FindXmlAlgorithm(SignatureMethod());
  if (row.Mode != TkxAlgorithmMode::amPss) {
    VerifyOctets(*Certificate, CanonicalSignedInfo(SignedInfo), signature);
    return;
  }
  RequireKeyType(row, *Certificate);
  const TPssMethod pss = PssMethodOf(row, SignedInfo);
  VerifyData(*Certificate, HashAlgId(pss.Hash), TkxSignatureScheme::Pss,
             CanonicalSignedInfo(SignedInfo), signature, pss.Parameters);
}

TkxByteArray TkxXmlSignatureRSA::SignOctets(const TkxCertificate& Certificate,
                                            const TkxByteArray& Octets) {
  // The provider signs with whatever key the certificate has: an EC key must not give an
  // ECDSA value under an RSA method's URI.
  if (Certificate.KeyType() != TkxKeyType::Rsa) Raise(soap_err::SignatureMethodNotSupported);
  const ALG_ID algorithm = SignatureHash();
  TkxByteArray signature = crypt::Sign(Certificate, algorithm, Octets);
  if (signature.empty()) Raise(soap_err::HashSizeError);
  return signature;
}

void TkxXmlSignatureRSA::VerifyOctets(const TkxCertificate& Certificate, const TkxByteArray& Octets,
                                      const TkxByteArray& Signature) {
  if (Certificate.KeyType() != TkxKeyType::Rsa) Raise(soap_err::SignatureMethodNotSupported);
  const ALG_ID algorithm = SignatureHash();
  crypt::Verify(Certificate, algorithm, Octets, Signature,
                {Config().GetProviderName(), static_cast<DWORD>(Config().ProviderType())});
}

// ---- TkxXmlSignatureECDSA

bool TkxXmlSignatureECDSA::SupportsMethod(const std::string& SignatureMethod) {
  const TkxXmlAlgorithm* row =
      FindSupportedXmlAlgorithm(SignatureMethod, TkxAlgorithmKind::akSignature);
  return row && row->KeyType == TkxAlgorithmKeyType::ktEc && row->Mode == TkxAlgorithmMode::amEcdsa;
}

void TkxXmlSignatureECDSA::Sign(const TkxCertificate* Certificate, const IXMLDOMNode& SignedInfo) {
  if (!Certificate) Raise(soap_err::CertificateRequired);
  if (!SignedInfo) Raise(soap_err::FormatError);
  if (!SupportsMethod(SignatureMethod())) Raise(soap_err::SignatureMethodNotSupported);
  const TkxXmlAlgorithm& row = *FindXmlAlgorithm(SignatureMethod());
  RequireKeyType(row, *Certificate);
  // r || s as the XML signature methods write it; the signature style's byte reversal is a
  // matter of RSA values only.
  const TkxByteArray signature =
      SignData(*Certificate, HashAlgId(row.Hash), TkxSignatureScheme::Ecdsa,
               CanonicalSignedInfo(SignedInfo));
  SetSignatureValue(TkxEncoder::EncodeBytesSingleLine(signature, cmBase64));
}

void TkxXmlSignatureECDSA::Verify(const TkxCertificate* Certificate,
                                  const IXMLDOMNode& SignedInfo) {
  if (!Certificate) Raise(soap_err::CertificateRequired);
  const TkxByteArray signature = DecodeSignatureValue(SignatureValue(), SignedInfo);
  if (!SupportsMethod(SignatureMethod())) Raise(soap_err::SignatureMethodNotSupported);
  const TkxXmlAlgorithm& row = *FindXmlAlgorithm(SignatureMethod());
  RequireKeyType(row, *Certificate);
  VerifyData(*Certificate, HashAlgId(row.Hash), TkxSignatureScheme::Ecdsa,
             CanonicalSignedInfo(SignedInfo), signature);
}

}  // namespace kx
