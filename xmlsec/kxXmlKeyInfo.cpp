// Key infos: the common ds:KeyInfo / SecurityTokenReference frame, binary security tokens, the
// thumbprint, subject key identifier, X.509 token and encrypted-key forms, and the registry.
#include <kxsoap/xmlsec/kxXmlKeyInfo.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/xml/kxXmlCanonicalizerBase.h>
#include <kxsoap/xml/kxXmlCanonicalizerUtils.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/detail/kxXmlRegistries.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <algorithm>

namespace kx {

namespace {

// The symbol-table key of a prefix: "xmlns" stands for the default namespace.
std::string SymbolKey(const std::string& Prefix) { return Prefix.empty() ? "xmlns" : Prefix; }

// A new table of the namespace declarations in scope at Element (its ancestors' declarations).
std::unique_ptr<TkxNameSpaceSymbTable> ScopeOf(const IXMLDOMElement& Element) {
  auto table = std::make_unique<TkxNameSpaceSymbTable>();
  CollectAncestorNamespaces(Element, *table);
  return table;
}

bool HasUnrenderedDeclaration(const TkxNameSpaceSymbTable& Table, const std::string& Prefix) {
  return static_cast<bool>(Table.FindUnrenderedDeclaration(SymbolKey(Prefix)));
}

// Appends a new element named QualifiedName to Parent.
IXMLDOMElement AppendElement(IXMLDOMNode Parent, const std::string& QualifiedName) {
  IXMLDOMElement element = Parent.ownerDocument().createElement(QualifiedName);
  Parent.appendChild(element);
  return element;
}

// The KeyIdentifier child of the key info's SecurityTokenReference when it has the value type
// (one of ValueTypes) and the Base64 encoding; an empty handle otherwise.
IXMLDOMNode FindKeyIdentifier(const IXMLDOMNode& KeyInfo,
                              std::initializer_list<const char*> ValueTypes) {
  IXMLDOMNode reference = FindChildElement(KeyInfo, "SecurityTokenReference");
  IXMLDOMNode identifier = FindChildElement(reference, "KeyIdentifier");
  if (!identifier || identifier.nodeType() != NODE_ELEMENT) return IXMLDOMNode();
  const std::string valueType = GetAttributeValue(identifier, "ValueType");
  bool known = false;
  for (const char* type : ValueTypes) known = known || valueType == type;
  if (!known || GetAttributeValue(identifier, "EncodingType") != kxwss::Base64Binary)
    return IXMLDOMNode();
  return identifier;
}

// Hex digits of the Base64-encoded bytes of a key identifier's text.
std::string DecodeIdentifier(const IXMLDOMNode& Identifier) {
  return BytesToHex(TkxEncoder::DecodeTextToBytes(GetNodeText(Identifier), cmBase64));
}

// Appends wsse:KeyIdentifier with the value type and the Base64 of the hex digits.
void WriteKeyIdentifier(const IXMLDOMNode& Reference, const std::string& WssePrefix,
                        const char* ValueType, const std::string& Hex) {
  IXMLDOMElement identifier = AppendElement(Reference, QualifiedName(WssePrefix, "KeyIdentifier"));
  SetAttributeValue(identifier, "ValueType", ValueType);
  SetAttributeValue(identifier, "EncodingType", kxwss::Base64Binary);
  AppendText(identifier, TkxEncoder::EncodeBytesWithMethod(HexToBytes(Hex), cmBase64));
}

std::unique_ptr<TkxCertificate> CopyOf(const TkxCertificate* Found) {
  return Found ? TkxCertificate::CreateFromContext(Found->Context()) : nullptr;
}

}  // namespace

// ---- TkxXmlKeyInfo

TkxXmlKeyInfo::TkxXmlKeyInfo(const TkxXmlSecurityConfig& Config) : FConfig(Config) {}

TkxXmlKeyInfo::~TkxXmlKeyInfo() = default;

std::string TkxXmlKeyInfo::ClassName() const { return ClassNameOf(typeid(*this)); }

std::string TkxXmlKeyInfo::Prefix(const char* NamespaceURI) const {
  return FConfig.Namespaces().GetPrefix(NamespaceURI);
}

std::string TkxXmlKeyInfo::UtilityIdName() const {
  return QualifiedName(Prefix(kxns::WsseUtility), FConfig.IdName());
}

void TkxXmlKeyInfo::DeclareIfMissing(const IXMLDOMNode& Element, const std::string& Prefix,
                                     const std::string& NamespaceURI) const {
  if (FScopeNamespaces && HasUnrenderedDeclaration(*FScopeNamespaces, Prefix)) return;
  IXMLDOMElement(Element).setAttribute(XmlnsAttributeName(Prefix), NamespaceURI);
}

bool TkxXmlKeyInfo::ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode&) {
  if (!KeyInfo || KeyInfo.nodeType() != NODE_ELEMENT) return false;
  Clear();
  FId = GetAttributeValue(KeyInfo, FConfig.IdName());
  IXMLDOMNode reference = FindChildElement(KeyInfo, "SecurityTokenReference");
  if (reference && reference.nodeType() == NODE_ELEMENT)
    FSecurityTokenReferenceId = GetUtilityIdValue(reference, FConfig);
  return true;
}

