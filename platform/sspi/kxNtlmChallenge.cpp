// A check of the server's NTLM CHALLENGE message before the GSSAPI mechanism reads it.
#include <kxsoap/platform/sspi/detail/kxNtlmChallenge.h>

#include <cstdint>
#include <cstring>

namespace kx::sspi {

namespace {

constexpr unsigned char Signature[] = {'N', 'T', 'L', 'M', 'S', 'S', 'P', 0};
constexpr uint32_t ChallengeMessage = 2;
constexpr uint32_t NegotiateUnicode = 0x00000001;

uint32_t Le16(const unsigned char* P) { return P[0] | (static_cast<uint32_t>(P[1]) << 8); }
uint32_t Le32(const unsigned char* P) { return Le16(P) | (Le16(P + 2) << 16); }

}  // namespace

bool HasEmptyUnicodeNtlmTarget(const void* Token, size_t Size) {
  const auto* bytes = static_cast<const unsigned char*>(Token);
  // The message fields read here: type at 8, the target name's length at 12, the flags at 20.
  constexpr size_t Needed = 24;
  for (size_t i = 0; Size >= Needed && i <= Size - Needed; ++i) {
    if (std::memcmp(bytes + i, Signature, sizeof Signature) != 0) continue;
    const unsigned char* m = bytes + i;
    if (Le32(m + 8) == ChallengeMessage && Le16(m + 12) == 0 && (Le32(m + 20) & NegotiateUnicode))
      return true;
  }
  return false;
}

}  // namespace kx::sspi
