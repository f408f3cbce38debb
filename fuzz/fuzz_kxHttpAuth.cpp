// Fuzzes the HTTP authorization values' readers: the input's first line as a URL (its parts
// hold none of the separators that end them) and every further line as a challenge answered by
// Basic and Digest. A Digest challenge is read without raising anything but the unterminated
// quoted string, and the answer, read again, carries the challenge's realm, nonce and opaque
// value back unchanged.
#include <kxsoap/auth/kxHttpAuth.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace kx;

class TDigest : public TkxHttpDigestAuthorization {
 public:
  using TkxHttpDigestAuthorization::ParseChallenge;
};

void CheckUrl(const std::string& Text) {
  const TkxUrl url = ParseUrl(Text);
  if (url.Host.find_first_of("/?#@") != std::string::npos && url.Host != "*") std::abort();
  if (url.Path.find_first_of("?#") != std::string::npos) std::abort();
  if (url.Query.find('#') != std::string::npos || url.Port.find(':') != std::string::npos)
    std::abort();
  (void)TkxHttpDigestAuthorization::RequestUri(url);
}

bool Printable(const std::string& S) {
  for (unsigned char c : S)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 16 * 1024) return 0;
  const std::string input(reinterpret_cast<const char*>(Data), Size);
  const size_t newline = input.find('\n');
  const std::string urlText = input.substr(0, newline);
  CheckUrl(urlText);
  const TkxUrl url = ParseUrl(urlText);
  TStringList challenges;
  for (size_t from = newline; from != std::string::npos && from < input.size();) {
    const size_t end = input.find('\n', from + 1);
    challenges.Add(input.substr(from + 1, end == std::string::npos ? end : end - from - 1));
    from = end;
  }
  TkxHttpBasicAuthorization basic;
  basic.Authorize(url, "POST", "DOMAIN\\user", "p\xc3\xa4ss", challenges, 0);
  for (int i = 0; i < challenges.Count(); ++i) {
    const std::string& line = challenges[i];
    try {
      TkxDigestChallenge sent;
      TDigest::ParseChallenge(line, sent);
      TkxDigestChallenge computed = sent;
      (void)TkxHttpDigestAuthorization::ComputeResponse(computed, "user", "pass");
      TStringList one;
      one.Add(line);
      TDigest digest;
      digest.Authorize(url, "GET", "user", "pass", one, 0);
      if (digest.AuthorizationValue().empty() || !Printable(line)) continue;
      TkxDigestChallenge echoed;
      TDigest::ParseChallenge(digest.AuthorizationValue(), echoed);
      if (echoed.Realm != sent.Realm || echoed.Nonce != sent.Nonce || echoed.Opaque != sent.Opaque)
        std::abort();
    } catch (const EkxHttpAuthError&) {
    }
  }
  return 0;
}
