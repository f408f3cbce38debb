// Sizes real messages reach: a 50 MB text node, deep nesting, and the depth limit.
#include <kxsoap/platform/dom/domXml.h>

#include <gtest/gtest.h>

#include <string>

namespace kx {
namespace {

std::string Nested(long Depth, const std::string& Inner = "x") {
  std::string t;
  t.reserve(static_cast<std::size_t>(Depth) * 9 + Inner.size());
  for (long i = 0; i < Depth; ++i) t += "<e>";
  t += Inner;
  for (long i = 0; i < Depth; ++i) t += "</e>";
  return t;
}

TEST(DomLimits, FiftyMegabyteTextNodeParses) {
  const std::size_t size = 50u * 1024 * 1024;
  std::string payload;
  payload.reserve(size);
  while (payload.size() < size) payload += "MIIC3zCCAcegAwIBAgIJAO+base64/data==\n";
  payload.resize(size);
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  ASSERT_TRUE(d.loadXML("<t>" + payload + "&amp;</t>")) << d.parseError().reason();
  IXMLDOMNode text = d.documentElement().firstChild();
  EXPECT_EQ(text.nodeType(), NODE_TEXT);
  EXPECT_EQ(text.nextSibling(), IXMLDOMNode());  // one text node
  std::string value = text.nodeValue();
  ASSERT_EQ(value.size(), size + 1);
  EXPECT_EQ(value.back(), '&');
  EXPECT_EQ(value.compare(0, size, payload), 0);
  EXPECT_EQ(d.documentElement().xml(), "<t>" + payload + "&amp;</t>");
}

TEST(DomLimits, ThousandLevelsParseSerializeAndCopy) {
  const std::string text = Nested(1000);
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  ASSERT_TRUE(d.loadXML(text)) << d.parseError().reason();
  IXMLDOMNode n = d.documentElement();
  int depth = 1;
  while (n.firstChild().nodeType() == NODE_ELEMENT) {
    n = n.firstChild();
    ++depth;
  }
  EXPECT_EQ(depth, 1000);
  EXPECT_EQ(d.documentElement().xml(), text);
  EXPECT_EQ(d.documentElement().cloneNode(true).xml(), text);
  EXPECT_EQ(d.text(), "x");
}

TEST(DomLimits, DepthLimitIsEnforcedAndCanBeLifted) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  EXPECT_TRUE(d.loadXML(Nested(10000)));
  EXPECT_FALSE(d.loadXML(Nested(10001)));
  EXPECT_EQ(d.parseError().errorCode(), domparse::TooDeep);
  // Unlimited: everything the DOM does on the tree works without recursion.
  d.setProperty("MaxElementDepth", "0");
  const std::string text = Nested(200000);
  ASSERT_TRUE(d.loadXML(text)) << d.parseError().reason();
  IXMLDOMNode copy = d.documentElement().cloneNode(true);
  EXPECT_EQ(copy.xml().size(), text.size());
  EXPECT_EQ(d.documentElement().text(), "x");
  EXPECT_EQ(d.getElementsByTagName("e").length(), 200000);
}

}  // namespace
}  // namespace kx
