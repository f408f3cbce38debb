// The error type of every crypto operation, the rule for its message texts, and the byte buffer
// in which crypto operations take input and hand back results.
#pragma once

#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/text/kxUtils.h>

#include <cstdint>
#include <string>

namespace kx {

// Raised when a crypto operation fails. ErrorCode is the provider's last-error value at the
// failing call (codes with the high bit set are negative) or a code chosen by the raiser.
KX_DECLARE_ERROR(EkxCryptError, Exception)

// The fixed errors of the crypto layer.
#define KX_CRYPT_ERRORS(X)                                                                         \
  X(EkxCryptError, InvalidArgument, -7, "Invalid argument")                                        \
  X(EInvalidOperation, BorrowingListCannotTake, 0,                                                 \
    "A borrowing certificate list cannot take a certificate")                                      \
  X(EInvalidOperation, OwningListTakesOwnership, 0,                                                \
    "An owning certificate list takes certificates only with their ownership")                     \
  X(EInvalidOperation, ChainNeedsOwningList, 0,                                                    \
    "A certificate chain needs an owning certificate list")                                        \
  X(EConvertError, NegativeBigInt, 0, "'%s' is negative: big integers are unsigned")               \
  X(EConvertError, InvalidRadix, 0, "Invalid radix %d")                                            \
  /* The trust policy's settings. */                                                               \
  X(EkxCryptError, TrustFileUnreadable, -120, "Cannot read the trust anchor file %s: %s")          \
  X(EkxCryptError, TrustFileHoldsNoCertificate, -121,                                              \
    "The trust anchor file %s holds no certificate")                                               \
  X(EkxCryptError, InvalidSubjectPattern, -122, "Invalid subject pattern '%s': %s")                \
  /* Keys and certificates from PEM and DER files. */                                              \
  X(EkxCryptError, DamagedPem, -123, "Damaged PEM data: %s")                                       \
  X(EkxCryptError, NotACertificate, -124, "The data is %s, not a certificate")                     \
  X(EkxCryptError, NotAPrivateKey, -125, "The data is %s, not a private key")                      \
  X(EkxCryptError, KeyPasswordNeeded, -126,                                                        \
    "The private key is encrypted: its password is needed")                                        \
  X(EkxCryptError, WrongKeyPassword, -127, "The password of the private key is wrong")             \
  X(EkxCryptError, KeyCertificateMismatch, -128, "The private key does not match the certificate") \
  X(EkxCryptError, DamagedPrivateKey, -129, "The private key data is damaged or of an unknown form")

namespace crypt_err {
KX_CRYPT_ERRORS(KX_ERROR_DEF)
}  // namespace crypt_err

// The crypto layer's texts and codes by name.
namespace kxcryptmsg {
KX_CRYPT_ERRORS(KX_ERROR_TEXT_CODE)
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

// Raises EkxCryptError with Message and Code given as they are (the provider's text and last
// error); the fixed errors are raised by name with Raise.
[[noreturn]] void RaiseCryptError(const std::string& Message, int32_t Code);

}  // namespace kx
