// Canonical output written to a sink: the pieces a sink receives are never above the chunk
// size and join to the octets the buffer-returning call gives, for large text runs and chunk
// sizes that cut names, escapes and runs anywhere; errors and failing sinks leave the
// canonicalizer usable. The carriage-return marker filter gives ShowCrReferenceBytes' octets
// however its input is cut.
#include <kxsoap/xml/kxXmlCanonicalSink.h>

#include <kxsoap/xml/kxXmlCanonicalizer20010315Excl.h>
#include <kxsoap/xml/kxXmlUtils.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace kx {
namespace {

// Records every piece it receives.
class TRecordingSink : public TkxCanonicalSink {
 public:
  void Write(const char* Data, std::size_t Size) override {
    Sizes.push_back(Size);
    Joined.append(Data, Size);
  }
  std::vector<std::size_t> Sizes;
  std::string Joined;
};

std::string AsString(const TkxByteArray& Bytes) { return std::string(Bytes.begin(), Bytes.end()); }

IXMLDOMDocument Load(const std::string& Xml) {
  IXMLDOMDocument doc = IXMLDOMDocument::Create();
  EXPECT_TRUE(doc.loadXML(Xml)) << doc.parseError().reason();
  return doc;
}

// A body with short escaped text, long runs without escapes (written in one piece each),
// attributes, comments and prefixes declared above the canonicalized element.
std::string LargeEnvelope() {
  std::string xml =
      "<s:Envelope xmlns:s=\"urn:s\" xmlns:u=\"urn:u\"><s:Body u:Id=\"b\"><!--c--><o:List "
      "xmlns:o=\"urn:o\">";
  const std::string run(300 * 1024, 'x');
  for (int i = 0; i < 40; ++i)
    xml += "<o:I n=\"" + std::to_string(i) + "\" u:a=\"q&quot;&#9;\">a&amp;b &lt;" +
           std::to_string(i) + "&gt;&#13;" + (i % 10 == 0 ? run : std::string()) + "</o:I><!--n" +
           std::to_string(i) + "-->\n";
  return xml + "</o:List></s:Body></s:Envelope>";
}

TEST(CanonicalSink, PiecesAreBoundedAndJoinToTheBufferOctets) {
  IXMLDOMDocument doc = Load(LargeEnvelope());
  const IXMLDOMNode body = doc.documentElement().firstChild();
  for (bool comments : {false, true}) {
    for (const IXMLDOMNode& node : {IXMLDOMNode(doc), body}) {
      std::unique_ptr<TkxCanonicalizer20010315Excl> c;
      if (comments)
        c = std::make_unique<TkxCanonicalizer20010315ExclWithComments>();
      else
        c = std::make_unique<TkxCanonicalizer20010315ExclOmitComments>();
      const std::string whole = AsString(c->CanonicalizeWithPrefixes(node, "u"));
      ASSERT_GT(whole.size(), 1024u * 1024);
      for (std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{4096},
                                TkxCanonicalizerBase::DefaultChunkSize}) {
        SCOPED_TRACE(std::to_string(chunk) + (comments ? " with comments" : ""));
        if (chunk) c->SetChunkSize(chunk);
        TRecordingSink sink;
        c->CanonicalizeTo(node, "u", sink);
        EXPECT_TRUE(sink.Joined == whole);
        const std::size_t bound = c->ChunkSize();
        EXPECT_EQ(bound, chunk ? chunk : TkxCanonicalizerBase::DefaultChunkSize);
        EXPECT_LE(*std::max_element(sink.Sizes.begin(), sink.Sizes.end()), bound);
        EXPECT_EQ(std::count(sink.Sizes.begin(), sink.Sizes.end(), 0u), 0);
        // Every piece but the last fills the buffer: the sink gets the fewest calls the
        // bound allows.
        EXPECT_EQ(sink.Sizes.size(), (whole.size() + bound - 1) / bound);
        // The buffer-returning call still gives the whole, after a run to a sink.
        EXPECT_TRUE(AsString(c->CanonicalizeWithPrefixes(node, "u")) == whole);
      }
    }
  }
}

TEST(CanonicalSink, SmallOutputsAndSingleNodes) {
  IXMLDOMDocument doc = Load("<?p d?><r xmlns=\"urn:r\"><e a=\"1\">t</e><!--c--></r>");
  TkxCanonicalizer20010315ExclWithComments c;
  for (const IXMLDOMNode& node :
       {IXMLDOMNode(doc), doc.documentElement().firstChild(),
        doc.documentElement().firstChild().firstChild(), doc.documentElement().lastChild()}) {
    const std::string whole = AsString(c.Canonicalize(node));
    TRecordingSink sink;
    c.CanonicalizeTo(node, "", sink);
    EXPECT_EQ(sink.Joined, whole);
    EXPECT_EQ(sink.Sizes.size(), 1u) << whole;
  }
}

