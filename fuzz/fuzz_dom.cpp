// Fuzzes loading text into the DOM: any input either loads or gives a parse error; a loaded
// document serializes to text that loads again to the same serialization, and walking, copying
// and reading every node works.
#include <kxsoap/platform/dom/domXml.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

void Walk(const kx::IXMLDOMNode& Root) {
  kx::IXMLDOMNode n = Root;
  while (n) {
    (void)n.nodeName();
    (void)n.baseName();
    (void)n.prefix();
    (void)n.namespaceURI();
    (void)n.nodeValue();
    kx::IXMLDOMNamedNodeMap attrs = n.attributes();
    for (long i = 0; i < attrs.length(); ++i) (void)attrs.item(i).xml();
    if (kx::IXMLDOMNode c = n.firstChild()) {
      n = c;
      continue;
    }
    while (n && n != Root && !n.nextSibling()) n = n.parentNode();
    if (!n || n == Root) break;
    n = n.nextSibling();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  const std::string text(reinterpret_cast<const char*>(Data), Size);
  try {
    kx::IXMLDOMDocument doc = kx::IXMLDOMDocument::Create();
    if (!doc.loadXML(text)) return 0;
    Walk(doc);
    const std::string once = doc.xml();
    if (kx::IXMLDOMElement root = doc.documentElement()) {
      (void)root.cloneNode(true).xml();
      (void)root.text();
    }
    kx::IXMLDOMDocument again = kx::IXMLDOMDocument::Create();
    if (!again.loadXML(once) || again.xml() != once) std::abort();
    // A tree as parsed is written without the walk for missing declarations; with a change
    // pending the walk runs, and the text must be the same.
    if (kx::IXMLDOMElement root = again.documentElement()) {
      root.removeChild(root.appendChild(again.createComment("pending")));
      if (again.xml() != once) std::abort();
    }
  } catch (const kx::EDOMError&) {
  }
  return 0;
}
