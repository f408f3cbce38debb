// The receiver of the message corpus in tests/data/soap (signed/, encrypted/): the clock fixed
// at the corpus's date, the signers' certificates in the address book (for the key infos that
// only name them), the recipient's fixed key, and no trust checks; and the structure-aware
// mutator of the SOAP fuzz targets.
#pragma once

#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/dom/domXml.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <cstddef>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" size_t LLVMFuzzerMutate(uint8_t* Data, size_t Size, size_t MaxSize);

namespace kxfuzz {

using namespace kx;

// 2027-01-02T10:02:00Z: after every Created of the corpus, within its username token's age.
inline constexpr double CorpusClock = 1798884120.0;

inline std::string ReadDataFile(const std::string& Name) {
  std::ifstream in(std::string(KX_TEST_DATA_DIR) + "/soap/" + Name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The process-wide receiver state of a fuzz run: made once, at start-up.
struct TReceiver {
  std::string SignerCertificates;  // PEM: the RSA and the EC signer
  TkxCertificateStore Recipient;   // the recipient's certificate with its private key

  TReceiver() {
    SetClockOverride([] { return CorpusClock; });
    SignerCertificates = ReadDataFile("keys/signer.pem") + ReadDataFile("keys/ec-signer.pem");
    Recipient.ImportKeyAndCertificates(ReadDataFile("keys/recipient.key"), "",
                                       ReadDataFile("keys/recipient.pem"));
  }

  // Loads the text as a received envelope; the address book knows the signers.
  void Load(TkxSoapMessage& Message, const std::string& Text) const {
    Message.AddressBookStore().ImportCertificates(SignerCertificates);
    Message.LoadEnvelopeText(Text, std::string());
    TkxCertificate* key = &Recipient.Items().Items(0);
    Message.OnGetEncryptionCertificate =
        [key](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate, TkxCertificateList&,
              std::string&, TkxCertificateStoreLocation&, bool&) { ACertificate = key; };
  }

  // Whether the text verifies as a received message.
  bool Verifies(const std::string& Text) const {
    TkxSoapMessage message;
    Load(message, Text);
    try {
      message.VerifyMessage();
      return true;
    } catch (const Exception&) {
      return false;
    }
  }
};

inline const TReceiver& Receiver() {
  static const TReceiver receiver;
  return receiver;
}

// ---- parsing and serializing as the SOAP message does

// Parses the text with carriage-return references kept as markers; false when it does not load.
inline bool LoadMessageDocument(const std::string& Text, IXMLDOMDocument& Document) {
  if (Text.find(CrMarker) != std::string::npos) return false;
  Document = IXMLDOMDocument::Create();
  Document.preserveWhiteSpace(true);
  return Document.loadXML(HideCrReferences(Text));
}

inline std::string SaveMessageDocument(const IXMLDOMDocument& Document) {
  return ShowCrReferences(Document.xml());
}

// Every node under Root (itself included) in document order, attributes left out.
inline std::vector<IXMLDOMNode> Descendants(const IXMLDOMNode& Root) {
  std::vector<IXMLDOMNode> nodes;
  std::vector<IXMLDOMNode> stack{Root};
  while (!stack.empty()) {
    IXMLDOMNode n = stack.back();
    stack.pop_back();
    nodes.push_back(n);
    std::vector<IXMLDOMNode> children;
    for (IXMLDOMNode c = n.firstChild(); c; c = c.nextSibling()) children.push_back(c);
    for (auto it = children.rbegin(); it != children.rend(); ++it) stack.push_back(*it);
  }
  return nodes;
}

inline std::vector<IXMLDOMNode> Elements(const IXMLDOMDocument& Document) {
  std::vector<IXMLDOMNode> elements;
  if (!Document.documentElement()) return elements;
  for (const IXMLDOMNode& n : Descendants(Document.documentElement()))
    if (n.nodeType() == NODE_ELEMENT) elements.push_back(n);
  return elements;
}

// The attributes of an element that are not namespace declarations.
inline std::vector<IXMLDOMAttribute> Attributes(const IXMLDOMNode& Element) {
  std::vector<IXMLDOMAttribute> list;
  IXMLDOMNamedNodeMap map = Element.attributes();
  for (long i = 0; map && i < map.length(); ++i) {
    IXMLDOMAttribute a(map.item(i));
    const std::string name = a.name();
    if (name == "xmlns" || name.rfind("xmlns:", 0) == 0) continue;
    list.push_back(a);
  }
  return list;
}

inline bool IsInside(const IXMLDOMNode& Node, const IXMLDOMNode& Ancestor) {
  for (IXMLDOMNode p = Node; p; p = p.parentNode())
    if (p == Ancestor) return true;
  return false;
}

// ---- the structure-aware mutator

// Names the receiver looks for, with their namespaces, for renamed and inserted elements.
struct TName {
  const char* QName;
  const char* Namespace;
};

inline const std::vector<TName>& InterestingNames() {
  static const std::vector<TName> names = {
      {"soap:Envelope", kxns::Soap11Envelope},
      {"soap:Header", kxns::Soap11Envelope},
      {"soap:Body", kxns::Soap11Envelope},
      {"env:Body", kxns::Soap12Envelope},
      {"env:Header", kxns::Soap12Envelope},
      {"wsse:Security", kxns::WsseExtension},
      {"wsse:BinarySecurityToken", kxns::WsseExtension},
      {"wsse:SecurityTokenReference", kxns::WsseExtension},
      {"wsse:Reference", kxns::WsseExtension},
      {"wsse:KeyIdentifier", kxns::WsseExtension},
      {"wsse:UsernameToken", kxns::WsseExtension},
      {"wsu:Timestamp", kxns::WsseUtility},
      {"wsu:Created", kxns::WsseUtility},
      {"wsu:Expires", kxns::WsseUtility},
      {"ds:Signature", kxns::XmlDsig},
      {"ds:SignedInfo", kxns::XmlDsig},
      {"ds:Reference", kxns::XmlDsig},
      {"ds:Transforms", kxns::XmlDsig},
      {"ds:Transform", kxns::XmlDsig},
      {"ds:DigestValue", kxns::XmlDsig},
      {"ds:SignatureValue", kxns::XmlDsig},
      {"ds:KeyInfo", kxns::XmlDsig},
      {"ds:X509Data", kxns::XmlDsig},
      {"ds:X509Certificate", kxns::XmlDsig},
      {"xenc:EncryptedKey", kxns::XmlEnc},
      {"xenc:EncryptedData", kxns::XmlEnc},
      {"xenc:ReferenceList", kxns::XmlEnc},
      {"xenc:DataReference", kxns::XmlEnc},
      {"xenc:CipherData", kxns::XmlEnc},
      {"xenc:CipherValue", kxns::XmlEnc},
      {"xenc:EncryptionMethod", kxns::XmlEnc},
      {"Extra", ""},
  };
  return names;
}

inline const std::vector<std::string>& IdAttributeNames() {
  static const std::vector<std::string> names = {"Id", "wsu:Id", "ID", "id", "xml:id", "u:Id"};
  return names;
}

class TStructureMutator {
 public:
  explicit TStructureMutator(unsigned Seed) : FRandom(Seed) {}

  // Mutates the document a few times; false when nothing could be done.
  bool Mutate(IXMLDOMDocument& Document) {
    bool changed = false;
    const int rounds = 1 + Pick(3);
    for (int i = 0; i < rounds; ++i) {
      try {
        changed = Step(Document) || changed;
      } catch (const Exception&) {
        // A change the DOM refuses (a node into its own subtree, a bad name): try another.
      }
    }
    return changed;
  }

 private:
  size_t Pick(size_t N) { return N ? std::uniform_int_distribution<size_t>(0, N - 1)(FRandom) : 0; }
  template <class T>
  const T& Any(const std::vector<T>& List) {
    return List[Pick(List.size())];
  }

  std::vector<std::string> IdValues(const IXMLDOMDocument& Document) {
    std::vector<std::string> values;
    for (const IXMLDOMNode& e : Elements(Document))
      for (const IXMLDOMAttribute& a : Attributes(e))
        if (a.baseName() == "Id" || a.baseName() == "id" || a.baseName() == "ID")
          values.push_back(a.value());
    return values;
  }

  std::string SomeUri(const IXMLDOMDocument& Document) {
    const std::vector<std::string> ids = IdValues(Document);
    switch (Pick(6)) {
      case 0:
        return "";
      case 1:
        return "#";
      case 2:
        return "#xpointer(/)";
      case 3:
        return "cid:part1";
      default:
        return ids.empty() ? "#none" : "#" + Any(ids);
    }
  }

  std::string SomeAlgorithm() {
    static const std::vector<std::string> extra = {
        "http://www.w3.org/TR/2001/REC-xml-c14n-20010315",
        "http://www.w3.org/2001/10/xml-exc-c14n#WithComments",
        "http://www.w3.org/2000/09/xmldsig#enveloped-signature",
        "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-soap-message-security-1.0#"
        "STR-Transform",
        "http://www.w3.org/2000/09/xmldsig#hmac-sha1",
        "urn:unknown",
        ""};
    const auto table = XmlAlgorithms();
    if (Pick(4) == 0 || table.empty()) return Any(extra);
    return std::string(table[Pick(table.size())].Uri);
  }

  // A new element in place of Element with another name, its attributes and children moved.
  void Rename(IXMLDOMDocument& Document, const IXMLDOMNode& Element) {
    const TName& name = Any(InterestingNames());
    IXMLDOMElement renamed(Document.createNode(NODE_ELEMENT, name.QName, name.Namespace));
    for (const IXMLDOMAttribute& a : Attributes(Element)) renamed.setAttribute(a.name(), a.value());
    while (IXMLDOMNode c = Element.firstChild()) renamed.appendChild(c);
    Element.parentNode().replaceChild(renamed, Element);
  }

  bool Step(IXMLDOMDocument& Document) {
    const std::vector<IXMLDOMNode> elements = Elements(Document);
    if (elements.size() < 2) return false;
    IXMLDOMNode e = elements[1 + Pick(elements.size() - 1)];  // never the document element
    IXMLDOMNode target = Any(elements);
    std::vector<IXMLDOMNode> children;
    for (IXMLDOMNode c = target.firstChild(); c; c = c.nextSibling()) children.push_back(c);
    const IXMLDOMNode before = children.empty() || Pick(3) == 0 ? IXMLDOMNode() : Any(children);
    std::vector<IXMLDOMAttribute> attributes = Attributes(e);
    switch (Pick(12)) {
      case 0:  // move
        if (IsInside(target, e)) return false;
        target.insertBefore(e, before);
        return true;
      case 1:  // copy
        target.insertBefore(e.cloneNode(true), before);
        return true;
      case 2:  // delete
        e.parentNode().removeChild(e);
        return true;
      case 3:  // rename
        Rename(Document, e);
        return true;
      case 4: {  // delete, copy or rename an attribute
        if (attributes.empty()) return false;
        const IXMLDOMAttribute a = Any(attributes);
        const std::string name = a.name(), value = a.value();
        IXMLDOMElement(e).removeAttribute(name);
        if (Pick(2)) IXMLDOMElement(target).setAttribute(name, value);
        if (Pick(2)) IXMLDOMElement(e).setAttribute(Any(IdAttributeNames()), value);
        return true;
      }
      case 5: {  // an Id: another element's, a new one, or a second one
        const std::vector<std::string> ids = IdValues(Document);
        const std::string value =
            ids.empty() || Pick(3) == 0 ? "fuzz-" + std::to_string(Pick(4)) : Any(ids);
        IXMLDOMElement(e).setAttribute(Any(IdAttributeNames()), value);
        return true;
      }
      case 6:  // a URI
        for (const IXMLDOMNode& n : elements) {
          IXMLDOMElement x(n);
          if (!x.getAttributeNode("URI") || Pick(3) == 0) continue;
          x.setAttribute("URI", SomeUri(Document));
          return true;
        }
        IXMLDOMElement(e).setAttribute("URI", SomeUri(Document));
        return true;
      case 7:  // an algorithm
        for (const IXMLDOMNode& n : elements) {
          IXMLDOMElement x(n);
          if (!x.getAttributeNode("Algorithm") || Pick(3) == 0) continue;
          x.setAttribute("Algorithm", SomeAlgorithm());
          return true;
        }
        return false;
      case 8:  // white space, or text, between elements
        target.insertBefore(Document.createTextNode(Pick(2) ? "\n  " : "x"), before);
        return true;
      case 9:  // a comment or a processing instruction
        if (Pick(2))
          target.insertBefore(Document.createComment("fuzz"), before);
        else
          target.insertBefore(Document.createProcessingInstruction("fuzz", "x"), before);
        return true;
      case 10: {  // an element of the receiver's names
        const TName& name = Any(InterestingNames());
        target.insertBefore(Document.createNode(NODE_ELEMENT, name.QName, name.Namespace), before);
        return true;
      }
      default: {  // swap the texts of two elements without element children
        IXMLDOMNode other = Any(elements);
        if (e.firstChild() && e.firstChild().nodeType() != NODE_TEXT) return false;
        if (other.firstChild() && other.firstChild().nodeType() != NODE_TEXT) return false;
        const std::string a = e.text(), b = other.text();
        e.text(b);
        other.text(a);
        return true;
      }
    }
  }

  std::minstd_rand FRandom;
};

// LLVMFuzzerCustomMutator's work: the structure mutator on a message that parses (and, now
// and then, libFuzzer's own byte mutations on one that does), libFuzzer's otherwise.
inline size_t MutateMessage(uint8_t* Data, size_t Size, size_t MaxSize, unsigned Seed) {
  std::minstd_rand choice(Seed);
  IXMLDOMDocument document;
  if (choice() % 8 != 0 &&
      LoadMessageDocument(std::string(reinterpret_cast<const char*>(Data), Size), document)) {
    TStructureMutator mutator(Seed);
    try {
      if (mutator.Mutate(document)) {
        const std::string text = SaveMessageDocument(document);
        if (text.size() <= MaxSize) {
          std::copy(text.begin(), text.end(), Data);
          return text.size();
        }
      }
    } catch (const Exception&) {
    }
  }
  return LLVMFuzzerMutate(Data, Size, MaxSize);
}

}  // namespace kxfuzz