TEST(CanonicalSink, ErrorsAndFailingSinksLeaveTheCanonicalizerUsable) {
  // The relative binding comes after more than a chunk of output has been handed on.
  const std::string bad = "<r><a>" + std::string(200 * 1024, 'y') + "</a><b xmlns=\"rel\"/></r>";
  IXMLDOMDocument badDoc = Load(bad);
  IXMLDOMDocument good = Load("<r><e>text</e></r>");
  TkxCanonicalizer20010315ExclOmitComments c;
  TRecordingSink sink;
  try {
    c.CanonicalizeTo(badDoc, "", sink);
    ADD_FAILURE() << "no error";
  } catch (const EkxXmlCanonicalizeError& e) {
    EXPECT_EQ(e.Code(), kxc14nmsg::RelativeNamespaceCode);
  }
  EXPECT_GE(sink.Joined.size(), 128u * 1024);
  EXPECT_EQ(AsString(c.Canonicalize(good)), "<r><e>text</e></r>");

  class TFailingSink : public TkxCanonicalSink {
   public:
    void Write(const char*, std::size_t) override { throw std::runtime_error("sink full"); }
  } failing;
  EXPECT_THROW(c.CanonicalizeTo(badDoc.documentElement().firstChild(), "", failing),
               std::runtime_error);
  EXPECT_THROW(c.CanonicalizeTo(good, "", failing), std::runtime_error);  // at the final flush
  EXPECT_EQ(AsString(c.Canonicalize(good)), "<r><e>text</e></r>");
  TRecordingSink after;
  c.CanonicalizeTo(good, "", after);
  EXPECT_EQ(after.Joined, "<r><e>text</e></r>");
}

// Input cut into two pieces at every position and into single bytes: the filter's output
// equals ShowCrReferenceBytes of the whole.
TEST(CrReferenceSink, EqualsShowCrReferenceBytesWhereverTheInputIsCut) {
  const std::string m = CrMarker;
  const std::string partial = m.substr(0, m.size() - 1);
  const std::string cases[] = {
      "",
      "no markers at all",
      m,
      m + m,
      "a" + m + "b" + m + "c",
      partial,
      "x" + partial,
      partial + "x" + m,
      partial + m,
      m.substr(0, 1) + m,
      m + m.substr(1),
      "_" + m + "_",
      m.substr(0, 5) + m.substr(0, 7) + m + m.substr(0, 3),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    const TkxByteArray expected = ShowCrReferenceBytes(TkxByteArray(text.begin(), text.end()));
    for (std::size_t cut = 0; cut <= text.size(); ++cut) {
      TRecordingSink out;
      TkxCrReferenceSink shown(out);
      shown.Write(text.data(), cut);
      shown.Write(text.data() + cut, text.size() - cut);
      shown.Finish();
      EXPECT_EQ(out.Joined, AsString(expected)) << cut;
    }
    TRecordingSink out;
    TkxCrReferenceSink shown(out);
    for (char ch : text) shown.Write(&ch, 1);
    shown.Finish();
    EXPECT_EQ(out.Joined, AsString(expected));
  }
}

TEST(CrReferenceSink, BehindTheCanonicalizerWithMarkersAcrossChunks) {
  std::string xml = "<r>";
  for (int i = 0; i < 3000; ++i) xml += "line " + std::to_string(i) + "&#13;\n<e a=\"&#xD;\"/>";
  xml += "</r>";
  IXMLDOMDocument doc = Load(HideCrReferences(xml));
  TkxCanonicalizer20010315ExclOmitComments c;
  const TkxByteArray expected = ShowCrReferenceBytes(c.Canonicalize(doc));
  for (std::size_t chunk : {std::size_t{1}, std::size_t{5}, std::size_t{13}, std::size_t{1000}}) {
    c.SetChunkSize(chunk);
    TRecordingSink out;
    TkxCrReferenceSink shown(out);
    c.CanonicalizeTo(doc, "", shown);
    shown.Finish();
    EXPECT_TRUE(out.Joined == AsString(expected)) << chunk;
    // Held marker bytes may go on as one piece of their own.
    EXPECT_LE(*std::max_element(out.Sizes.begin(), out.Sizes.end()),
              std::max(chunk, std::string(CrMarker).size() - 1))
        << chunk;
  }
}

}  // namespace
}  // namespace kx
