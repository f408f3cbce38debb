// What the SOAP message and the XML security objects share: the SOAP error type with its fixed
// messages and codes, qualified names and namespace declarations from a configured prefix, and
// the date-time text of WS-Security timestamps and username tokens.
#pragma once

#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <cstdint>
#include <optional>
#include <string>

namespace kx {

// Raised by the SOAP message and the XML security code: one of the fixed errors below with its
// negative code, or, for a document that is not well-formed, the parser's reason and number.
KX_DECLARE_ERROR(EkxSoapMessageError, Exception)

// The fixed errors of the SOAP message and the XML security objects.
#define KX_SOAP_ERRORS(X)                                                                          \
  X(EkxSoapMessageError, CertificateRequired, -1,                                                  \
    "A certificate is required to complete the operation")                                         \
  X(EkxSoapMessageError, DataNotFound, -10, "Can not find the specified SOAP data")                \
  X(EkxSoapMessageError, FormatError, -11, "SOAP message format error")                            \
  X(EkxSoapMessageError, XmlDataNotSpecified, -13,                                                 \
    "The xml data is not specified in the SOAP request object")                                    \
  X(EkxSoapMessageError, ReferencesNotDefined, -14,                                                \
    "The SOAP References are not defined for the SOAP request object")                             \
  X(EkxSoapMessageError, DigestsDiffer, -15, "Digest values differ")                               \
  X(EkxSoapMessageError, HashSizeError, -19, "Hash size error")                                    \
  X(EkxSoapMessageError, SignaturesNotDefined, -20,                                                \
    "The SOAP Signatures are not defined for the SOAP request object")                             \
  X(EkxSoapMessageError, SignatureIdNotDefined, -21, "The SOAP Signature ID is not defined")       \
  X(EkxSoapMessageError, DecryptFailed, -41, "SOAP decrypt failed")                                \
  X(EkxSoapMessageError, EncryptFailed, -42, "SOAP encrypt failed")                                \
  X(EkxSoapMessageError, EncryptionMethodNotSupported, -43,                                        \
    "The encryption method is not supported")                                                      \
  X(EkxSoapMessageError, MultipleKeysNotSupported, -44,                                            \
    "Multiple encryption keys are not supported")                                                  \
  X(EkxSoapMessageError, DataEmpty, -45, "The specified SOAP data is empty")                       \
  X(EkxSoapMessageError, InvalidBlockSize, -46, "The encryption block size is invalid")            \
  X(EkxSoapMessageError, InvalidKeySize, -47, "The encryption key size is invalid")                \
  X(EkxSoapMessageError, SignatureMethodNotSupported, -48,                                         \
    "The signature method is not supported")                                                       \
  X(EkxSoapMessageError, TransformNotSupported, -49,                                               \
    "The SOAP transform algorithm is not supported")                                               \
  X(EkxSoapMessageError, CertificateNotAllowed, -50,                                               \
    "The assigning/getting the certificate is not allowed for this encrypted key type")            \
  X(EkxSoapMessageError, InvalidSoapVersion, -51, "The SOAP version is invalid")                   \
  X(EkxSoapMessageError, KeyClassNotRegistered, -52, "The key class type is not registered")       \
  X(EkxSoapMessageError, InvalidTimestamp, -53, "The SOAP timestamp is invalid")                   \
  /* A receiver's own refusals, outside the range above. */                                        \
  X(EkxSoapMessageError, TooManySignatures, -101,                                                  \
    "The Security header holds more signatures than allowed")                                      \
  X(EkxSoapMessageError, DuplicateReference, -102, "A signature references the same data twice")   \
  X(EkxSoapMessageError, DuplicateSignatureValue, -103, "A signature value occurs more than once") \
  X(EkxSoapMessageError, TimestampRequired, -104, "The message has no timestamp")                  \
  X(EkxSoapMessageError, TimestampNotSigned, -105, "The timestamp is not signed")                  \
  X(EkxSoapMessageError, UsernameTokenExpired, -106,                                               \
    "The username token is too old or created in the future")                                      \
  X(EkxSoapMessageError, UsernameTokenReplayed, -107, "The username token has been used before")   \
  X(EkxSoapMessageError, SignerNotTrusted, -110, "The signer is not trusted: %s")                  \
  X(EkxSoapMessageError, AlgorithmNotAllowed, -111, "The algorithm %s is not allowed")             \
  X(EkxSoapMessageError, KeyTooSmall, -112, "The recipient's key is smaller than allowed: %s")

namespace soap_err {
KX_SOAP_ERRORS(KX_ERROR_DEF)
}  // namespace soap_err

// The texts and codes of the SOAP errors by name.
namespace kxsoapmsg {
KX_SOAP_ERRORS(KX_ERROR_TEXT_CODE)
}  // namespace kxsoapmsg

// Raises EkxSoapMessageError with Message and Code as given; the fixed errors above are raised
// by name with Raise.
[[noreturn]] void RaiseSoapError(const char* Message, int32_t Code);

// "prefix:name", or the name alone when the prefix is empty.
std::string QualifiedName(const std::string& Prefix, const std::string& LocalName);
// "xmlns:prefix", or "xmlns" (the default-namespace declaration) when the prefix is empty.
std::string XmlnsAttributeName(const std::string& Prefix);

// Writes a local date-time as YYYY-MM-DDThh:mm:ss, always with "-" and ":" and without
// fractional seconds. With AsUtc the time is converted to UTC first and "Z" is appended.
// Raises EConvertError for a value outside the years 1 to 9999.
std::string FormatSoapDateTime(bool AsUtc, TDateTime Local);

// Reads YYYY-MM-DD, optionally followed by Thh:mm:ss (with optional fractional seconds), and
// an optional zone ("Z" or +hh:mm / -hh:mm, at most +-14:59); a date alone is midnight. A text
// with a zone is converted to local time. Empty when the text is not in that form or names no
// valid date or time.
std::optional<TDateTime> TryParseSoapDateTime(const std::string& Text);
// TryParseSoapDateTime, with the current local time for text that cannot be read.
TDateTime ParseSoapDateTime(const std::string& Text);

}  // namespace kx
