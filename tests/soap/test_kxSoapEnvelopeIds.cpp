// The default-reference Ids read from the envelope's event stream against the same facts read
// from the envelope's tree, on envelopes whose Header, Security header and Body stand in every
// order and number the reader has to get right.
#include <kxsoap/soap/kxSoapEnvelopeIds.h>

#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kx {
namespace {

// The oracle: the first Header, Security and Body found in the parsed tree.
TkxSoapEnvelopeIds FromTree(const std::string& Text, const TkxXmlSecurityConfig& Config) {
  TkxSoapEnvelopeIds ids;
  IXMLDOMDocument document = IXMLDOMDocument::Create();
  // Text that does not parse leaves the result at its defaults, so for a malformed row the stream
  // reader must also come back with nothing, even if it met some facts before the fault.
  if (!document.loadXML(Text)) return ids;
  const IXMLDOMElement envelope = document.documentElement();
  if (const IXMLDOMNode body = FindChildElement(envelope, "Body")) {
    ids.BodyUtilityId = GetUtilityIdValue(body, Config);
    ids.BodyPlainId = GetAttributeValue(body, Config.IdName());
  }
  const IXMLDOMNode header = FindChildElement(envelope, "Header");
  const IXMLDOMNode security = FindChildElement(header, "Security");
  // The && keeps the lookup from running without a Security element. Only that element's own
  // children should count, so a Timestamp wrapped in a further element leaves this false.
  ids.HasTimestamp = security && FindChildElementNS(security, "Timestamp", kxns::WsseUtility);
  // Without a Header the loop starts from an empty node and ends at once, leaving the list empty.
  for (IXMLDOMNode child = header ? header.firstChild() : IXMLDOMNode(); child;
       child = child.nextSibling()) {
    // Text and comment nodes are passed over. Names are kept without their prefix and in document
    // order, so wsa:To followed by wsa:Action gives "To", "Action".
    if (child.nodeType() == NODE_ELEMENT && child.namespaceURI() == kxns::Addressing)
      ids.AddressingHeaders.push_back(child.baseName());
  }
  return ids;
}

// Binds s, wsu, wsa and wsse for every row; a row that uses another prefix has to declare it
// itself. Content goes in unescaped, which lets a row be malformed on purpose.
std::string Env(const std::string& Content) {
  return std::string(
             "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
             "xmlns:wsu=\"") +
         kxns::WsseUtility + "\" xmlns:wsa=\"" + kxns::Addressing + "\" xmlns:wsse=\"" +
         kxns::WsseExtension + "\">" + Content + "</s:Envelope>";
}

TEST(SoapEnvelopeIds, StreamReadsWhatTheTreeHolds) {
  const std::string ts = "<wsu:Timestamp><wsu:Created>x</wsu:Created></wsu:Timestamp>";
  const std::string sec = "<wsse:Security>" + ts + "</wsse:Security>";
  const std::string to = "<wsa:To>urn:a</wsa:To><wsa:Action>urn:b</wsa:Action>";
  // Carries both kinds of Id with different values, so a reader that mixed them up would not match
  // the tree.
  const std::string body = "<s:Body Id=\"P\" wsu:Id=\"U\"><m:x xmlns:m=\"urn:m\">1</m:x></s:Body>";
  struct Row {
    const char* Name;
    std::string Text;
  };
  // No row states its expected values, since the tree supplies them; a new case needs only a name
  // and a text. In the entities row, for instance, the parsed Id is "a&bA", so the stream has to
  // resolve references too.
  const Row rows[] = {
      {"header then body", Env("<s:Header>" + to + sec + "</s:Header>" + body)},
      {"plain Id only", Env("<s:Header/><s:Body Id=\"P\"/>")},
      {"utility Id under another prefix",
       Env("<s:Body xmlns:u=\"" + std::string(kxns::WsseUtility) + "\" u:Id=\"U2\"/>")},
      {"an Id of another namespace is neither",
       Env("<s:Header/><s:Body xmlns:o=\"urn:o\" o:Id=\"O\"/>")},
      {"body before the header", Env(body + "<s:Header>" + sec + to + "</s:Header>")},
      {"the first of two headers", Env("<s:Header/><s:Header>" + sec + "</s:Header>" + body)},
      {"the first of two bodies", Env("<s:Header/><s:Body Id=\"A\"/><s:Body Id=\"B\"/>")},
      {"no header", Env(body)},
      {"the first Security only", Env("<s:Header><wsse:Security/><wsse:Security>" + ts +
                                      "</wsse:Security></s:Header>" + body)},
      {"a timestamp deeper down is not the header's",
       Env("<s:Header><wsse:Security><x>" + ts + "</x></wsse:Security></s:Header>" + body)},
      {"a timestamp of another namespace",
       Env("<s:Header><wsse:Security><t:Timestamp xmlns:t=\"urn:t\"/></wsse:Security>"
           "</s:Header>" +
           body)},
      {"addressing inside Security is not a header",
       Env("<s:Header><wsse:Security>" + to + "</wsse:Security></s:Header>" + body)},
      {"entities in the Id", Env("<s:Header/><s:Body wsu:Id=\"a&amp;b&#x41;\"/>")},
      {"malformed before the body", Env("<s:Header><x></s:Header>" + body)},
      {"not XML", "plain text"},
  };
  const TkxXmlSecurityConfig config;
  for (const Row& row : rows) {
    // Adds the row's name to a failure. The EXPECT checks below don't stop the test, so one run
    // reports every row that differs.
    SCOPED_TRACE(row.Name);
    const TkxSoapEnvelopeIds stream = ReadSoapEnvelopeIds(row.Text, config);
    const TkxSoapEnvelopeIds tree = FromTree(row.Text, config);
    EXPECT_EQ(stream.BodyUtilityId, tree.BodyUtilityId);
    EXPECT_EQ(stream.BodyPlainId, tree.BodyPlainId);
    EXPECT_EQ(stream.HasTimestamp, tree.HasTimestamp);
    EXPECT_EQ(stream.AddressingHeaders, tree.AddressingHeaders);
  }
}

// The expected values are literals here because the tree cannot serve: "open" is never closed, so
// the parse fails and FromTree would return only defaults.
TEST(SoapEnvelopeIds, StopsAtTheBodyOnceTheHeaderIsRead) {
  // Past the Body's start tag nothing is read: a fault there is for the signing's parse to
  // report, and a large Body costs nothing here.
  const TkxSoapEnvelopeIds ids =
      ReadSoapEnvelopeIds(Env("<s:Header><wsa:To>u</wsa:To></s:Header><s:Body wsu:Id=\"B\"><open>"),
                          TkxXmlSecurityConfig());
  EXPECT_EQ(ids.BodyUtilityId, "B");
  // The header's facts, gathered before the Body, must survive the early stop.
  EXPECT_EQ(ids.AddressingHeaders, std::vector<std::string>{"To"});
}

}  // namespace
}  // namespace kx
