// Exclusive XML Canonicalization 1.0: the attribute axis with visibly utilized namespaces.
#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>

#include <kxsoap/xml/kxXmlUtils.h>

#include <libxml/tree.h>

#include <algorithm>

namespace kx {

namespace {

std::string_view View(const xmlChar* S) noexcept {
  return S ? std::string_view(reinterpret_cast<const char*>(S)) : std::string_view();
}

}  // namespace

TkxCanonicalizer20010315Excl::TkxCanonicalizer20010315Excl(bool AIncludeComments)
    : TkxCanonicalizerBase(AIncludeComments),
      FInclusivePrefixes(std::make_unique<TStringList>()),
      FAttrCompare(std::make_unique<TkxAttrCompare>()) {}

TkxCanonicalizer20010315Excl::~TkxCanonicalizer20010315Excl() = default;

TkxByteArray TkxCanonicalizer20010315Excl::Canonicalize(const IXMLDOMNode& Node) {
  return CanonicalizeWithPrefixes(Node, std::string());
}

TkxByteArray TkxCanonicalizer20010315Excl::CanonicalizeWithPrefixes(const IXMLDOMNode& Node,
                                                                    const std::string& PrefixList) {
  TkxInclusiveNamespaces::ParsePrefixList(PrefixList, *FInclusivePrefixes);
  return CanonicalizeNode(Node);
}

void TkxCanonicalizer20010315Excl::CanonicalizeTo(const IXMLDOMNode& Node,
                                                  const std::string& PrefixList,
                                                  TkxCanonicalSink& Sink) {
  TkxInclusiveNamespaces::ParsePrefixList(PrefixList, *FInclusivePrefixes);
  CanonicalizeNodeTo(Node, Sink);
}

void TkxCanonicalizer20010315Excl::SelectOutputAttributes(_xmlNode* Element,
                                                          TkxNameSpaceSymbTable& Table,
                                                          std::vector<TkxC14nAttribute>& Result) {
  FUtilized.clear();
  const int inclusive = FInclusivePrefixes->Count();
  for (int i = 0; i < inclusive; ++i) FUtilized.push_back((*FInclusivePrefixes)[i]);

  // Declarations are recorded in the table and left out; the other attributes stay in order.
  ReadAttributes(Element, Result);
  IXMLDOMNamedNodeMap attributes;  // made for the first declaration the table takes in
  std::size_t kept = 0;
  for (std::size_t i = 0; i < Result.size(); ++i) {
    const TkxC14nAttribute& attribute = Result[i];
    if (!attribute.IsDeclaration()) {
      const std::string_view prefix = attribute.Prefix;
      if (!prefix.empty() && prefix != kxc14n::XmlPrefix && prefix != kxc14n::DefaultNamespaceKey)
        FUtilized.push_back(prefix);
      if (kept != i) Result[kept] = attribute;
      ++kept;
      continue;
    }
    const std::string_view name = attribute.LocalName;
    const std::string_view value = attribute.Value;
    if (name == kxc14n::XmlPrefix && value == kxc14n::XmlNamespace) continue;
    // A binding already in force is not recorded again, so its handle is not needed.
    const TkxNameSpaceSymbEntry* old = Table.Symbols().Get(name);
    if (old && old->Uri() == value) continue;
    if (Table.DeclarePrefix(name, value, AttributeHandle(Element, attribute.Index, attributes)) &&
        TkxC14nHelper::IsRelativeNamespace(value))
      Raise(c14n_err::RelativeNamespace);
  }
  Result.resize(kept);

  // The element's own namespace: its prefix, or the default namespace for an unprefixed name.
  const xmlNs* ns = Element->ns;
  const bool prefixed = ns && ns->href && *ns->href && ns->prefix && *ns->prefix;
  FUtilized.push_back(prefixed ? View(ns->prefix) : kxc14n::DefaultNamespaceKey);

  for (const std::string_view prefix : FUtilized) {
    // A second entry for the same prefix finds it rendered and adds nothing.
    if (IXMLDOMAttribute declaration = Table.RenderPrefix(prefix))
      Result.push_back(DeclarationView(declaration));
  }
  if (Result.size() < 2) return;
  // Sorted through pointers: the views are large to move.
  const auto before = [this](const TkxC14nAttribute* A, const TkxC14nAttribute* B) {
    return FAttrCompare->Compare(*A, *B) < 0;
  };
  FOrder.clear();
  for (const TkxC14nAttribute& attribute : Result) FOrder.push_back(&attribute);
  if (std::is_sorted(FOrder.begin(), FOrder.end(), before)) return;
  std::sort(FOrder.begin(), FOrder.end(), before);
  FSorted.clear();
  for (const TkxC14nAttribute* attribute : FOrder) FSorted.push_back(*attribute);
  Result.swap(FSorted);
}

std::string TkxCanonicalizer20010315ExclOmitComments::AlgorithmURI() const {
  return "http://www.w3.org/2001/10/xml-exc-c14n#";
}

std::string TkxCanonicalizer20010315ExclWithComments::AlgorithmURI() const {
  return "http://www.w3.org/2001/10/xml-exc-c14n#WithComments";
}

}  // namespace kx
