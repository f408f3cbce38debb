// Hostile input: document type declarations of every kind, entity bombs, truncated text and
// invalid UTF-8 each give a parse error, never a crash, a hang or unbounded memory.
#include <kxsoap/platform/dom/domStream.h>
#include <kxsoap/platform/dom/domXml.h>

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <string>

namespace kx {
namespace {

long PeakKb() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return u.ru_maxrss;
}

std::string BillionLaughs() {
  std::string t = "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n";
  for (int i = 1; i <= 9; ++i) {
    t += " <!ENTITY lol" + std::to_string(i) + " \"";
    for (int k = 0; k < 10; ++k) t += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
    t += "\">\n";
  }
  return t + "]>\n<lolz>&lol9;</lolz>";
}

void ExpectParseError(const std::string& Name, const std::string& Text, int32_t Code = 0) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  EXPECT_FALSE(d.loadXML(Text)) << Name;
  IXMLDOMParseError e = d.parseError();
  EXPECT_GT(e.errorCode(), 0) << Name;
  if (Code) {
    EXPECT_EQ(e.errorCode(), Code) << Name << ": " << e.reason();
  }
  EXPECT_FALSE(e.reason().empty()) << Name;
  EXPECT_FALSE(d.documentElement()) << Name;
  // The check without a tree refuses what the DOM refuses.
  EXPECT_FALSE(IsWellFormedXml(Text)) << Name;
}

