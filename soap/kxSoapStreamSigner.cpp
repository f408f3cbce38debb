// The streaming signer: one pass of the parser's events finds the Envelope, Header and Body,
// refuses an existing Security header and digests the referenced elements with the streaming
// canonicalizer (the Body as it will be written, with the Id this signer adds). The Security
// header is small: it is built as a DOM tree under a copy of the envelope's namespace context,
// signed with the signature classes of the DOM path, and its text is put into the input's bytes.
#include <kxsoap/soap/kxSoapStreamSigner.h>

#include <kxsoap/crypto/kxCryptOps.h>
#include <kxsoap/platform/dom/domStream.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/soap/kxSoapHeaderItems.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/soap/kxSoapSecurityInfo.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/text/kxEncoder.h>
#include <kxsoap/xml/kxXmlStreamCanonicalizer.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlReference.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>
#include <kxsoap/xmlsec/kxXmlTransform.h>

#include <algorithm>
#include <memory>

namespace kx {

namespace {

constexpr const char* DefaultBodyId = "Body-1";
constexpr const char* TimestampId = "TS-1";

std::string TrimReference(const std::string& Id) {
  return !Id.empty() && Id[0] == '#' ? Id.substr(1) : Id;
}

std::string XmlEscapeAttribute(std::string_view Value) {
  std::string out;
  for (const char c : Value) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// One reference digested as its events pass.
struct TStreamDigest {
  std::string Id;
  std::unique_ptr<TkxStreamCanonicalizer> Canonicalizer;
  TkxProviderHandle Provider;
  TkxHashHandle Hash;
  int Depth = 0;  // the level of the element's start tag
  bool Done = false;
};

struct TOpenElement {
  std::vector<std::pair<std::string, std::string>> Declarations;
};

// The pass over the envelope: offsets and names of what the output changes, and the digests.
class TSignScanner : public TXmlStreamHandler {
 public:
  TSignScanner(const std::string& Text, const TkxXmlSecurityConfig& Config,
               std::vector<std::string> Wanted, std::string PrefixList, TkxHashAlgorithm Hash)
      : FText(Text),
        FConfig(Config),
        FWanted(std::move(Wanted)),
        FPrefixList(std::move(PrefixList)),
        FHash(Hash) {}

  // Set before the pass: how the Body is referenced and whether it gets an Id.
  std::string NewBodyId;  // given Id for a Body without wsu:Id
  bool SignBodyByDefault = false;

  // Results.
  std::string EnvelopePrefix, EnvelopeUri;
  std::vector<std::pair<std::string, std::string>> EnvelopeDeclarations, HeaderDeclarations;
  bool HasHeader = false, HeaderEmpty = false;
  std::size_t HeaderTagEnd = 0, BodyTagStart = 0, BodyTagEnd = 0;
  bool HasBody = false, BodyGetsId = false;
  std::string BodyReference;
  std::vector<std::unique_ptr<TStreamDigest>> Digests;

  void StartElement(const TXmlStreamElement& Element) override {
    TOpenElement& open = FOpen.emplace_back();
    for (const TXmlStreamNamespace& ns : *Element.Namespaces)
      open.Declarations.emplace_back(std::string(ns.Prefix), std::string(ns.URI));
    const int depth = static_cast<int>(FOpen.size());
    const bool soap = Element.NamespaceURI == kxns::Soap11Envelope ||
                      Element.NamespaceURI == kxns::Soap12Envelope;
    if (depth == 1) {
      if (!soap || Element.LocalName != "Envelope") Raise(soap_err::FormatError);
      EnvelopePrefix = Element.Prefix;
      EnvelopeUri = Element.NamespaceURI;
      EnvelopeDeclarations = open.Declarations;
    } else if (depth == 2 && Element.NamespaceURI == EnvelopeUri &&
               ((Element.LocalName == "Header" && (HasHeader || HasBody)) ||
                (Element.LocalName == "Body" && HasBody))) {
      // One Header before one Body, as receivers require: the signature's header would
      // otherwise go into a second Header, or a Body it does not sign would go along.
      RaiseWithContext(soap_err::FormatError, "the envelope has a second " +
                                                  std::string(Element.LocalName) +
                                                  " or a Header after its Body");
    } else if (depth == 2 && Element.NamespaceURI == EnvelopeUri && Element.LocalName == "Header") {
      HasHeader = true;
      FInHeader = true;
      HeaderTagEnd = Element.TagEnd;
      HeaderEmpty = FText.compare(Element.TagEnd, 2, "/>") == 0;
      HeaderDeclarations = open.Declarations;
    } else if (depth == 3 && FInHeader && Element.LocalName == "Security" &&
               Element.NamespaceURI == kxns::WsseExtension) {
      RaiseWithContext(soap_err::FormatError,
                       "the envelope already has a Security header; a streaming signature adds "
                       "one of its own");
    } else if (depth == 2 && Element.NamespaceURI == EnvelopeUri && Element.LocalName == "Body") {
      StartBody(Element);
      return;
    }
    StartDigests(IdsOf(Element));
    Forward([&](TkxStreamCanonicalizer& C) { C.StartElement(Element); });
  }

  void EndElement() override {
    Forward([](TkxStreamCanonicalizer& C) { C.EndElement(); });
    for (auto& digest : Digests)
      if (!digest->Done && digest->Canonicalizer->Finished()) digest->Done = true;
    if (FOpen.size() == 2) FInHeader = false;
    FOpen.pop_back();
  }
  void Characters(std::string_view Text) override {
    Forward([&](TkxStreamCanonicalizer& C) { C.Characters(Text); });
  }
  void Comment(std::string_view Text) override {
    Forward([&](TkxStreamCanonicalizer& C) { C.Comment(Text); });
  }
  void ProcessingInstruction(std::string_view Target, std::string_view Data) override {
    Forward([&](TkxStreamCanonicalizer& C) { C.ProcessingInstruction(Target, Data); });
  }

 private:
  // The Id values of an element: wsu:Id and the plain Id attribute.
  std::vector<std::string> IdsOf(const TXmlStreamElement& Element) const {
    std::vector<std::string> ids;
    for (const TXmlStreamAttribute& a : *Element.Attributes) {
      if (a.LocalName != FConfig.IdName()) continue;
      if (a.NamespaceURI.empty() || a.NamespaceURI == kxns::WsseUtility) ids.emplace_back(a.Value);
    }
    return ids;
  }

  void StartBody(const TXmlStreamElement& Element) {
    HasBody = true;
    BodyTagEnd = Element.TagEnd;
    BodyTagStart = FText.rfind('<', Element.TagEnd);
    std::string utilityId, plainId;
    for (const TXmlStreamAttribute& a : *Element.Attributes) {
      if (a.LocalName != FConfig.IdName()) continue;
      if (a.NamespaceURI == kxns::WsseUtility) utilityId = a.Value;
      if (a.NamespaceURI.empty()) plainId = a.Value;
    }
    std::string addId;
    if (utilityId.empty()) {
      if (!NewBodyId.empty())
        addId = NewBodyId;
      else if (SignBodyByDefault && plainId.empty())
        addId = DefaultBodyId;
    }
    if (SignBodyByDefault)
      BodyReference = !utilityId.empty() ? utilityId : !addId.empty() ? addId : plainId;
    if (addId.empty()) {
      std::vector<std::string> ids = IdsOf(Element);
      if (SignBodyByDefault && std::find(ids.begin(), ids.end(), BodyReference) == ids.end())
        ids.push_back(BodyReference);
      StartDigests(ids);
      Forward([&](TkxStreamCanonicalizer& C) { C.StartElement(Element); });
      return;
    }
    // The Body as it will be written: with the utility namespace declared and the new Id.
    BodyGetsId = true;
    FBodyId = addId;
    FWsu = FConfig.Namespaces().GetPrefix(kxns::WsseUtility);
    FAmendedNamespaces = *Element.Namespaces;
    FBodyDeclaresWsu = true;
    for (const TXmlStreamNamespace& ns : FAmendedNamespaces) {
      if (ns.Prefix != FWsu) continue;
      if (ns.URI != kxns::WsseUtility)
        RaiseWithContext(soap_err::FormatError,
                         "the Body binds the prefix " + FWsu + " to another namespace");
      FBodyDeclaresWsu = false;
    }
    if (FBodyDeclaresWsu) {
      FAmendedNamespaces.push_back({FWsu, kxns::WsseUtility});
      FOpen.back().Declarations.emplace_back(FWsu, kxns::WsseUtility);
    }
    FAmendedAttributes = *Element.Attributes;
    FAmendedAttributes.push_back({FWsu, FConfig.IdName(), kxns::WsseUtility, FBodyId});
    TXmlStreamElement amended = Element;
    amended.Namespaces = &FAmendedNamespaces;
    amended.Attributes = &FAmendedAttributes;
    std::vector<std::string> ids = IdsOf(amended);
    StartDigests(ids);
    Forward([&](TkxStreamCanonicalizer& C) { C.StartElement(amended); });
  }

 public:
  // The text the Body's start tag gets before its end.
  std::string BodyAttributes() const {
    std::string text;
    if (FBodyDeclaresWsu) text += " " + XmlnsAttributeName(FWsu) + "=\"" + kxns::WsseUtility + "\"";
    text +=
        " " + QualifiedName(FWsu, FConfig.IdName()) + "=\"" + XmlEscapeAttribute(FBodyId) + "\"";
    return text;
  }

 private:
  void StartDigests(const std::vector<std::string>& Ids) {
    for (const std::string& id : Ids) {
      if (std::find(FWanted.begin(), FWanted.end(), id) == FWanted.end() &&
          !(HasBody && FOpen.size() == 2 && id == BodyReference && SignBodyByDefault))
        continue;
      for (const auto& d : Digests)
        if (d->Id == id)
          RaiseWithContext(soap_err::FormatError, "the Id \"" + id + "\" is on two elements");
      auto& digest = *Digests.emplace_back(std::make_unique<TStreamDigest>());
      digest.Id = id;
      digest.Depth = static_cast<int>(FOpen.size());
      digest.Provider = crypt::AcquireContext(
          {FConfig.GetProviderName(), static_cast<DWORD>(FConfig.ProviderType())});
      digest.Hash = crypt::CreateHash(digest.Provider.Get(), HashAlgId(FHash));
      TStreamDigest* target = &digest;
      digest.Canonicalizer = std::make_unique<TkxStreamCanonicalizer>(
          false, FPrefixList, FConfig.EnableCrlfEncoding(), [target](std::string_view B) {
            crypt::HashData(target->Hash.Get(),
                            {reinterpret_cast<const uint8_t*>(B.data()), B.size()});
          });
      for (std::size_t level = 0; level + 1 < FOpen.size(); ++level)
        for (const auto& [prefix, uri] : FOpen[level].Declarations)
          digest.Canonicalizer->DeclareAncestor(prefix, uri);
      // The start tag itself goes through Forward with the other active digests.
    }
  }

  template <typename F>
  void Forward(F&& Event) {
    for (auto& digest : Digests)
      if (!digest->Done) Event(*digest->Canonicalizer);
  }

  const std::string& FText;
  const TkxXmlSecurityConfig& FConfig;
  std::vector<std::string> FWanted;
  std::string FPrefixList;
  TkxHashAlgorithm FHash;
  std::vector<TOpenElement> FOpen;
  bool FInHeader = false;
  std::string FBodyId, FWsu;
  bool FBodyDeclaresWsu = false;
  std::vector<TXmlStreamNamespace> FAmendedNamespaces;
  std::vector<TXmlStreamAttribute> FAmendedAttributes;
};

IXMLDOMElement AppendChildElement(const IXMLDOMNode& Parent, const std::string& Name) {
  IXMLDOMNode parent = Parent;
  IXMLDOMElement element = parent.ownerDocument().createElement(Name);
  parent.appendChild(element);
  return element;
}

void Rebind(IXMLDOMDocument& Document) {
  if (!BindNamespaces(Document)) {
    const IXMLDOMParseError error = Document.parseError();
    throw EkxSoapMessageError(error.reason(), error.errorCode());
  }
}

std::string Declarations(const std::vector<std::pair<std::string, std::string>>& List) {
  std::string text;
  for (const auto& [prefix, uri] : List)
    text += " " + XmlnsAttributeName(prefix) + "=\"" + XmlEscapeAttribute(uri) + "\"";
  return text;
}

}  // namespace

void SignEnvelopeStream(const std::string& Envelope, const TkxCertificate& Signer,
                        const TkxStreamSignOptions& Options, const TkxXmlSecurityConfig& Config,
                        const std::function<void(std::string_view)>& Write) {
  // The signature description of the DOM path: its references get the same transforms.
  TkxSoapMessage holder;
  holder.SecurityConfig().Assign(Config);
  const TkxXmlSecurityConfig& config = holder.SecurityConfig();
  TkxSoapSignatureInfo& info = *holder.Signatures().Add();
  info.SetID(Options.SignatureId);
  info.SetSignatureMethod(Options.SignatureMethod);
  std::unique_ptr<TkxXmlSignature> probe = info.CreateSignature(config);  // checks the method
  probe.reset();

  std::vector<std::string> wanted;
  for (const std::string& ref : Options.References) wanted.push_back(TrimReference(ref));
  const TkxXmlAlgorithm& digestAlgorithm =
      RequireXmlAlgorithm(Options.DigestMethod, TkxAlgorithmKind::akDigest);
  TkxXmlSignReferenceList probeList;
  const TkxXmlTransformInfoList& defaultChain = probeList.AddReference("#x")->Transforms();
  std::string prefixList;
  if (defaultChain.Count() == 1) prefixList = defaultChain.Items(0)->Parameters();

  TSignScanner scanner(Envelope, config, wanted, prefixList, digestAlgorithm.Hash);
  scanner.NewBodyId = Options.BodyId;
  scanner.SignBodyByDefault = Options.References.empty();
  if (!ParseXmlStream(Envelope, scanner)) {
    // The DOM's reading of the same text says why.
    IXMLDOMDocument document = IXMLDOMDocument::Create();
    document.loadXML(Envelope);
    const IXMLDOMParseError error = document.parseError();
    throw EkxSoapMessageError(error.reason(), error.errorCode());
  }
  if (!scanner.HasBody) Raise(soap_err::FormatError);

  // The references in signing order: the Body (by default) or the given Ids, then the timestamp.
  std::vector<std::string> order =
      Options.References.empty() ? std::vector<std::string>{scanner.BodyReference} : wanted;
  if (Options.TimestampTTL > 0 && std::find(order.begin(), order.end(), TimestampId) == order.end())
    order.push_back(TimestampId);

  // The Security header under a copy of the envelope's namespace context.
  const std::string envName = QualifiedName(scanner.EnvelopePrefix, "Envelope");
  const std::string headerName = QualifiedName(scanner.EnvelopePrefix, "Header");
  std::string skeleton = "<" + envName + Declarations(scanner.EnvelopeDeclarations) + "><" +
                         headerName + Declarations(scanner.HeaderDeclarations) + "/></" + envName +
                         ">";
  IXMLDOMDocument document = IXMLDOMDocument::Create();
  document.preserveWhiteSpace(true);
  if (!document.loadXML(skeleton)) Raise(soap_err::FormatError);
  const IXMLDOMNode header = FindChildElement(document.documentElement(), "Header");
  const TkxSoapNameSpaceList& namespaces = config.Namespaces();
  const std::string wsse = namespaces.GetPrefix(kxns::WsseExtension);
  const std::string wsu = namespaces.GetPrefix(kxns::WsseUtility);
  IXMLDOMElement security = AppendChildElement(header, QualifiedName(wsse, "Security"));
  SetAttributeValue(security, XmlnsAttributeName(wsse), kxns::WsseExtension);
  SetAttributeValue(security, XmlnsAttributeName(wsu), kxns::WsseUtility);
  Rebind(document);
  AddMustUnderstand(security, Options.MustUnderstand,
                    scanner.EnvelopeUri == kxns::Soap12Envelope ? svSoap1_2 : svSoap1_1, config);
  if (Options.TimestampTTL > 0) {
    TkxSoapTimestamp& timestamp = holder.Timestamp();
    timestamp.SetMode(tmAutoCreate);
    timestamp.SetAutoCreateTTL(Options.TimestampTTL);
    timestamp.SetID(TimestampId);
    timestamp.WriteTo(security);
  }
  Rebind(document);

  for (const std::string& id : order) {
    TkxXmlSignReference& reference = *info.References().AddReference("#" + id);
    reference.SetDigestMethod(Options.DigestMethod);
    if (id == TimestampId && Options.TimestampTTL > 0) {
      TkxXmlDigest digest(config);
      digest.ComputeDigest(reference, FindElementById(document, reference.URI(), config));
      continue;
    }
    const auto found = std::find_if(scanner.Digests.begin(), scanner.Digests.end(),
                                    [&](const auto& d) { return d->Id == id && d->Done; });
    if (found == scanner.Digests.end())
      RaiseWithContext(soap_err::DataNotFound, "reference \"#" + id + "\"");
    TStreamDigest& digest = **found;
    const DWORD size = crypt::HashSize(digest.Hash.Get());
    if (size == 0) Raise(soap_err::HashSizeError);
    reference.SetDigestValue(
        TkxEncoder::EncodeBytesSingleLine(crypt::HashValue(digest.Hash.Get(), size), cmBase64));
  }

  // ds:Signature as TkxXmlSignature::SignDocument writes it, with the digests computed above.
  std::unique_ptr<TkxXmlSignature> signature = info.CreateSignature(config);
  const std::string ds = namespaces.GetPrefix(kxns::XmlDsig);
  auto dsName = [&ds](const char* Local) { return QualifiedName(ds, Local); };
  IXMLDOMElement signatureElement = AppendChildElement(security, dsName("Signature"));
  signatureElement.setAttribute(XmlnsAttributeName(ds), kxns::XmlDsig);
  SetAttributeValue(signatureElement, config.IdName(), signature->Id());
  IXMLDOMElement signedInfo = AppendChildElement(signatureElement, dsName("SignedInfo"));
  TkxXmlTransform::WriteTransform(signature->CanonicalizationMethod(),
                                  signature->CanonicalizationParameters(), config,
                                  AppendChildElement(signedInfo, dsName("CanonicalizationMethod")));
  SetAttributeValue(AppendChildElement(signedInfo, dsName("SignatureMethod")), "Algorithm",
                    signature->SignatureMethod());
  for (int i = 0; i < signature->References().Count(); ++i) {
    TkxXmlSignReference& reference = *signature->References().Items(i);
    IXMLDOMElement element = AppendChildElement(signedInfo, dsName("Reference"));
    SetAttributeValue(element, "URI", reference.URI());
    signature->WriteTransforms(reference, element);
    SetAttributeValue(AppendChildElement(element, dsName("DigestMethod")), "Algorithm",
                      reference.DigestMethod());
    AddTextElement(element, dsName("DigestValue"), reference.DigestValue());
  }
  Rebind(document);
  IXMLDOMNode written =
      FindChildElement(FindChildElement(document.documentElement(), "Header"), "Security");
  IXMLDOMNode lastSignature = written.lastChild();
  signature->Sign(&Signer, FindChildElement(lastSignature, "SignedInfo"));
  AddTextElement(lastSignature, dsName("SignatureValue"), signature->SignatureValue());
  if (TkxXmlKeyInfo* keyInfo = signature->KeyInfo()) {
    keyInfo->SetCertificate(Signer);
    keyInfo->WriteTo(lastSignature, written);
  }
  Rebind(document);
  std::string securityText =
      FindChildElement(FindChildElement(document.documentElement(), "Header"), "Security").xml();
  if (config.EnableCrlfEncoding()) securityText = ShowCrReferences(std::move(securityText));

  // The output: the input's bytes with the header and the Body's Id put in.
  const std::string_view in(Envelope);
  if (scanner.HasHeader) {
    if (scanner.HeaderEmpty) {
      Write(in.substr(0, scanner.HeaderTagEnd));
      Write(">");
      Write(securityText);
      Write("</" + headerName + ">");
      Write(in.substr(scanner.HeaderTagEnd + 2, scanner.BodyTagEnd - scanner.HeaderTagEnd - 2));
    } else {
      Write(in.substr(0, scanner.HeaderTagEnd + 1));
      Write(securityText);
      Write(in.substr(scanner.HeaderTagEnd + 1, scanner.BodyTagEnd - scanner.HeaderTagEnd - 1));
    }
  } else {
    Write(in.substr(0, scanner.BodyTagStart));
    Write("<" + headerName + ">");
    Write(securityText);
    Write("</" + headerName + ">");
    Write(in.substr(scanner.BodyTagStart, scanner.BodyTagEnd - scanner.BodyTagStart));
  }
  if (scanner.BodyGetsId) Write(scanner.BodyAttributes());
  Write(in.substr(scanner.BodyTagEnd));
}

}  // namespace kx
