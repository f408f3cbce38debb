// Golden exclusive canonicalization cases (tests/data/xml/c14n/cases.vec): the W3C
// recommendation's examples and signed-message inputs with carriage-return references. Each
// case is run through the library, compared with its expected octets and with libxml2, and run
// through "kxsoap c14n" when it selects by Id or not at all. KX_REGENERATE_GOLDEN=1 rewrites
// the expected files (review the diff).
#include <kxsoap/platform/dom/domLibxml.h>
#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <kxtest/kxFiles.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <libxml/c14n.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace kx {
namespace {

const std::string kDir = std::string(KX_TEST_DATA_DIR) + "/xml/c14n/";
using kxtest::ReadFile;
using kxtest::ShellQuote;

struct GoldenCase {
  std::string Name;
  std::map<std::string, std::string> Fields;
  std::string Get(const std::string& Key) const {
    auto it = Fields.find(Key);
    return it == Fields.end() ? std::string() : it->second;
  }
};

std::vector<GoldenCase> ReadCases() {
  std::vector<GoldenCase> cases;
  std::istringstream in(ReadFile(kDir + "cases.vec"));
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      cases.push_back({line.substr(1, line.find(']') - 1), {}});
      continue;
    }
    const std::size_t eq = line.find(" = ");
    if (eq != std::string::npos && !cases.empty())
      cases.back().Fields[line.substr(0, eq)] = line.substr(eq + 3);
  }
  return cases;
}

IXMLDOMDocument Load(const std::string& Text) {
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  EXPECT_TRUE(doc.loadXML(Text)) << doc.parseError().reason();
  return doc;
}

IXMLDOMNode Select(const IXMLDOMDocument& Doc, const GoldenCase& Case) {
  TkxXmlSecurityConfig config;
  if (!Case.Get("element").empty()) return Doc.getElementsByTagName(Case.Get("element")).item(0);
  if (!Case.Get("id").empty()) return FindElementById(Doc, Case.Get("id"), config);
  return Doc;
}

std::string Canonical(const GoldenCase& Case) {
  IXMLDOMDocument doc = Load(HideCrReferences(ReadFile(kDir + Case.Get("input"))));
  std::unique_ptr<TkxCanonicalizer20010315Excl> c;
  if (Case.Get("comments") == "yes")
    c = std::make_unique<TkxCanonicalizer20010315ExclWithComments>();
  else
    c = std::make_unique<TkxCanonicalizer20010315ExclOmitComments>();
  const TkxByteArray octets =
      ShowCrReferenceBytes(c->CanonicalizeWithPrefixes(Select(doc, Case), Case.Get("inclusive")));
  return std::string(octets.begin(), octets.end());
}

// The same case written through a sink of small pieces and the streaming marker filter.
std::string CanonicalThroughSink(const GoldenCase& Case) {
  struct TJoin : TkxCanonicalSink {
    void Write(const char* Data, std::size_t Size) override { Joined.append(Data, Size); }
    std::string Joined;
  } joined;
  IXMLDOMDocument doc = Load(HideCrReferences(ReadFile(kDir + Case.Get("input"))));
  std::unique_ptr<TkxCanonicalizer20010315Excl> c;
  if (Case.Get("comments") == "yes")
    c = std::make_unique<TkxCanonicalizer20010315ExclWithComments>();
  else
    c = std::make_unique<TkxCanonicalizer20010315ExclOmitComments>();
  c->SetChunkSize(3);
  TkxCrReferenceSink shown(joined);
  c->CanonicalizeTo(Select(doc, Case), Case.Get("inclusive"), shown);
  shown.Finish();
  return joined.Joined;
}

