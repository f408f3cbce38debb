// The fixed errors of the HTML parser and its tag lists.
#pragma once

#include <kxsoap/platform/rtl/rtlExceptions.h>

namespace kx {

#define KX_HTML_ERRORS(X)                                                                     \
  X(EInvalidOperation, ParserScanning, 0, "The HTML parser is scanning a document")           \
  X(EInvalidOperation, DocumentTooLarge, 0, "The HTML document is too large (2 GiB or more)") \
  X(EInvalidOperation, OwningListTakesTags, 0, "An owning tag list takes its tags over")      \
  X(EInvalidOperation, ListDoesNotOwnTags, 0, "This tag list does not own its tags")          \
  X(EInvalidOperation, EmptyTagEntry, 0, "A tag list holds no empty entries")                 \
  X(EInvalidOperation, TagNotInList, 0, "The tag '%s' does not belong in this list")          \
  X(EInvalidOperation, EmptyAttribute, 0, "A tag holds no empty attributes")

namespace html_err {
KX_HTML_ERRORS(KX_ERROR_DEF)
}  // namespace html_err

}  // namespace kx
