// Transform descriptions, transform data, the transform registry and the exclusive XML
// canonicalization transform.
#include <kxsoap/xmlsec/kxXmlTransform.h>

#include <kxsoap/platform/rtl/rtlFiler.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/platform/rtl/rtlUpdateScope.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xml/kxXmlCanonicalSink.h>
#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/detail/kxXmlRegistries.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

namespace kx {

// ---- TkxXmlTransformInfo

void TkxXmlTransformInfo::Assign(const TPersistent& Source) {
  if (const auto* other = dynamic_cast<const TkxXmlTransformInfo*>(&Source)) {
    SetAlgorithm(other->Algorithm());
    SetParameters(other->Parameters());
    return;
  }
  TCollectionItem::Assign(Source);
}

void TkxXmlTransformInfo::DefineProperties(TFiler& Filer) {
  Filer.StringProperty("Algorithm", FAlgorithm, "",
                       [this](const std::string& v) { SetAlgorithm(v); });
  Filer.StringProperty("Parameters", FParameters, "",
                       [this](const std::string& v) { SetParameters(v); });
}

void TkxXmlTransformInfo::SetAlgorithm(const std::string& Value) {
  if (Value == FAlgorithm) return;
  FAlgorithm = Value;
  Changed(false);
}

void TkxXmlTransformInfo::SetParameters(const std::string& Value) {
  if (Value == FParameters) return;
  FParameters = Value;
  Changed(false);
}

// ---- TkxXmlTransformInfoList

TkxXmlTransformInfoList::TkxXmlTransformInfoList(TPersistent* Owner)
    : TTypedCollection<TkxXmlTransformInfo>(Owner) {}

TkxXmlTransformInfo* TkxXmlTransformInfoList::AddTransform(const std::string& Algorithm,
                                                           const std::string& Parameters) {
  return InUpdate(*this, [&] {
    TkxXmlTransformInfo* item = Add();
    item->SetAlgorithm(Algorithm);
    item->SetParameters(Parameters);
    return item;
  });
}

// ---- TkxXmlTransformData

void TkxXmlTransformData::SetNode(const IXMLDOMNode& Value) {
  FNode = Value;
  FOctets.clear();
}

void TkxXmlTransformData::SetOctets(TkxByteArray Value) {
  FOctets = std::move(Value);
  FNode = IXMLDOMNode();
}

// ---- TkxXmlTransform

TkxXmlTransform::TkxXmlTransform(const TkxXmlSecurityConfig& Config) : FConfig(Config) {}

TkxXmlTransform::~TkxXmlTransform() = default;

bool TkxXmlTransform::ApplyTo(const std::string& Algorithm, const std::string& Parameters,
                              TkxXmlTransformData& Data, TkxCanonicalSink& Sink) {
  if (!Apply(Algorithm, Parameters, Data)) return false;
  if (Data.HasNode()) {
    // A transform that gives a node again: the node's serialization as the DOM gives it.
    const std::string xml = Data.Node().xml();
    WriteChunked(Sink, xml.data(), xml.size(), TkxCanonicalizerBase::DefaultChunkSize);
    return true;
  }
  const TkxByteArray& octets = Data.Octets();
  WriteChunked(Sink, reinterpret_cast<const char*>(octets.data()), octets.size(),
               TkxCanonicalizerBase::DefaultChunkSize);
  return true;
}

namespace {

// Runs Step on an instance of each registered class in order until one answers true.
template <class TStep>
void TryTransforms(const TkxXmlSecurityConfig& Config, TStep Step) {
  for (const TkxXmlTransformClass& cls : xmlsecdetail::TransformClasses()) {
    std::unique_ptr<TkxXmlTransform> transform = cls.Create(Config);
    if (Step(*transform)) return;
  }
  Raise(soap_err::TransformNotSupported);
}

}  // namespace

void TkxXmlTransform::WriteTransform(const std::string& Algorithm, const std::string& Parameters,
                                     const TkxXmlSecurityConfig& Config,
                                     const IXMLDOMNode& Element) {
  TryTransforms(Config,
                [&](TkxXmlTransform& t) { return t.WriteTo(Algorithm, Parameters, Element); });
}

void TkxXmlTransform::ReadTransform(const IXMLDOMNode& Element, const TkxXmlSecurityConfig& Config,
                                    std::string& Algorithm, std::string& Parameters) {
  TryTransforms(Config, [&](TkxXmlTransform& t) {
    std::string algorithm, parameters;
    if (!t.ReadFrom(Element, algorithm, parameters)) return false;
    Algorithm = std::move(algorithm);
    Parameters = std::move(parameters);
    return true;
  });
}

void TkxXmlTransform::ApplyTransform(const std::string& Algorithm, const std::string& Parameters,
                                     const TkxXmlSecurityConfig& Config,
                                     TkxXmlTransformData& Data) {
  TryTransforms(Config, [&](TkxXmlTransform& t) { return t.Apply(Algorithm, Parameters, Data); });
}

void TkxXmlTransform::ApplyTransformTo(const std::string& Algorithm, const std::string& Parameters,
                                       const TkxXmlSecurityConfig& Config,
                                       TkxXmlTransformData& Data, TkxCanonicalSink& Sink) {
  TryTransforms(Config,
                [&](TkxXmlTransform& t) { return t.ApplyTo(Algorithm, Parameters, Data, Sink); });
}

void TkxXmlTransform::RegisterTransform(TkxXmlTransformClass Class) {
  xmlsecdetail::TransformClasses();  // the built-in classes come first
  xmlsecdetail::TransformRegistry().Append(std::move(Class));
}

std::vector<TkxXmlTransformClass> TkxXmlTransform::RegisteredTransforms() {
  return xmlsecdetail::TransformClasses();
}

// ---- TkxXmlTransformC14nExcl

namespace {

bool IsExcC14n(const std::string& Algorithm) {
  return Algorithm == kxalg::ExcC14n || Algorithm == kxalg::ExcC14nWithComments;
}

// Comments that are not part of the node set are not written, whatever the algorithm.
std::unique_ptr<TkxCanonicalizer20010315Excl> CanonicalizerFor(const std::string& Algorithm,
                                                               const TkxXmlTransformData& Data) {
  if (Algorithm == kxalg::ExcC14nWithComments && Data.CommentsIncluded())
    return std::make_unique<TkxCanonicalizer20010315ExclWithComments>();
  return std::make_unique<TkxCanonicalizer20010315ExclOmitComments>();
}

}  // namespace

bool TkxXmlTransformC14nExcl::Apply(const std::string& Algorithm, const std::string& Parameters,
                                    TkxXmlTransformData& Data) {
  if (!Data.HasNode()) return false;
  if (!IsExcC14n(Algorithm)) return false;
  Data.SetOctets(
      CanonicalizerFor(Algorithm, Data)->CanonicalizeWithPrefixes(Data.Node(), Parameters));
  return true;
}

bool TkxXmlTransformC14nExcl::ApplyTo(const std::string& Algorithm, const std::string& Parameters,
                                      TkxXmlTransformData& Data, TkxCanonicalSink& Sink) {
  if (!Data.HasNode()) return false;
  if (!IsExcC14n(Algorithm)) return false;
  CanonicalizerFor(Algorithm, Data)->CanonicalizeTo(Data.Node(), Parameters, Sink);
  return true;
}

bool TkxXmlTransformC14nExcl::ReadFrom(const IXMLDOMNode& Element, std::string& Algorithm,
                                       std::string& Parameters) {
  Algorithm = GetAttributeValue(Element, "Algorithm");
  Parameters.clear();
  if (!IsExcC14n(Algorithm)) return false;
  IXMLDOMNode inclusive = FindChildElement(Element, "InclusiveNamespaces");
  if (inclusive) Parameters = GetAttributeValue(inclusive, "PrefixList");
  return true;
}

bool TkxXmlTransformC14nExcl::WriteTo(const std::string& Algorithm, const std::string& Parameters,
                                      const IXMLDOMNode& Element) {
  if (!IsExcC14n(Algorithm)) return false;
  SetAttributeValue(Element, "Algorithm", Algorithm);
  if (!Trim(Parameters).empty()) {
    const std::string prefix = Config().Namespaces().GetPrefix(kxns::ExcC14n);
    IXMLDOMElement inclusive =
        Element.ownerDocument().createElement(QualifiedName(prefix, "InclusiveNamespaces"));
    IXMLDOMNode(Element).appendChild(inclusive);
    // Declared on the element itself, whether or not an ancestor declares the prefix already.
    inclusive.setAttribute(XmlnsAttributeName(prefix), kxns::ExcC14n);
    inclusive.setAttribute("PrefixList", Parameters);
  }
  return true;
}

}  // namespace kx
