// The fixed errors of the request documents: the header field list, the item list and the
// multipart body reader.
#pragma once

#include <kxsoap/platform/rtl/rtlExceptions.h>

namespace kx {

#define KX_REQUEST_ERRORS(X)                                                                 \
  X(EInvalidOperation, NoHeaderLines, 0, "No header lines are attached to the field list")   \
  X(EInvalidOperation, ItemOfAnotherList, 0, "The item belongs to another item list")        \
  X(EReadError, MultipartUnterminated, 0, "Multipart body ends before its closing boundary") \
  X(EInvalidOperation, NoBodyPartItem, 0, "No item was created for a body part")             \
  X(EReadError, MultipartWithoutBoundary, 0, "Multipart body without a boundary")

namespace request_err {
KX_REQUEST_ERRORS(KX_ERROR_DEF)
}  // namespace request_err

}  // namespace kx
