// Exclusive XML Canonicalization 1.0 (http://www.w3.org/2001/10/xml-exc-c14n#), with and
// without comments, with an optional InclusiveNamespaces prefix list.
//
//   TkxCanonicalizer20010315ExclOmitComments c14n;
//   TkxByteArray octets = c14n.CanonicalizeWithPrefixes(element, "#default ds");
#pragma once

#include <kxsoap/xml/kxXmlCanonicalizerBase.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kx {

// A namespace declaration is written on an element only when the element or one of its
// attributes uses the prefix (or the prefix is inclusive) and the nearest output ancestor has
// not written the same binding; the written declaration may sit on an ancestor outside the
// subtree.
class TkxCanonicalizer20010315Excl : public TkxCanonicalizerBase {
 public:
  explicit TkxCanonicalizer20010315Excl(bool AIncludeComments);
  ~TkxCanonicalizer20010315Excl() override;

  // @throws EkxXmlCanonicalizeError "Illegal node type during traversal" (-10) for an attribute,
  // entity or notation node; "Relative namespace found" (-11) for a new binding to a relative
  // URI.
  TkxByteArray Canonicalize(const IXMLDOMNode& Node) override;
  // An empty PrefixList leaves InclusivePrefixes as they are (empty for a new instance).
  TkxByteArray CanonicalizeWithPrefixes(const IXMLDOMNode& Node,
                                        const std::string& PrefixList) override;
  // The same octets handed to Sink in pieces of at most ChunkSize bytes as they are written.
  void CanonicalizeTo(const IXMLDOMNode& Node, const std::string& PrefixList,
                      TkxCanonicalSink& Sink) override;

  // The inclusive prefixes as symbol-table keys ("xmlns" for "#default").
  TStringList& InclusivePrefixes() { return *FInclusivePrefixes; }

 protected:
  void SelectOutputAttributes(_xmlNode* Element, TkxNameSpaceSymbTable& Table,
                              std::vector<TkxC14nAttribute>& Result) override;

 private:
  std::unique_ptr<TStringList> FInclusivePrefixes;
  std::unique_ptr<TkxAttrCompare> FAttrCompare;
  // Reused for every element.
  std::vector<std::string_view> FUtilized;
  std::vector<const TkxC14nAttribute*> FOrder;
  std::vector<TkxC14nAttribute> FSorted;
};

// "http://www.w3.org/2001/10/xml-exc-c14n#": exclusive canonicalization without comments.
class TkxCanonicalizer20010315ExclOmitComments : public TkxCanonicalizer20010315Excl {
 public:
  TkxCanonicalizer20010315ExclOmitComments() : TkxCanonicalizer20010315Excl(false) {}
  std::string AlgorithmURI() const override;
  bool IncludesComments() const override { return false; }
};

// "http://www.w3.org/2001/10/xml-exc-c14n#WithComments": exclusive canonicalization with
// comments.
class TkxCanonicalizer20010315ExclWithComments : public TkxCanonicalizer20010315Excl {
 public:
  TkxCanonicalizer20010315ExclWithComments() : TkxCanonicalizer20010315Excl(true) {}
  std::string AlgorithmURI() const override;
  bool IncludesComments() const override { return true; }
};

}  // namespace kx