IXMLDOMElement TkxXmlKeyInfo::WriteTo(const IXMLDOMNode& Parent, const IXMLDOMNode&) {
  if (!Parent) Raise(soap_err::FormatError);
  const std::string ds = Prefix(kxns::XmlDsig);
  const std::string wsse = Prefix(kxns::WsseExtension);
  IXMLDOMElement keyInfo = AppendElement(Parent, QualifiedName(ds, "KeyInfo"));
  FScopeNamespaces = ScopeOf(keyInfo);
  DeclareIfMissing(keyInfo, ds, kxns::XmlDsig);
  SetAttributeValue(keyInfo, FConfig.IdName(), FId);
  FWrittenReference = AppendElement(keyInfo, QualifiedName(wsse, "SecurityTokenReference"));
  DeclareIfMissing(FWrittenReference, wsse, kxns::WsseExtension);
  if (!FSecurityTokenReferenceId.empty()) {
    SetAttributeValue(FWrittenReference, UtilityIdName(), FSecurityTokenReferenceId);
    DeclareIfMissing(FWrittenReference, Prefix(kxns::WsseUtility), kxns::WsseUtility);
  }
  return keyInfo;
}

void TkxXmlKeyInfo::Clear() {
  FId.clear();
  FSecurityTokenReferenceId.clear();
  FTokens.clear();
}

void TkxXmlKeyInfo::CollectTokens(const IXMLDOMNode& Security) {
  FTokens.clear();
  if (!Security) return;
  for (IXMLDOMNode child = Security.firstChild(); child; child = child.nextSibling()) {
    if (child.nodeType() != NODE_ELEMENT || child.baseName() != "BinarySecurityToken") continue;
    TkxBinarySecurityToken token;
    token.ValueType = GetAttributeValue(child, "ValueType");
    token.EncodingType = GetAttributeValue(child, "EncodingType");
    // By namespace, so that a token whose sender bound the utility namespace to another
    // prefix ("ns0:Id") is found too.
    token.Id = GetUtilityIdValue(child, FConfig);
    std::string value = GetNodeText(child);
    // A marker cannot stand in a value without the marker's first character (token values are
    // long: the search for one character spares the search for the marker).
    if (FConfig.EnableCrlfEncoding() && value.find(CrMarker[0]) != std::string::npos)
      value = CrMarkersToCr(value);
    value.erase(
        std::remove_if(value.begin(), value.end(), [](char c) { return c == ' ' || c == '_'; }),
        value.end());
    token.Value = std::move(value);
    FTokens.push_back(std::move(token));
  }
}

std::unique_ptr<TkxXmlKeyInfo> TkxXmlKeyInfo::LoadKeyInfo(const IXMLDOMNode& KeyInfo,
                                                          const IXMLDOMNode& Security,
                                                          const TkxXmlSecurityConfig& Config) {
  if (!KeyInfo) return nullptr;
  for (const TkxXmlKeyInfoClass& cls : xmlsecdetail::KeyInfoClasses()) {
    std::unique_ptr<TkxXmlKeyInfo> keyInfo = cls.Create(Config);
    if (keyInfo->ReadFrom(KeyInfo, Security)) return keyInfo;
  }
  return nullptr;
}

void TkxXmlKeyInfo::RegisterKeyInfo(TkxXmlKeyInfoClass Class) {
  xmlsecdetail::KeyInfoClasses();  // the built-in classes come first
  xmlsecdetail::KeyInfoRegistry().Append(std::move(Class));
}

std::vector<TkxXmlKeyInfoClass> TkxXmlKeyInfo::RegisteredKeyInfos() {
  return xmlsecdetail::KeyInfoClasses();
}

// ---- TkxXmlThumbprintKeyInfo

bool TkxXmlThumbprintKeyInfo::ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security) {
  IXMLDOMNode identifier = FindKeyIdentifier(
      KeyInfo, {kxwss::X509ThumbprintSHA1, kxwss::ThumbprintSHA1Draft, kxwss::ThumbprintSHA1});
  if (!identifier || !TkxXmlKeyInfo::ReadFrom(KeyInfo, Security)) return false;
  CollectTokens(Security);
  FThumbprint = DecodeIdentifier(identifier);
  return true;
}

