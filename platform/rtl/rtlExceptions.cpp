// The general error type and message helpers.
#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <cstring>

namespace kx {

Exception::Exception(std::string Message, int32_t ErrorCode)
    : FMessage(std::move(Message)), FErrorCode(ErrorCode) {}

namespace {
std::string ReplaceFirstDirective(const std::string& Pattern, const std::string& Value) {
  for (size_t i = 0; i + 1 < Pattern.size(); ++i) {
    if (Pattern[i] == '%' && (Pattern[i + 1] == 's' || Pattern[i + 1] == 'd')) {
      return Pattern.substr(0, i) + Value + Pattern.substr(i + 2);
    }
  }
  return Pattern;
}
}  // namespace

std::string FormatMessage(const std::string& Pattern, const std::string& A) {
  return ReplaceFirstDirective(Pattern, A);
}

std::string FormatMessage(const std::string& Pattern, const std::string& A, const std::string& B) {
  // Substitute B into the remainder only, so that a "%s" inside A is left alone.
  for (size_t i = 0; i + 1 < Pattern.size(); ++i) {
    if (Pattern[i] == '%' && (Pattern[i + 1] == 's' || Pattern[i + 1] == 'd')) {
      return Pattern.substr(0, i) + A + ReplaceFirstDirective(Pattern.substr(i + 2), B);
    }
  }
  return Pattern;
}

std::string FormatMessage(const std::string& Pattern, int64_t A) {
  return ReplaceFirstDirective(Pattern, std::to_string(A));
}

std::string SysErrorMessage(int ErrorCode) {
  char buffer[256];
  // GNU strerror_r returns the text, which may or may not live in the buffer.
  const char* text = strerror_r(ErrorCode, buffer, sizeof buffer);
  return text ? std::string(text) : std::string();
}

}  // namespace kx
