// The received header lines of an HTTP exchange read into the response's status text and fields.
#include <kxsoap/transport/detail/kxHttpHeaderLines.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>

namespace kx::transport_detail {

// Cuts the line end off raw header bytes and sorts each line into the response: a status line
// starts it afresh, later lines add a field or extend the last.
std::string StripLineBreak(const char* Data, size_t Size) {
  std::string line(Data, Size);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  return line;
}

bool IsStatusLine(const std::string& Line) { return Line.rfind("HTTP/", 0) == 0; }

void ReadHeaderLine(const std::string& Line, TExchangeResponse& Response) {
  TExchangeResponse& r = Response;
  if (IsStatusLine(Line)) {
    // Drops the fields of an earlier header block, such as that of a 100 Continue.
    r.Fields.clear();
    r.Reason.clear();
    const size_t sp = Line.find(' ');
    // "HTTP/1.1 404 Not Found" has its spaces at 8 and 12, giving "Not Found"; without a second
    // space Reason stays empty.
    const size_t sp2 = sp == std::string::npos ? sp : Line.find(' ', sp + 1);
    if (sp2 != std::string::npos) r.Reason = Line.substr(sp2 + 1);
    return;
  }
  if (Line.empty()) return;
  if ((Line[0] == ' ' || Line[0] == '\t') && !r.Fields.empty()) {
    r.Fields.back().second += " " + Trim(Line);  // a folded continuation line
    return;
  }
  const size_t colon = Line.find(':');
  if (colon == std::string::npos) return;
  // Splits at the first colon only, so a value may contain more; repeated names stay separate
  // entries.
  r.Fields.emplace_back(Trim(Line.substr(0, colon)), Trim(Line.substr(colon + 1)));
}

}  // namespace kx::transport_detail
