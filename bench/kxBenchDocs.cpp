// Deterministic SOAP envelopes for the benchmarks.
#include "kxBenchDocs.h"

#include <cstdint>
#include <string>

namespace kx::bench {

namespace {

// A small fixed-seed generator (xorshift32): the same sequence on every platform.
class TRandom {
 public:
  uint32_t Next() {
    FState ^= FState << 13;
    FState ^= FState >> 17;
    FState ^= FState << 5;
    return FState;
  }
  uint32_t Below(uint32_t N) { return Next() % N; }
  template <class T, std::size_t N>
  const T& Pick(const T (&Items)[N]) {
    return Items[Below(static_cast<uint32_t>(N))];
  }

 private:
  uint32_t FState = 0x6adfa104u;
};

constexpr const char* kNames[] = {"Anna M\xC3\xBCller",
                                  "Jean-Fran\xC3\xA7ois Dupont",
                                  "Li Wei",
                                  "Olga Petrova",
                                  "Se\xC3\xA1n O'Brien",
                                  "Ay\xC5\x9F"
                                  "e Y\xC4\xB1lmaz"};
constexpr const char* kCities[] = {"Z\xC3\xBCrich", "Lyon", "Shenzhen", "Tallinn", "Cork", "Izmir"};
constexpr const char* kStreets[] = {"Bahnhofstrasse", "Rue de la R\xC3\xA9publique",
                                    "Shennan Avenue", "Narva mnt",
                                    "Patrick Street", "Kordon Boyu"};
constexpr const char* kProducts[] = {"Widget &amp; gadget, size &lt;M&gt;",
                                     "Cable \"Type-C\" 2 m",
                                     "Espresso cups (6 pcs)",
                                     "Notebook A5 \xE2\x80\x93 ruled",
                                     "Screws M4&#215;20",
                                     "Tea \xE7\xBB\xBF\xE8\x8C\xB6 100 g"};
constexpr const char* kStatus[] = {"open", "paid", "shipped", "held"};

std::string Number(uint32_t Value, int Width) {
  std::string digits = std::to_string(Value);
  return std::string(digits.size() < static_cast<std::size_t>(Width) ? Width - digits.size() : 0,
                     '0') +
         digits;
}

std::string Header(std::size_t TargetBytes, TRandom& Random) {
  std::string h =
      "  <soapenv:Header>\r\n"
      "    <wsse:Security "
      "xmlns:wsse=\"http://docs.oasis-open.org/wss/2004/01/"
      "oasis-200401-wss-wssecurity-secext-1.0.xsd\""
      " soapenv:mustUnderstand=\"1\">\r\n";
  if (TargetBytes >= 8 * 1024) {
    h += "      <wsse:BinarySecurityToken EncodingType=\"http://docs.oasis-open.org/wss/2004/01/"
         "oasis-200401-wss-soap-message-security-1.0#Base64Binary\" "
         "ValueType=\"http://docs.oasis-open.org/wss/"
         "2004/01/oasis-200401-wss-x509-token-profile-1.0#X509v3\" wsu:Id=\"X509-7F3A9C21\">";
    static const char kBase64[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    for (int line = 0; line < 16; ++line) {
      for (int i = 0; i < 76; ++i) h += kBase64[Random.Below(64)];
      h += "&#13;\n";
    }
    h += "</wsse:BinarySecurityToken>\r\n";
  }
  h += std::string("      <wsu:Timestamp wsu:Id=\"") + kTimestampId +
       "\"><wsu:Created>2024-03-01T10:15:00Z</wsu:Created>"
       "<wsu:Expires>2024-03-01T10:20:00Z</wsu:Expires></wsu:Timestamp>\r\n"
       "    </wsse:Security>\r\n"
       "    <wsa:Action "
       "xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">urn:example:orders:v2:Submit</"
       "wsa:Action>\r\n"
       "    <wsa:MessageID "
       "xmlns:wsa=\"http://www.w3.org/2005/08/addressing\">urn:uuid:6adfa104-9e6e-4c1d-8b2a-"
       "0123456789ab</wsa:MessageID>\r\n"
       "  </soapenv:Header>\r\n";
  return h;
}

std::string Order(uint32_t Index, TRandom& Random) {
  std::string o = "      <ord:Order ord:id=\"ORD-" + Number(Index, 7) + "\" status=\"" +
                  Random.Pick(kStatus) + "\" xsi:type=\"ord:OrderType\" created=\"2024-02-" +
                  Number(1 + Random.Below(28), 2) + "T" + Number(Random.Below(24), 2) + ":" +
                  Number(Random.Below(60), 2) + ":00Z\">\r\n";
  const uint32_t who = Random.Below(6);
  o += std::string("        <ord:Customer vip=\"") + (Random.Below(4) == 0 ? "true" : "false") +
       "\" addr:country=\"" + (who % 2 ? "FR" : "CH") + "\"><addr:Name>" + kNames[who] +
       "</addr:Name><addr:Street>" + kStreets[who] + " " + std::to_string(1 + Random.Below(200)) +
       "</addr:Street><addr:City>" + kCities[who] + "</addr:City></ord:Customer>\r\n";
  const uint32_t lines = 1 + Random.Below(4);
  for (uint32_t n = 1; n <= lines; ++n) {
    o += "        <Line n=\"" + std::to_string(n) + "\" sku=\"SKU-" +
         Number(Random.Below(100000), 5) + "\"><Description>" + Random.Pick(kProducts) +
         "</Description><Qty>" + std::to_string(1 + Random.Below(12)) +
         "</Qty><Price currency=\"EUR\">" + std::to_string(1 + Random.Below(500)) + "." +
         Number(Random.Below(100), 2) + "</Price></Line>\r\n";
  }
  if (Random.Below(3) == 0)
    o += "        <Gift xmlns=\"\" wrap=\"yes\"><Message>Happy birthday!&#13;\nSee you "
         "soon</Message></Gift>\r\n";
  o += "        <ord:Note>Deliver before noon&#13;\nRing twice &amp; wait</ord:Note>\r\n"
       "      </ord:Order>\r\n";
  return o;
}

}  // namespace

std::string SoapEnvelope(std::size_t TargetBytes) {
  TRandom random;
  std::string text =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
      "<soapenv:Envelope xmlns:soapenv=\"http://schemas.xmlsoap.org/soap/envelope/\""
      " xmlns:wsu=\"http://docs.oasis-open.org/wss/2004/01/"
      "oasis-200401-wss-wssecurity-utility-1.0.xsd\""
      " xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
      "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n";
  text += Header(TargetBytes, random);
  text += std::string("  <soapenv:Body wsu:Id=\"") + kBodyId +
          "\">\r\n"
          "    <ord:SubmitOrders xmlns:ord=\"urn:example:orders:v2\" "
          "xmlns:addr=\"urn:example:address:v1\""
          " xmlns=\"urn:example:lines:v1\" batch=\"B-2024-03\">\r\n";
  const std::string tail =
      "    </ord:SubmitOrders>\r\n"
      "  </soapenv:Body>\r\n"
      "</soapenv:Envelope>\r\n";
  text.reserve(TargetBytes + 2048);
  for (uint32_t i = 1; text.size() + tail.size() < TargetBytes; ++i) text += Order(i, random);
  return text + tail;
}

}  // namespace kx::bench
