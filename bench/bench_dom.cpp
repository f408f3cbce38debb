// Loading text into the DOM against a bare xmlReadMemory of the same text (the target is at
// most ~1.15x its time), and serialization against xmlNodeDump.
#include "domLibxml.h"

#include <benchmark/benchmark.h>

#include <libxml/parser.h>

#include <string>

namespace {

// A signed SOAP envelope of about Kb kilobytes: header with a token and a signature, a body
// of repeated records.
std::string Envelope(int Kb) {
  std::string t =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\" "
      "xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">\r\n"
      "  <soapenv:Header><wsse:Security xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
      "oasis-200401-wss-wssecurity-secext-1.0.xsd\" soapenv:mustUnderstand=\"1\">"
      "<wsse:BinarySecurityToken wsu:Id=\"X509-1\" EncodingType=\"Base64Binary\">";
  for (int i = 0; i < 16; ++i) t += "MIIDdzCCAl+gAwIBAgIEbB5ZcTANBgkqhkiG9w0BAQsFADBsMRAwDgYDVQQGEwdVbmtub3duMRAw\r\n";
  t += "</wsse:BinarySecurityToken><ds:Signature xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\">"
       "<ds:SignedInfo><ds:CanonicalizationMethod Algorithm=\"http://www.w3.org/2001/10/xml-exc-c14n#\"/>"
       "<ds:Reference URI=\"#Body\"><ds:DigestValue>2jmj7l5rSw0yVb/vlWAYkK/YBwk=</ds:DigestValue>"
       "</ds:Reference></ds:SignedInfo><ds:SignatureValue>c2lnbmF0dXJl</ds:SignatureValue>"
       "</ds:Signature></wsse:Security></soapenv:Header>\r\n"
       "  <soapenv:Body wsu:Id=\"Body\"><m:Orders xmlns:m=\"urn:example:orders\">\r\n";
  const std::size_t size = static_cast<std::size_t>(Kb) * 1024;
  for (int i = 0; t.size() < size; ++i)
    t += "    <m:Order id=\"" + std::to_string(i) + "\" status=\"open\"><m:Item sku=\"A-" +
         std::to_string(i * 7) + "\">Widget &amp; gadget</m:Item><m:Qty>3</m:Qty>"
         "<m:Note>caf\xC3\xA9 &#13; note</m:Note></m:Order>\r\n";
  return t + "  </m:Orders></soapenv:Body>\r\n</soapenv:Envelope>\r\n";
}

void BM_LibxmlReadMemory(benchmark::State& State) {
  const std::string text = Envelope(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr, 0);
    benchmark::DoNotOptimize(doc);
    xmlFreeDoc(doc);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_DomLoadXML(benchmark::State& State) {
  const std::string text = Envelope(static_cast<int>(State.range(0)));
  for (auto _ : State) {
    kx::IXMLDOMDocument doc = kx::IXMLDOMDocument::Create();
    bool ok = doc.loadXML(text);
    benchmark::DoNotOptimize(ok);
  }
  State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(text.size()));
}

void BM_LibxmlNodeDump(benchmark::State& State) {
  kx::IXMLDOMDocument doc = kx::IXMLDOMDocument::Create();
  doc.loadXML(Envelope(static_cast<int>(State.range(0))));
  xmlNodePtr root = kx::LibxmlNode(doc.documentElement());
  for (auto _ : State) {
    xmlBufferPtr buf = xmlBufferCreate();
    xmlNodeDump(buf, root->doc, root, 0, 0);
    benchmark::DoNotOptimize(xmlBufferContent(buf));
    xmlBufferFree(buf);
  }
}

void BM_DomXml(benchmark::State& State) {
  kx::IXMLDOMDocument doc = kx::IXMLDOMDocument::Create();
  doc.loadXML(Envelope(static_cast<int>(State.range(0))));
  kx::IXMLDOMElement root = doc.documentElement();
  for (auto _ : State) benchmark::DoNotOptimize(root.xml());
}

BENCHMARK(BM_LibxmlReadMemory)->Arg(16)->Arg(1024);
BENCHMARK(BM_DomLoadXML)->Arg(16)->Arg(1024);
BENCHMARK(BM_LibxmlNodeDump)->Arg(16)->Arg(1024);
BENCHMARK(BM_DomXml)->Arg(16)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