std::string Libxml2Canonical(const GoldenCase& Case) {
  IXMLDOMDocument doc = Load(ReadFile(kDir + Case.Get("input")));
  IXMLDOMNode node = Select(doc, Case);
  struct Subtree {
    xmlNodePtr Root;
    static int Visible(void* Data, xmlNodePtr N, xmlNodePtr Parent) {
      for (xmlNodePtr p = N->type == XML_NAMESPACE_DECL ? Parent : N; p; p = p->parent)
        if (p == static_cast<Subtree*>(Data)->Root) return 1;
      return 0;
    }
  } subtree{node == doc ? nullptr : LibxmlNode(node)};
  std::vector<std::string> pieces;
  std::istringstream list(Case.Get("inclusive"));
  for (std::string p; list >> p;) pieces.push_back(p);
  std::vector<xmlChar*> prefixes;
  for (std::string& p : pieces) prefixes.push_back(reinterpret_cast<xmlChar*>(p.data()));
  prefixes.push_back(nullptr);
  std::unique_ptr<xmlOutputBuffer, int (*)(xmlOutputBufferPtr)> out(xmlAllocOutputBuffer(nullptr),
                                                                    xmlOutputBufferClose);
  const int rc = xmlC14NExecute(LibxmlDoc(doc), subtree.Root ? Subtree::Visible : nullptr,
                                subtree.Root ? &subtree : nullptr, XML_C14N_EXCLUSIVE_1_0,
                                pieces.empty() ? nullptr : prefixes.data(),
                                Case.Get("comments") == "yes", out.get());
  EXPECT_GE(rc, 0);
  return std::string(reinterpret_cast<const char*>(xmlOutputBufferGetContent(out.get())),
                     xmlOutputBufferGetSize(out.get()));
}

struct ToolResult {
  int ExitCode;
  std::string Out, Err;
};

ToolResult RunTool(const std::string& Args) {
  kxtest::TCommandResult r = kxtest::RunShell(ShellQuote(kxtest::KxsoapTool()) + " c14n " + Args);
  return ToolResult{r.ExitCode, std::move(r.Output), std::move(r.Error)};
}

TEST(CanonicalizerGolden, ExpectedOctetsAndLibxml2) {
  const std::vector<GoldenCase> cases = ReadCases();
  ASSERT_GE(cases.size(), 8u);
  const bool regenerate = std::getenv("KX_REGENERATE_GOLDEN") != nullptr;
  for (const GoldenCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const std::string ours = Canonical(c);
    if (regenerate) std::ofstream(kDir + c.Get("expected"), std::ios::binary) << ours;
    EXPECT_EQ(ours, ReadFile(kDir + c.Get("expected")));
    EXPECT_EQ(ours, Libxml2Canonical(c));
  }
}

TEST(CanonicalizerGolden, SinkGivesTheExpectedOctets) {
  for (const GoldenCase& c : ReadCases()) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(CanonicalThroughSink(c), ReadFile(kDir + c.Get("expected")));
  }
}

TEST(CanonicalizerCli, GoldenCases) {
  for (const GoldenCase& c : ReadCases()) {
    if (!c.Get("element").empty()) continue;  // the tool selects by Id only
    SCOPED_TRACE(c.Name);
    std::string args;
    if (c.Get("comments") == "yes") args += "--with-comments ";
    if (!c.Get("inclusive").empty()) args += "--inclusive " + ShellQuote(c.Get("inclusive")) + " ";
    if (!c.Get("id").empty()) args += "--id " + ShellQuote(c.Get("id")) + " ";
    ToolResult r = RunTool(args + ShellQuote(kDir + c.Get("input")));
    EXPECT_EQ(r.ExitCode, 0) << r.Err;
    EXPECT_EQ(r.Out, ReadFile(kDir + c.Get("expected")));
  }
}

TEST(CanonicalizerCli, ErrorsGiveTheMessageAndAFailingExitCode) {
  constexpr struct {
    const char* Args;
    const char* Message;
  } cases[] = {
      {"--id Nope soap-envelope-crlf.xml", "Can not find the specified SOAP data"},
      {"--id '' soap-envelope-crlf.xml", "Can not find the specified SOAP data"},
      {"relative-namespace.xml", "Relative namespace found"},
      {"--id b relative-namespace.xml", "Relative namespace found"},
      {"doctype.xml", "DTD"},
      {"malformed.xml", ""},
      {"no-such-file.xml", "no-such-file.xml"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args);
    const std::string args = c.Args;
    const std::size_t file = args.rfind(' ') == std::string::npos ? 0 : args.rfind(' ') + 1;
    ToolResult r = RunTool(args.substr(0, file) + ShellQuote(kDir + args.substr(file)));
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_TRUE(r.Out.empty());
    EXPECT_NE(r.Err.find(c.Message), std::string::npos) << r.Err;
    EXPECT_GT(r.Err.size(), 1u);
  }
  ToolResult usage = RunTool("--bogus x.xml");
  EXPECT_EQ(usage.ExitCode, 2);
  ToolResult help = RunTool("--help");
  EXPECT_EQ(help.ExitCode, 0);
  EXPECT_NE(help.Out.find("--inclusive"), std::string::npos);
}

}  // namespace
}  // namespace kx
