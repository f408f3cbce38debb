// Fuzzes the SOAP message's reading of a received request: the input's first line is the
// request header (fields separated by '|', e.g. "Content-Type: multipart/related;
// boundary=b1; start=\"<root>\"|SOAPAction: x"), the rest the body, single-part or
// multipart/related with XML and attachment parts. What was received is composed again, and
// its envelope part's version and text are read.
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 128 * 1024) return 0;
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  const size_t newline = input.find('\n');
  std::string header = newline == std::string::npos ? input : input.substr(0, newline);
  for (char& c : header) {
    if (c == '|') c = '\n';
  }
  kx::TStringList lines;
  lines.SetText(header);
  kx::TStringStream body(newline == std::string::npos ? std::string() : input.substr(newline + 1));

  kx::TkxSoapMessage message;
  // Parts of one Content-ID share a stream, reported once per part with all it holds so far.
  std::map<const kx::TStream*, int64_t> received;
  message.OnSaveAttachment = [](kx::TkxSoapMessage&, kx::TkxAttachmentItem&, const std::string&,
                                std::unique_ptr<kx::TStream>& AData) {
    AData = std::make_unique<kx::TMemoryStream>();
  };
  message.OnAttachmentSaved = [&received](kx::TkxSoapMessage&, kx::TkxAttachmentItem&,
                                          const std::string&, kx::TStream& AData) {
    if (AData.Position() != 0) std::abort();  // handed over rewound
    received[&AData] = AData.Size();
  };
  try {
    message.ParseRequest(lines, body);
  } catch (const kx::Exception&) {
    // A malformed body ends in the design's errors; what was read so far is composed below.
  }
  int64_t total = 0;
  for (const auto& [stream, size] : received) total += size;
  if (total > static_cast<int64_t>(Size)) std::abort();
  try {
    if (kx::TkxXmlItem* part = message.FirstXmlPart()) {
      (void)message.IsSoap12Envelope(part->XmlText());
      (void)message.SoapVersion();
    }
    message.RequestSource();
    if (message.CalculateBodySize() < 0) std::abort();
    kx::TStringList composed;
    message.ComposeRequest(composed);
  } catch (const kx::EFOpenError&) {
    // A received file item names a file that is not here.
  }
  return 0;
}
