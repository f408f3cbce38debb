// Errors of the XML DOM: the exception type of failed DOM calls and the parser's own codes.
#pragma once

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <cstdint>

namespace kx {

// Raised by every DOM operation that cannot be carried out (empty handle, wrong node type,
// a node from another document, a name that is not a valid XML name, ...). ErrorCode holds a
// COM-style result code from domerr. A failed parse is not an error of this type: loadXML
// returns false and fills the document's parseError.
KX_DECLARE_ERROR(EDOMError, Exception)

// Result codes carried by EDOMError (the values COM uses for the same conditions).
namespace domerr {
inline constexpr int32_t Pointer = static_cast<int32_t>(0x80004003u);     // empty handle
inline constexpr int32_t Fail = static_cast<int32_t>(0x80004005u);        // not allowed here
inline constexpr int32_t InvalidArg = static_cast<int32_t>(0x80070057u);  // bad name or value
}  // namespace domerr

// The fixed errors of the DOM, each with its result code. A row that shares another's text
// with a different code names that row's text.
#define KX_DOM_ERRORS(X)                                                                           \
  X(EDOMError, EmptyHandle, domerr::Pointer, "The DOM node handle is empty")                       \
  X(EDOMError, WrongDocument, domerr::Fail, "The node belongs to another document")                \
  X(EDOMError, CannotInsert, domerr::Fail, "This node type cannot be inserted here")               \
  X(EDOMError, NotAnAttributeNode, domerr::InvalidArg, dom_err::CannotInsert.Text)                 \
  X(EDOMError, NoChildren, domerr::Fail, "This node type cannot have children")                    \
  X(EDOMError, InsertIntoSelf, domerr::Fail,                                                       \
    "A node cannot be inserted into itself or its descendants")                                    \
  X(EDOMError, NotAChild, domerr::InvalidArg, "The node is not a child of this node")              \
  X(EDOMError, OneDocumentElement, domerr::Fail,                                                   \
    "Only one top level element is allowed in an XML document")                                    \
  X(EDOMError, TextAtTopLevel, domerr::Fail,                                                       \
    "Text cannot be inserted at the top level of an XML document")                                 \
  X(EDOMError, NoValue, domerr::Fail, "This operation cannot be performed on a node of this type") \
  X(EDOMError, InvalidName, domerr::InvalidArg, "'%s' is not a valid XML name")                    \
  X(EDOMError, InvalidUtf8, domerr::InvalidArg, "The text is not valid UTF-8")                     \
  X(EDOMError, AttributeInUse, domerr::Fail, "The attribute is in use by another element")         \
  X(EDOMError, NotAnAttribute, domerr::InvalidArg, "The node is not an attribute of this element") \
  X(EDOMError, NamespaceConflict, domerr::Fail,                                                    \
    "The prefix '%s' is already bound to another namespace on this element")                       \
  X(EDOMError, XmlPrefix, domerr::InvalidArg,                                                      \
    "The prefix 'xml' cannot be bound to another namespace")                                       \
  X(EDOMError, UnknownProperty, domerr::InvalidArg, "The property '%s' is not supported")          \
  X(EDOMError, BadPropertyValue, domerr::InvalidArg,                                               \
    "The value '%s' is not valid for this property")                                               \
  X(EDOMError, DtdNotSupported, domerr::InvalidArg, "DTD processing is not supported")             \
  X(EDOMError, BadNodeType, domerr::InvalidArg,                                                    \
    "The node type is not supported by this operation")                                            \
  X(EDOMError, NodeTypeNotSupported, domerr::Fail, dom_err::BadNodeType.Text)                      \
  X(EDOMError, NotSerializable, domerr::Fail, "The node cannot be serialized")

namespace dom_err {
KX_DOM_ERRORS(KX_ERROR_DEF)
}  // namespace dom_err

// Message texts of EDOMError by name.
namespace dommsg {
KX_DOM_ERRORS(KX_ERROR_TEXT)
}  // namespace dommsg

// errorCode values of a failed parse. Everything the XML parser itself finds is reported
// with its own error number (libxml2's xmlParserErrors, all positive); the refusals below
// are this DOM's own and lie outside that range.
namespace domparse {
inline constexpr int32_t DtdProhibited = 100001;  // a document type declaration was found
inline constexpr int32_t TooDeep = 100002;        // elements nested deeper than MaxElementDepth
inline constexpr int32_t TooLarge = 100003;       // text longer than MaxXMLSize (or 2 GB)
inline constexpr int32_t TooManyAttributes =
    100004;  // an element with more than MaxElementAttributes
}  // namespace domparse

}  // namespace kx
