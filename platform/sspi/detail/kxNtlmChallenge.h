// A check of the server's NTLM CHALLENGE message before the GSSAPI mechanism reads it.
#pragma once

#include <cstddef>

namespace kx::sspi {

// Whether Token holds an NTLM CHALLENGE message (on its own, or inside a Negotiate token) whose
// target name is empty while the Unicode flag is set: gss-ntlmssp 1.2 writes through a null
// pointer decoding it, so such a token is refused before the mechanism sees it.
bool HasEmptyUnicodeNtlmTarget(const void* Token, size_t Size);

}  // namespace kx::sspi