IXMLDOMElement TkxXmlThumbprintKeyInfo::WriteTo(const IXMLDOMNode& Parent,
                                                const IXMLDOMNode& Security) {
  IXMLDOMElement keyInfo = TkxXmlKeyInfo::WriteTo(Parent, Security);
  WriteKeyIdentifier(WrittenReference(), Prefix(kxns::WsseExtension), kxwss::ThumbprintSHA1,
                     FThumbprint);
  return keyInfo;
}

void TkxXmlThumbprintKeyInfo::Clear() {
  TkxXmlKeyInfo::Clear();
  FThumbprint.clear();
}

std::unique_ptr<TkxCertificate> TkxXmlThumbprintKeyInfo::GetCertificate(
    const TkxCertificateStore* Store) {
  if (Store) {
    if (const TkxCertificate* found = Store->FindByThumbprint(FThumbprint)) return CopyOf(found);
  }
  if (FThumbprint.empty()) return nullptr;
  for (const TkxBinarySecurityToken& token : Tokens()) {
    if (token.ValueType != kxwss::X509v3 || token.EncodingType != kxwss::Base64Binary) continue;
    std::unique_ptr<TkxCertificate> certificate = TkxCertificate::CreateFromBase64(token.Value);
    if (SameText(certificate->Thumbprint(), FThumbprint)) return certificate;
  }
  return nullptr;
}

void TkxXmlThumbprintKeyInfo::SetCertificate(const TkxCertificate& Certificate) {
  FThumbprint = Certificate.Thumbprint();
}

// ---- TkxXmlSKIKeyInfo

bool TkxXmlSKIKeyInfo::ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security) {
  IXMLDOMNode identifier = FindKeyIdentifier(KeyInfo, {kxwss::X509SubjectKeyIdentifier});
  if (!identifier || !TkxXmlKeyInfo::ReadFrom(KeyInfo, Security)) return false;
  CollectTokens(Security);
  FSubjectKeyIdentifier = DecodeIdentifier(identifier);
  return true;
}

IXMLDOMElement TkxXmlSKIKeyInfo::WriteTo(const IXMLDOMNode& Parent, const IXMLDOMNode& Security) {
  IXMLDOMElement keyInfo = TkxXmlKeyInfo::WriteTo(Parent, Security);
  WriteKeyIdentifier(WrittenReference(), Prefix(kxns::WsseExtension),
                     kxwss::X509SubjectKeyIdentifier, FSubjectKeyIdentifier);
  return keyInfo;
}

void TkxXmlSKIKeyInfo::Clear() {
  TkxXmlKeyInfo::Clear();
  FSubjectKeyIdentifier.clear();
}

std::unique_ptr<TkxCertificate> TkxXmlSKIKeyInfo::GetCertificate(const TkxCertificateStore* Store) {
  if (!Store) return nullptr;
  return CopyOf(Store->FindBySubjectKeyIdentifier(FSubjectKeyIdentifier));
}

void TkxXmlSKIKeyInfo::SetCertificate(const TkxCertificate& Certificate) {
  FSubjectKeyIdentifier = Certificate.SubjectKeyIdentifierOrComputed();
}

// ---- TkxXmlX509CertificateKeyInfo

bool TkxXmlX509CertificateKeyInfo::ReadFrom(const IXMLDOMNode& KeyInfo,
                                            const IXMLDOMNode& Security) {
  if (!Security) return false;
  IXMLDOMNode reference =
      FindChildElement(FindChildElement(KeyInfo, "SecurityTokenReference"), "Reference");
  if (!reference || reference.nodeType() != NODE_ELEMENT ||
      GetAttributeValue(reference, "ValueType") != kxwss::X509v3)
    return false;
  if (!TkxXmlKeyInfo::ReadFrom(KeyInfo, Security)) return false;
  FTokenURI = GetAttributeValue(reference, "URI");
  CollectTokens(Security);
  const std::string id = UriToId(FTokenURI);
  for (const TkxBinarySecurityToken& token : Tokens()) {
    if (token.Id == id && token.ValueType == kxwss::X509v3 &&
        token.EncodingType == kxwss::Base64Binary) {
      FCertificateData = token.Value;
      return true;
    }
  }
  return false;
}

