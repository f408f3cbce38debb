// The general error type of the library and the platform errors of the runtime base.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <utility>

namespace kx {

// Base of every error the library raises: a message text and a signed 32-bit code, and an
// optional context beside the message (see Context).
class Exception : public std::exception {
 public:
  explicit Exception(std::string Message, int32_t ErrorCode = 0);
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  int32_t ErrorCode() const noexcept { return FErrorCode; }
  // What the raiser knew beyond its fixed message, such as the Id that was not found or the
  // reference whose digest differs ("Id \"Body\""); empty when there is nothing to add. Message()
  // and ErrorCode() never change with it; a front end shows "Message: Context". A copy of the
  // error, and the error rethrown, keep it.
  const std::string& Context() const noexcept { return FContext; }
  void SetContext(std::string Context) { FContext = std::move(Context); }

 private:
  std::string FMessage;
  int32_t FErrorCode;
  std::string FContext;
};

#define KX_DECLARE_ERROR(Name, Base) \
  class Name : public Base {         \
   public:                           \
    using Base::Base;                \
  };

// Platform errors named by the design.
KX_DECLARE_ERROR(EConvertError, Exception)      // text that is not a number, bad dates
KX_DECLARE_ERROR(EListError, Exception)         // list index out of bounds, sorted-list misuse
KX_DECLARE_ERROR(EStreamError, Exception)       // base of stream failures
KX_DECLARE_ERROR(EFOpenError, EStreamError)     // a file that cannot be opened
KX_DECLARE_ERROR(EFCreateError, EStreamError)   // a file that cannot be created
KX_DECLARE_ERROR(EReadError, EStreamError)      // short read, invalid persisted value
KX_DECLARE_ERROR(EWriteError, EStreamError)     // short write
KX_DECLARE_ERROR(EInvalidOperation, Exception)  // an operation not allowed in the object's state
KX_DECLARE_ERROR(EZeroDivide, Exception)        // integer division by zero
KX_DECLARE_ERROR(EVariantError, Exception)      // invalid variant operation
KX_DECLARE_ERROR(EOutOfMemory, Exception)       // an allocation the object refuses to make
KX_DECLARE_ERROR(EOSError, Exception)           // an operating-system call failed; code = errno

// One fixed error of a layer: the exception type it is raised as, its code and its text. A
// text may hold "%s" or "%d" directives that Raise fills in from its arguments.
template <class E>
struct TkxErrorDef {
  using ErrorType = E;
  int32_t Code;
  const char* Text;
};

// Each layer lists its fixed errors once, as rows X(Type, Name, Code, Text) of a list macro, and
// expands the list with KX_ERROR_DEF into one TkxErrorDef per row, raised by name with Raise.
// KX_ERROR_TEXT and KX_ERROR_TEXT_CODE expand the same rows into plain text (Name) and code
// (NameCode) constants for callers that compare against them.
#define KX_ERROR_DEF(Type, Name, Number, Text) \
  inline constexpr ::kx::TkxErrorDef<Type> Name{Number, Text};
#define KX_ERROR_TEXT(Type, Name, Number, Text) inline constexpr const char* Name = Text;
#define KX_ERROR_TEXT_CODE(Type, Name, Number, Text) \
  inline constexpr const char* Name = Text;          \
  inline constexpr int32_t Name##Code = Number;
// KX_ERROR_ROW expands a list of one exception type into the initializers of an array of its
// TkxErrorDef, for a lookup by code.
#define KX_ERROR_ROW(Type, Name, Number, Text) {Number, Text},

// The fixed errors of the runtime base.
#define KX_RTL_ERRORS(X)                                                     \
  X(EListError, ListIndexError, 0, "List index out of bounds (%d)")          \
  X(EListError, SortedListError, 0, "Operation not allowed on sorted list")  \
  X(EListError, DuplicateString, 0, "String list does not allow duplicates") \
  X(EConvertError, InvalidInteger, 0, "'%s' is not a valid integer value")   \
  X(EReadError, InvalidPropertyValue, 0, "Invalid property value")           \
  X(EFOpenError, FOpenError, 0, "Cannot open file \"%s\". %s")               \
  X(EFCreateError, FCreateError, 0, "Cannot create file \"%s\". %s")         \
  X(EReadError, ReadError, 0, "Stream read error")                           \
  X(EWriteError, WriteError, 0, "Stream write error")                        \
  X(EConvertError, AssignError, 0, "Cannot assign a %s to a %s")             \
  X(EZeroDivide, DivByZero, 0, "Division by zero")                           \
  X(EVariantError, InvalidVarOp, 0, "Invalid variant operation")             \
  X(EConvertError, InvalidDate, 0, "Invalid argument to date encode")        \
  X(EConvertError, InvalidTime, 0, "Invalid argument to time encode")        \
  X(EOutOfMemory, OutOfMemory, 0, "Out of memory")                           \
  X(EWriteError, ListEndWithoutList, 0, "List end without a list")           \
  X(EWriteError, UnterminatedList, 0, "Unterminated list")                   \
  X(EReadError, PropertyNotFound, 0, "Property %s does not exist")           \
  X(EReadError, ComponentNotFound, 0, "Component %s does not exist")         \
  X(EReadError, ComponentClassMismatch, 0, "Component %s is not a %s")       \
  X(EReadError, TextAfterFinalEnd, 0, "Invalid stream format: text after the final 'end'")

namespace rtl_err {
KX_RTL_ERRORS(KX_ERROR_DEF)
}  // namespace rtl_err

// The texts of the runtime base's errors by name.
namespace rtlmsg {
KX_RTL_ERRORS(KX_ERROR_TEXT)
}  // namespace rtlmsg

// Replaces the first "%s" or "%d" of Pattern by each argument in turn (no other directives).
std::string FormatMessage(const std::string& Pattern, const std::string& A);
std::string FormatMessage(const std::string& Pattern, const std::string& A, const std::string& B);
std::string FormatMessage(const std::string& Pattern, int64_t A);

// The operating system's text for an error number (strerror).
std::string SysErrorMessage(int ErrorCode);

// Raises Def as its exception type with its code; Args, when given, fill the text's directives
// in turn (as FormatMessage does).
template <class E, class... A>
[[noreturn]] void Raise(const TkxErrorDef<E>& Def, const A&... Args) {
  if constexpr (sizeof...(A) == 0) {
    throw E(Def.Text, Def.Code);
  } else {
    throw E(FormatMessage(Def.Text, Args...), Def.Code);
  }
}

// As Raise, with a code known only when the error happens (an operating-system error number).
template <class E, class... A>
[[noreturn]] void RaiseWithCode(const TkxErrorDef<E>& Def, int32_t Code, const A&... Args) {
  if constexpr (sizeof...(A) == 0) {
    throw E(Def.Text, Code);
  } else {
    throw E(FormatMessage(Def.Text, Args...), Code);
  }
}

// As Raise, with Context as the error's context.
template <class E, class... A>
[[noreturn]] void RaiseWithContext(const TkxErrorDef<E>& Def, const std::string& Context,
                                   const A&... Args) {
  E error = [&] {
    if constexpr (sizeof...(A) == 0) {
      return E(Def.Text, Def.Code);
    } else {
      return E(FormatMessage(Def.Text, Args...), Def.Code);
    }
  }();
  error.SetContext(Context);
  throw error;
}

}  // namespace kx
