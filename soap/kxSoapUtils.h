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

// Raised by the SOAP message and the XML security code: a fixed message of kxsoapmsg with its
// negative code, or, for a document that is not well-formed, the parser's reason and number.
KX_DECLARE_ERROR(EkxSoapMessageError, Exception)

// The fixed messages and codes of EkxSoapMessageError.
namespace kxsoapmsg {
inline constexpr const char* CertificateRequired =
    "A certificate is required to complete the operation";
inline constexpr int32_t CertificateRequiredCode = -1;
inline constexpr const char* DataNotFound = "Can not find the specified SOAP data";
inline constexpr int32_t DataNotFoundCode = -10;
inline constexpr const char* FormatError = "SOAP message format error";
inline constexpr int32_t FormatErrorCode = -11;
inline constexpr const char* XmlDataNotSpecified =
    "The xml data is not specified in the SOAP request object";
inline constexpr int32_t XmlDataNotSpecifiedCode = -13;
inline constexpr const char* ReferencesNotDefined =
    "The SOAP References are not defined for the SOAP request object";
inline constexpr int32_t ReferencesNotDefinedCode = -14;
inline constexpr const char* DigestsDiffer = "Digest values differ";
inline constexpr int32_t DigestsDifferCode = -15;
inline constexpr const char* HashSizeError = "Hash size error";
inline constexpr int32_t HashSizeErrorCode = -19;
inline constexpr const char* SignaturesNotDefined =
    "The SOAP Signatures are not defined for the SOAP request object";
inline constexpr int32_t SignaturesNotDefinedCode = -20;
inline constexpr const char* SignatureIdNotDefined = "The SOAP Signature ID is not defined";
inline constexpr int32_t SignatureIdNotDefinedCode = -21;
inline constexpr const char* DecryptFailed = "SOAP decrypt failed";
inline constexpr int32_t DecryptFailedCode = -41;
inline constexpr const char* EncryptFailed = "SOAP encrypt failed";
inline constexpr int32_t EncryptFailedCode = -42;
inline constexpr const char* EncryptionMethodNotSupported =
    "The encryption method is not supported";
inline constexpr int32_t EncryptionMethodNotSupportedCode = -43;
inline constexpr const char* MultipleKeysNotSupported =
    "Multiple encryption keys are not supported";
inline constexpr int32_t MultipleKeysNotSupportedCode = -44;
inline constexpr const char* DataEmpty = "The specified SOAP data is empty";
inline constexpr int32_t DataEmptyCode = -45;
inline constexpr const char* InvalidBlockSize = "The encryption block size is invalid";
inline constexpr int32_t InvalidBlockSizeCode = -46;
inline constexpr const char* InvalidKeySize = "The encryption key size is invalid";
inline constexpr int32_t InvalidKeySizeCode = -47;
inline constexpr const char* SignatureMethodNotSupported = "The signature method is not supported";
inline constexpr int32_t SignatureMethodNotSupportedCode = -48;
inline constexpr const char* TransformNotSupported =
    "The SOAP transform algorithm is not supported";
inline constexpr int32_t TransformNotSupportedCode = -49;
inline constexpr const char* CertificateNotAllowed =
    "The assigning/getting the certificate is not allowed for this encrypted key type";
inline constexpr int32_t CertificateNotAllowedCode = -50;
inline constexpr const char* InvalidSoapVersion = "The SOAP version is invalid";
inline constexpr int32_t InvalidSoapVersionCode = -51;
inline constexpr const char* KeyClassNotRegistered = "The key class type is not registered";
inline constexpr int32_t KeyClassNotRegisteredCode = -52;
inline constexpr const char* InvalidTimestamp = "The SOAP timestamp is invalid";
inline constexpr int32_t InvalidTimestampCode = -53;
// A receiver's own refusals, outside the range above.
inline constexpr const char* TooManySignatures =
    "The Security header holds more signatures than allowed";
inline constexpr int32_t TooManySignaturesCode = -101;
inline constexpr const char* DuplicateReference = "A signature references the same data twice";
inline constexpr int32_t DuplicateReferenceCode = -102;
inline constexpr const char* DuplicateSignatureValue = "A signature value occurs more than once";
inline constexpr int32_t DuplicateSignatureValueCode = -103;
inline constexpr const char* TimestampRequired = "The message has no timestamp";
inline constexpr int32_t TimestampRequiredCode = -104;
inline constexpr const char* TimestampNotSigned = "The timestamp is not signed";
inline constexpr int32_t TimestampNotSignedCode = -105;
inline constexpr const char* UsernameTokenExpired = "The username token is too old or created in the future";
inline constexpr int32_t UsernameTokenExpiredCode = -106;
inline constexpr const char* UsernameTokenReplayed = "The username token has been used before";
inline constexpr int32_t UsernameTokenReplayedCode = -107;
}  // namespace kxsoapmsg

// Raises EkxSoapMessageError with a message and code of kxsoapmsg.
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
