// The error type of every crypto operation, the rule for its message texts, and the byte buffer
// in which crypto operations take input and hand back results.
#pragma once

#include <kxsoap/text/kxUtils.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <cstdint>
#include <string>

namespace kx {

// Raised when a crypto operation fails. ErrorCode is the provider's last-error value at the
// failing call (codes with the high bit set are negative) or a code chosen by the raiser.
KX_DECLARE_ERROR(EkxCryptError, Exception)

namespace kxcryptmsg {
inline constexpr const char* InvalidArgument = "Invalid argument";
inline constexpr int32_t InvalidArgumentCode = -7;
}  // namespace kxcryptmsg

// Hash values, signatures, cipher text, keys and certificate blobs.
class TkxCryptData : public TkxBinaryData {
 public:
  using TkxBinaryData::TkxBinaryData;
};

// The message of a crypto error from the provider's raw text for Code: trailing control
// characters, blanks and full stops are removed; when nothing is left, "<FunctionName> error -
// <Code>" (signed decimal).
std::string FormatCryptErrorText(const std::string& RawText, int32_t Code,
                                 const std::string& FunctionName);

// Raises EkxCryptError with Message and Code.
[[noreturn]] void RaiseCryptError(const std::string& Message, int32_t Code);

}  // namespace kx