IXMLDOMElement TkxXmlX509CertificateKeyInfo::WriteTo(const IXMLDOMNode& Parent,
                                                     const IXMLDOMNode& Security) {
  if (!Security) Raise(soap_err::FormatError);
  IXMLDOMElement keyInfo = TkxXmlKeyInfo::WriteTo(Parent, Security);
  IXMLDOMElement reference =
      AppendElement(WrittenReference(), QualifiedName(Prefix(kxns::WsseExtension), "Reference"));
  SetAttributeValue(reference, "ValueType", kxwss::X509v3);
  SetAttributeValue(reference, "URI", FTokenURI);
  WriteToken(Security);
  return keyInfo;
}

void TkxXmlX509CertificateKeyInfo::WriteToken(const IXMLDOMNode& Security) {
  const std::string wsse = Prefix(kxns::WsseExtension);
  const std::string wsu = Prefix(kxns::WsseUtility);
  IXMLDOMElement token =
      Security.ownerDocument().createElement(QualifiedName(wsse, "BinarySecurityToken"));
  IXMLDOMNode security = Security;
  if (IXMLDOMNode first = security.firstChild())
    security.insertBefore(token, first);
  else
    security.appendChild(token);
  std::unique_ptr<TkxNameSpaceSymbTable> scope = ScopeOf(token);
  if (!HasUnrenderedDeclaration(*scope, wsse))
    token.setAttribute(XmlnsAttributeName(wsse), kxns::WsseExtension);
  if (!FTokenURI.empty() && !HasUnrenderedDeclaration(*scope, wsu))
    token.setAttribute(XmlnsAttributeName(wsu), kxns::WsseUtility);
  SetAttributeValue(token, UtilityIdName(), UriToId(FTokenURI));
  SetAttributeValue(token, "ValueType", kxwss::X509v3);
  SetAttributeValue(token, "EncodingType", kxwss::Base64Binary);
  AppendText(token, FCertificateData);
}

void TkxXmlX509CertificateKeyInfo::Clear() {
  TkxXmlKeyInfo::Clear();
  FCertificateData.clear();
  FTokenURI.clear();
}

std::unique_ptr<TkxCertificate> TkxXmlX509CertificateKeyInfo::GetCertificate(
    const TkxCertificateStore*) {
  if (FCertificateData.empty()) return nullptr;
  return TkxCertificate::CreateFromBase64(FCertificateData);
}

void TkxXmlX509CertificateKeyInfo::SetCertificate(const TkxCertificate& Certificate) {
  FCertificateData = Certificate.GetEncodedBase64();
}

// ---- TkxXmlEncryptedKeyInfo

bool TkxXmlEncryptedKeyInfo::ReadFrom(const IXMLDOMNode& KeyInfo, const IXMLDOMNode& Security) {
  IXMLDOMNode tokenReference = FindChildElement(KeyInfo, "SecurityTokenReference");
  if (!tokenReference || tokenReference.nodeType() != NODE_ELEMENT ||
      GetAttributeValueByLocalName(tokenReference, "TokenType") != kxwss::EncryptedKeyTokenType)
    return false;
  IXMLDOMNode reference = FindChildElement(tokenReference, "Reference");
  if (!reference || reference.nodeType() != NODE_ELEMENT) return false;
  if (!TkxXmlKeyInfo::ReadFrom(KeyInfo, Security)) return false;
  FEncryptedKeyURI = GetAttributeValue(reference, "URI");
  return true;
}

IXMLDOMElement TkxXmlEncryptedKeyInfo::WriteTo(const IXMLDOMNode& Parent,
                                               const IXMLDOMNode& Security) {
  IXMLDOMElement keyInfo = TkxXmlKeyInfo::WriteTo(Parent, Security);
  const std::string wsse11 = Prefix(kxns::Wsse11Extension);
  DeclareIfMissing(WrittenReference(), wsse11, kxns::Wsse11Extension);
  SetAttributeValue(WrittenReference(), QualifiedName(wsse11, "TokenType"),
                    kxwss::EncryptedKeyTokenType);
  IXMLDOMElement reference =
      AppendElement(WrittenReference(), QualifiedName(Prefix(kxns::WsseExtension), "Reference"));
  SetAttributeValue(reference, "URI", FEncryptedKeyURI);
  return keyInfo;
}

void TkxXmlEncryptedKeyInfo::Clear() {
  TkxXmlKeyInfo::Clear();
  FEncryptedKeyURI.clear();
}

std::unique_ptr<TkxCertificate> TkxXmlEncryptedKeyInfo::GetCertificate(const TkxCertificateStore*) {
  Raise(soap_err::CertificateNotAllowed);
}

void TkxXmlEncryptedKeyInfo::SetCertificate(const TkxCertificate&) {
  Raise(soap_err::CertificateNotAllowed);
}

}  // namespace kx
