// The received header lines of an HTTP exchange read into the response's status text and fields.
#pragma once

#include <kxsoap/transport/detail/kxCurlSession.h>

#include <string>

namespace kx::transport_detail {

// The line without its line break characters at the end.
std::string StripLineBreak(const char* Data, size_t Size);
// Whether Line (without its line break) is a status line, which starts a new response (an
// interim 100, a proxy's answer to CONNECT, the final response).
bool IsStatusLine(const std::string& Line);
// One received header line (without its line break) into Response: a status line empties the
// fields and sets the reason, a line starting with a space or tab continues the last field, a
// "name: value" line adds a field (both trimmed); an empty line and a line without a colon add
// nothing.
void ReadHeaderLine(const std::string& Line, TExchangeResponse& Response);

}  // namespace kx::transport_detail
