// The libxml2 objects behind DOM handles, and libxml2's own canonicalization run over a DOM tree
// (the oracle that canonicalizer tests use).
#include <kxsoap/platform/dom/domLibxml.h>

#include <gtest/gtest.h>

#include <libxml/c14n.h>

#include <string>

namespace kx {
namespace {

// Exclusive canonical form of Node's subtree by libxml2 (nullptr: the whole document).
std::string LibxmlExcC14n(const IXMLDOMDocument& Doc, xmlNodePtr Node) {
  struct Subtree {
    xmlNodePtr Root;
    static int Visible(void* Data, xmlNodePtr N, xmlNodePtr Parent) {
      auto* root = static_cast<Subtree*>(Data)->Root;
      if (!root) return 1;
      for (xmlNodePtr p = N->type == XML_NAMESPACE_DECL ? Parent : N; p; p = p->parent)
        if (p == root) return 1;
      return 0;
    }
  } subtree{Node};
  xmlOutputBufferPtr out = xmlAllocOutputBuffer(nullptr);
  int rc = xmlC14NExecute(LibxmlDoc(Doc), Subtree::Visible, &subtree, XML_C14N_EXCLUSIVE_1_0,
                          nullptr, 0, out);
  std::string result;
  if (rc >= 0)
    result.assign(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out)),
                  xmlOutputBufferGetSize(out));
  xmlOutputBufferClose(out);
  EXPECT_GE(rc, 0);
  return result;
}

TEST(DomLibxml, HandlesMapToTheirLibxmlNodes) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  ASSERT_TRUE(d.loadXML("<p:a xmlns:p=\"urn:p\" x=\"1\">t</p:a>"));
  IXMLDOMElement a = d.documentElement();
  xmlNodePtr na = LibxmlNode(a);
  ASSERT_NE(na, nullptr);
  EXPECT_EQ(na, xmlDocGetRootElement(LibxmlDoc(d)));
  EXPECT_EQ(LibxmlNode(d), reinterpret_cast<xmlNodePtr>(LibxmlDoc(d)));
  EXPECT_EQ(LibxmlNode(a.firstChild()), na->children);
  EXPECT_EQ(LibxmlNode(a.getAttributeNode("x")), reinterpret_cast<xmlNodePtr>(na->properties));
  IXMLDOMNode decl = a.getAttributeNode("xmlns:p");
  EXPECT_EQ(LibxmlNode(decl), nullptr);
  EXPECT_EQ(LibxmlNs(decl), na->nsDef);
  EXPECT_EQ(LibxmlNs(a), nullptr);
  EXPECT_EQ(LibxmlWrap(d, na->children), a.firstChild());
  EXPECT_EQ(LibxmlWrap(d, reinterpret_cast<xmlNodePtr>(LibxmlDoc(d))), d);
  EXPECT_FALSE(LibxmlWrap(d, nullptr));
  EXPECT_EQ(LibxmlNode(IXMLDOMNode()), nullptr);

  IXMLDOMDocument other = IXMLDOMDocument::Create();
  ASSERT_TRUE(other.loadXML("<o/>"));
  EXPECT_THROW(LibxmlWrap(d, LibxmlNode(other.documentElement())), EDOMError);
}

TEST(DomLibxml, LibxmlCanonicalizesATreeBuiltAndReparsedThroughTheDom) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  ASSERT_TRUE(d.loadXML(
      "<s:Envelope xmlns:s=\"urn:s\" xmlns:u=\"urn:u\"><s:Header/>"
      "<s:Body u:Id=\"b\" z=\"2\" a=\"1\"><m xmlns=\"urn:m\">x</m></s:Body></s:Envelope>"));
  IXMLDOMElement header(d.documentElement().firstChild());
  IXMLDOMElement sig = d.createElement("ds:Signature");
  sig.setAttribute("xmlns:ds", "urn:ds");
  header.appendChild(sig);
  sig.appendChild(d.createElement("ds:SignedInfo"));
  ASSERT_TRUE(d.loadXML(d.xml())) << d.parseError().reason();

  IXMLDOMNode body = d.documentElement().lastChild();
  EXPECT_EQ(LibxmlExcC14n(d, LibxmlNode(body)),
            "<s:Body xmlns:s=\"urn:s\" xmlns:u=\"urn:u\" a=\"1\" z=\"2\" u:Id=\"b\">"
            "<m xmlns=\"urn:m\">x</m></s:Body>");
  IXMLDOMNode signedInfo = d.documentElement().firstChild().firstChild().firstChild();
  EXPECT_EQ(signedInfo.namespaceURI(), "urn:ds");
  EXPECT_EQ(LibxmlExcC14n(d, LibxmlNode(signedInfo)),
            "<ds:SignedInfo xmlns:ds=\"urn:ds\"></ds:SignedInfo>");
}

}  // namespace
}  // namespace kx
