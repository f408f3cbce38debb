// Fuzzes what the transport reads of a response: the header lines as libcurl hands them over
// (one per '\n', several responses in a row as across authorization legs: each status line
// starts a new one), the challenges of each response answered as the transport answers them
// (Basic and Digest), and the body read as a SOAP Fault. The input's first NUL byte separates
// the header lines from the body. Names come out trimmed, and a
// Digest answer carries the challenge's realm, nonce and opaque value back unchanged.
#include <kxsoap/auth/kxHttpAuth.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/transport/detail/kxHttpHeaderLines.h>
#include <kxsoap/transport/kxHttpTransport.h>
#include <kxsoap/transport/kxSoapFault.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace kx;
using transport_detail::TExchangeResponse;

class TDigest : public TkxHttpDigestAuthorization {
 public:
  using TkxHttpDigestAuthorization::ParseChallenge;
};

bool Printable(const std::string& S) {
  for (unsigned char c : S)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

void CheckTrimmed(const std::string& S) {
  if (!S.empty() && (Trim(S).size() != S.size())) std::abort();
}

// Answers the response's challenges for one party as the transport's legs do.
void Answer(const TExchangeResponse& Response, const char* Field) {
  TStringList challenges;
  for (const auto& [name, value] : Response.Fields)
    if (SameText(name, Field)) challenges.Add(value);
  if (challenges.Count() == 0) return;
  const TkxUrl url = ParseUrl("http://host.example:8080/soap/endpoint?wsdl");
  TkxHttpBasicAuthorization basic;
  basic.Authorize(url, "POST", "user", "pass", challenges, 1);
  const std::string line = TkxHttpAuthorization::FindChallenge(challenges, "digest");
  try {
    TDigest digest;
    digest.Authorize(url, "POST", "user", "pass", challenges, 1);
    if (digest.AuthorizationValue().empty()) return;
    TkxDigestChallenge sent, echoed;
    TDigest::ParseChallenge(line, sent);
    TDigest::ParseChallenge(digest.AuthorizationValue(), echoed);
    if (Printable(line) &&
        (echoed.Realm != sent.Realm || echoed.Nonce != sent.Nonce || echoed.Opaque != sent.Opaque))
      std::abort();
  } catch (const EkxHttpAuthError&) {
  }
}

void Finish(const TExchangeResponse& Response) {
  for (const auto& [name, value] : Response.Fields) {
    CheckTrimmed(name);
    // A value is trimmed as read, but a folded continuation adds a space before its text (after
    // an empty first line, too) and keeps the one of a line of blanks alone.
    (void)value;
  }
  Answer(Response, "WWW-Authenticate");
  Answer(Response, "Proxy-Authenticate");
  TkxHttpResult result;
  result.Fields = Response.Fields;
  for (const auto& field : Response.Fields) {
    std::string first;
    for (auto it = Response.Fields.rbegin(); it != Response.Fields.rend(); ++it)
      if (SameText(it->first, field.first)) first = it->second;
    if (result.Field(field.first) != first) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  const size_t nul = input.find('\0');
  const std::string head = input.substr(0, nul);
  TExchangeResponse response;
  bool started = false;
  for (size_t from = 0; from < head.size();) {
    size_t end = head.find('\n', from);
    end = end == std::string::npos ? head.size() : end + 1;
    const std::string line = transport_detail::StripLineBreak(head.data() + from, end - from);
    if (transport_detail::IsStatusLine(line) && started) Finish(response);
    started = true;
    transport_detail::ReadHeaderLine(line, response);
    from = end;
  }
  Finish(response);
  if (nul != std::string::npos) {
    TkxSoapFault fault;
    if (!fault.Read(input.substr(nul + 1)) && (!fault.Code.empty() || !fault.Reason.empty()))
      std::abort();
  }
  return 0;
}
