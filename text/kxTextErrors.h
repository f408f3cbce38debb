// The fixed errors of the text layer: the content encoder's own error type with its codes, and
// the list, conversion and string-helper errors raised as the runtime base's types.
#pragma once

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <cstdint>

namespace kx {

// Raised for an unsupported method (code -1) and for an invalid Base64 character (code -2).
KX_DECLARE_ERROR(EkxEncoderError, Exception)

#define KX_ENCODER_ERRORS(X)                                       \
  X(EkxEncoderError, UnsupportedFormat, -1, "Unsupported format.") \
  X(EkxEncoderError, WrongSymbols, -2, "Wrong symbols in source stream.")

#define KX_TEXT_ERRORS(X)                                                    \
  X(EListError, ListCapacityError, 0, "List capacity out of bounds (%d)")    \
  X(EConvertError, CodePageNotSupported, 0, "Code page %d is not supported") \
  X(EInvalidOperation, NoStringList, 0, "TkxStringsUtils has no string list")

namespace text_err {
KX_ENCODER_ERRORS(KX_ERROR_DEF)
KX_TEXT_ERRORS(KX_ERROR_DEF)
}  // namespace text_err

// The encoder's texts and codes by name.
namespace kxencmsg {
KX_ENCODER_ERRORS(KX_ERROR_TEXT_CODE)
}  // namespace kxencmsg

}  // namespace kx