TEST(DomHostile, EveryDocumentTypeDeclarationIsRefused) {
  struct Case {
    const char* Name;
    std::string Text;
  };
  const Case cases[] = {
      {"billion laughs", BillionLaughs()},
      {"internal entity", "<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>"},
      {"external entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"file:///etc/passwd\">]><a>&e;</a>"},
      {"network entity", "<!DOCTYPE a [<!ENTITY e SYSTEM \"http://127.0.0.1:9/x\">]><a>&e;</a>"},
      {"parameter entity", "<!DOCTYPE a [<!ENTITY % p SYSTEM \"file:///etc/passwd\"> %p;]><a/>"},
      {"external subset", "<!DOCTYPE a SYSTEM \"file:///etc/passwd\"><a/>"},
      {"public id", "<!DOCTYPE a PUBLIC \"-//x//y\" \"http://127.0.0.1:9/d.dtd\"><a/>"},
      {"name only", "<!DOCTYPE a><a/>"},
      {"after declaration and comment", "<?xml version=\"1.0\"?><!--c--><!DOCTYPE a><a/>"},
      {"attribute defaults", "<!DOCTYPE a [<!ATTLIST a x CDATA \"&#60;\">]><a/>"},
  };
  long before = PeakKb();
  for (const Case& c : cases) ExpectParseError(c.Name, c.Text, domparse::DtdProhibited);
  EXPECT_LT(PeakKb() - before, 64 * 1024);
}

TEST(DomHostile, MalformedTextIsAParseError) {
  struct Case {
    const char* Name;
    std::string Text;
  };
  const Case cases[] = {
      {"open tag", "<a"},
      {"open element", "<a><b>"},
      {"open attribute", "<a x='1"},
      {"open comment", "<a><!-- x"},
      {"open cdata", "<a><![CDATA[x"},
      {"open pi", "<a><?pi x"},
      {"open reference", "<a>&amp"},
      {"bare ampersand", "<a>&</a>"},
      {"lone close", "</a>"},
      {"nul byte", std::string("<a>\0</a>", 8)},
      // libxml2 alone takes a NUL after the document element for the end of the text.
      {"nul byte after the document element", std::string("<a/>\0<b>more</b>", 16)},
      {"nul byte at the end", std::string("<a/>\n\0", 6)},
      {"nul byte after a trailing comment", std::string("<a/><!--c-->\0<!--d-->", 21)},
      {"control character", "<a>\x01</a>"},
      {"bad char reference", "<a>&#0;</a>"},
      {"huge char reference", "<a>&#x110000;</a>"},
      {"doctype in content", "<a><!DOCTYPE b></a>"},
      {"undeclared prefix on attribute", "<a q:x='1'/>"},
      {"empty prefixed namespace", "<a xmlns:p=''/>"},
  };
  for (const Case& c : cases) ExpectParseError(c.Name, c.Text);
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  // The error is placed at the NUL: line 3, column 3, byte 12.
  EXPECT_FALSE(d.loadXML(std::string("<a>\n</a>\r\n  \0tail", 14)));
  EXPECT_EQ(d.parseError().line(), 3);
  EXPECT_EQ(d.parseError().linepos(), 3);
  EXPECT_EQ(d.parseError().filepos(), 12);
}

TEST(DomHostile, WhatTheDomLoadsPassesTheCheckWithoutATree) {
  const std::string texts[] = {
      "<a/>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<a>x</a>\r\n",
      "  \n<p:a xmlns:p=\"urn:p\" p:x=\"&amp;&#x10FFFF;\"><![CDATA[<]]><!--c--><?pi d?></p:a>",
      "<a/><!-- after --><?pi after?>\n",
      "<a>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80</a>",
  };
  for (const std::string& text : texts) {
    IXMLDOMDocument d = IXMLDOMDocument::Create();
    EXPECT_TRUE(d.loadXML(text)) << text;
    EXPECT_TRUE(IsWellFormedXml(text)) << text;
  }
}

TEST(DomHostile, InvalidUtf8IsAParseError) {
  struct Case {
    const char* Name;
    std::string Text;
  };
  const Case cases[] = {
      {"stray byte in text", "<a>\xFF</a>"},
      {"overlong slash", "<a>\xC0\xAF</a>"},
      {"truncated sequence", "<a>\xE2\x82</a>"},
      {"surrogate", "<a>\xED\xA0\x80</a>"},
      {"beyond U+10FFFF", "<a>\xF4\x90\x80\x80</a>"},
      {"in attribute", "<a x='\xFE'/>"},
      {"in name", "<a\xFF/>"},
      {"in comment", "<a><!--\x80--></a>"},
      {"utf-16 bytes", std::string("<\0a\0/\0>\0", 8)},
  };
  for (const Case& c : cases) ExpectParseError(c.Name, c.Text);
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  EXPECT_FALSE(d.loadXML("<a>\n\xFF</a>"));
  // The reported source line is valid UTF-8 itself.
  EXPECT_EQ(d.parseError().srcText(), "?</a>");
}

// The reported source line replaces each byte of a malformed sequence with '?', also where the
// bytes have the shape of a sequence but are overlong, a surrogate or beyond U+10FFFF.
TEST(DomHostile, SrcTextReplacesEachByteOfAMalformedSequence) {
  struct TCase {
    const char* Name;
    std::string Line;
    std::string SrcText;
  };
  const TCase cases[] = {
      {"stray byte", "\xFF</a>", "?</a>"},
      {"overlong", "\xC0\xAF</a>", std::string(2, '?') + "</a>"},
      {"surrogate", "\xED\xA0\x80</a>", std::string(3, '?') + "</a>"},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80</a>", std::string(4, '?') + "</a>"},
      {"lead F7", "\xF7\xBF\xBF\xBF</a>", std::string(4, '?') + "</a>"},
      {"cut off, then a character", "\xE2\x82\xC3\xA9</a>", std::string(2, '?') + "\xC3\xA9</a>"},
  };
  for (const TCase& c : cases) {
    IXMLDOMDocument d = IXMLDOMDocument::Create();
    EXPECT_FALSE(d.loadXML("<a>\n" + c.Line)) << c.Name;
    EXPECT_EQ(d.parseError().srcText(), c.SrcText) << c.Name;
  }
}

TEST(DomHostile, ErrorsOnLongLinesKeepSrcTextShort) {
  IXMLDOMDocument d = IXMLDOMDocument::Create();
  EXPECT_FALSE(d.loadXML("<a>" + std::string(100000, 'x') + "</b>"));
  EXPECT_LE(d.parseError().srcText().size(), 1024u);
  EXPECT_NE(d.parseError().srcText().find("</b>"), std::string::npos);
}

}  // namespace
}  // namespace kx
