// The envelope's default-reference Ids from the event stream: a large Body is neither parsed to
// its end nor held as a tree.
#include <kxsoap/soap/kxSoapEnvelopeIds.h>

#include <kxsoap/platform/dom/domStream.h>
#include <kxsoap/soap/kxSoapUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <string_view>

namespace kx {

namespace {

class TEnvelopeIdScan : public TXmlStreamHandler {
 public:
  struct TDone {};

  explicit TEnvelopeIdScan(const TkxXmlSecurityConfig& Config) : FIdName(Config.IdName()) {}

  TkxSoapEnvelopeIds Ids;

  void StartElement(const TXmlStreamElement& Element) override {
    ++FDepth;
    if (FDepth == 2 && !FBodySeen && Element.LocalName == "Body") {
      FBodySeen = true;
      ReadBodyIds(Element);
      if (FHeaderDone) throw TDone();
    } else if (FDepth == 2 && !FHeaderSeen && Element.LocalName == "Header") {
      FHeaderSeen = true;
      FInHeader = true;
    } else if (FInHeader && FDepth == 3) {
      if (Element.NamespaceURI == kxns::Addressing)
        Ids.AddressingHeaders.emplace_back(Element.LocalName);
      if (!FSecuritySeen && Element.LocalName == "Security") {
        FSecuritySeen = true;
        FInSecurity = true;
      }
    } else if (FInSecurity && FDepth == 4 && Element.LocalName == "Timestamp" &&
               Element.NamespaceURI == kxns::WsseUtility) {
      Ids.HasTimestamp = true;
    }
  }

  void EndElement() override {
    if (FDepth == 3) FInSecurity = false;
    if (FDepth == 2 && FInHeader) {
      FInHeader = false;
      FHeaderDone = true;
      if (FBodySeen) throw TDone();
    }
    --FDepth;
  }

  void Characters(std::string_view) override {}
  void Comment(std::string_view) override {}
  void ProcessingInstruction(std::string_view, std::string_view) override {}

 private:
  void ReadBodyIds(const TXmlStreamElement& Body) {
    if (FIdName.empty()) return;
    for (const TXmlStreamAttribute& a : *Body.Attributes) {
      if (Ids.BodyUtilityId.empty() && a.LocalName == FIdName &&
          a.NamespaceURI == kxns::WsseUtility)
        Ids.BodyUtilityId = a.Value;
      std::string qualified(a.Prefix);
      if (!qualified.empty()) qualified += ':';
      qualified += a.LocalName;
      if (Ids.BodyPlainId.empty() && qualified == FIdName) Ids.BodyPlainId = a.Value;
    }
  }

  std::string FIdName;
  int FDepth = 0;
  bool FBodySeen = false;
  bool FHeaderSeen = false;
  bool FHeaderDone = false;
  bool FInHeader = false;
  bool FSecuritySeen = false;
  bool FInSecurity = false;
};

}  // namespace

TkxSoapEnvelopeIds ReadSoapEnvelopeIds(const std::string& Text,
                                       const TkxXmlSecurityConfig& Config) {
  TEnvelopeIdScan scan(Config);
  try {
    if (!ParseXmlStream(Text, scan)) return TkxSoapEnvelopeIds();
  } catch (const TEnvelopeIdScan::TDone&) {
  }
  return std::move(scan.Ids);
}

}  // namespace kx
