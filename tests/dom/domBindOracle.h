// The oracle of the namespace-binding tests: what a document looks like after BindNamespaces or
// after the text round trip (loadXML of its own xml), compared field by field: the result and
// parse error, the serialization, names, namespaces and values of every node, and libxml2's
// exclusive canonical form.
#pragma once

#include <kxsoap/platform/dom/domLibxml.h>
#include <kxsoap/platform/dom/domXml.h>

#include <gtest/gtest.h>

#include <libxml/c14n.h>

#include <cstdint>
#include <functional>
#include <string>

namespace kx::bindoracle {

struct TOutcome {
  bool Ok = false;
  int32_t Code = 0;
  std::string Reason, SrcText;
  long Line = 0, LinePos = 0, FilePos = 0;
  std::string Xml, Tree, C14n;
};

struct TRun {
  TOutcome Outcome;
  bool InPlace = false;
};

inline void DumpNames(std::string& Out, const IXMLDOMNode& N) {
  Out += N.nodeName() + " {" + N.namespaceURI() + "} " + N.prefix() + "|" + N.baseName() + " [" +
         N.nodeValue() + "]";
}

// Every node in document order with its names, namespace and value (attributes in map order),
// and the serialization of every element.
inline std::string DumpTree(const IXMLDOMDocument& D) {
  std::string out;
  std::function<void(const IXMLDOMNode&, int)> walk = [&](const IXMLDOMNode& N, int Depth) {
    out.append(static_cast<std::size_t>(Depth) * 2, ' ');
    DumpNames(out, N);
    out += '\n';
    // An element written on its own declares what it uses from outside.
    if (N.nodeType() == NODE_ELEMENT) out += N.xml() + '\n';
    IXMLDOMNamedNodeMap attributes = N.attributes();
    for (long i = 0; i < attributes.length(); ++i) {
      out.append(static_cast<std::size_t>(Depth) * 2 + 1, ' ');
      out += '@';
      DumpNames(out, attributes.item(i));
      out += '\n';
    }
    for (IXMLDOMNode c = N.firstChild(); c; c = c.nextSibling()) walk(c, Depth + 1);
  };
  walk(D, 0);
  return out;
}

inline void Quiet(void*, xmlErrorPtr) {}

// libxml2's exclusive canonical form of the document, with comments.
inline std::string ExcC14n(const IXMLDOMDocument& D) {
  xmlSetStructuredErrorFunc(nullptr, Quiet);
  xmlChar* buffer = nullptr;
  int size =
      xmlC14NDocDumpMemory(LibxmlDoc(D), nullptr, XML_C14N_EXCLUSIVE_1_0, nullptr, 1, &buffer);
  std::string result =
      size >= 0 ? std::string(reinterpret_cast<const char*>(buffer), static_cast<std::size_t>(size))
                : std::string("(c14n failed)");
  xmlFree(buffer);
  xmlSetStructuredErrorFunc(nullptr, nullptr);
  return result;
}

inline TOutcome Observe(IXMLDOMDocument& D, bool Ok) {
  TOutcome o;
  o.Ok = Ok;
  IXMLDOMParseError e = D.parseError();
  o.Code = e.errorCode();
  o.Reason = e.reason();
  o.SrcText = e.srcText();
  o.Line = e.line();
  o.LinePos = e.linepos();
  o.FilePos = e.filepos();
  o.Xml = D.xml();
  o.Tree = DumpTree(D);
  if (Ok) o.C14n = ExcC14n(D);
  return o;
}

// Binds (or round-trips) D; in place when the document keeps its libxml2 tree. A handle of the
// old tree is held throughout, so that a new tree cannot reuse its address.
inline TRun Finish(IXMLDOMDocument& D, bool Bind) {
  IXMLDOMNode anchor = D.createComment("anchor");
  xmlDocPtr before = LibxmlDoc(D);
  bool ok = Bind ? BindNamespaces(D) : D.loadXML(D.xml());
  TRun run;
  run.InPlace = LibxmlDoc(D) == before;
  run.Outcome = Observe(D, ok);
  return run;
}

inline void ExpectSame(const TOutcome& Bound, const TOutcome& Parsed) {
  EXPECT_EQ(Bound.Ok, Parsed.Ok);
  EXPECT_EQ(Bound.Code, Parsed.Code);
  EXPECT_EQ(Bound.Reason, Parsed.Reason);
  EXPECT_EQ(Bound.SrcText, Parsed.SrcText);
  EXPECT_EQ(Bound.Line, Parsed.Line);
  EXPECT_EQ(Bound.LinePos, Parsed.LinePos);
  EXPECT_EQ(Bound.FilePos, Parsed.FilePos);
  EXPECT_EQ(Bound.Xml, Parsed.Xml);
  EXPECT_EQ(Bound.Tree, Parsed.Tree);
  EXPECT_EQ(Bound.C14n, Parsed.C14n);
}

}  // namespace kx::bindoracle
