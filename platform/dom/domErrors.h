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

// Message texts of EDOMError.
namespace dommsg {
inline constexpr const char* EmptyHandle = "The DOM node handle is empty";
inline constexpr const char* WrongDocument = "The node belongs to another document";
inline constexpr const char* CannotInsert = "This node type cannot be inserted here";
inline constexpr const char* NoChildren = "This node type cannot have children";
inline constexpr const char* InsertIntoSelf = "A node cannot be inserted into itself or its descendants";
inline constexpr const char* NotAChild = "The node is not a child of this node";
inline constexpr const char* OneDocumentElement = "Only one top level element is allowed in an XML document";
inline constexpr const char* TextAtTopLevel = "Text cannot be inserted at the top level of an XML document";
inline constexpr const char* NoValue = "This operation cannot be performed on a node of this type";
inline constexpr const char* InvalidName = "'%s' is not a valid XML name";
inline constexpr const char* InvalidUtf8 = "The text is not valid UTF-8";
inline constexpr const char* AttributeInUse = "The attribute is in use by another element";
inline constexpr const char* NotAnAttribute = "The node is not an attribute of this element";
inline constexpr const char* NamespaceConflict = "The prefix '%s' is already bound to another namespace on this element";
inline constexpr const char* XmlPrefix = "The prefix 'xml' cannot be bound to another namespace";
inline constexpr const char* UnknownProperty = "The property '%s' is not supported";
inline constexpr const char* BadPropertyValue = "The value '%s' is not valid for this property";
inline constexpr const char* DtdNotSupported = "DTD processing is not supported";
inline constexpr const char* BadNodeType = "The node type is not supported by this operation";
}  // namespace dommsg

// errorCode values of a failed parse. Everything the XML parser itself finds is reported
// with its own error number (libxml2's xmlParserErrors, all positive); the refusals below
// are this DOM's own and lie outside that range.
namespace domparse {
inline constexpr int32_t DtdProhibited = 100001;  // a document type declaration was found
inline constexpr int32_t TooDeep = 100002;        // elements nested deeper than MaxElementDepth
inline constexpr int32_t TooLarge = 100003;       // text longer than MaxXMLSize (or 2 GB)
inline constexpr int32_t TooManyAttributes = 100004;  // an element with more than MaxElementAttributes
}  // namespace domparse

}  // namespace kx
