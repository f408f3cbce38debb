// The general error type of the library and the platform errors of the runtime base.
#pragma once

#include <cstdint>
#include <exception>
#include <string>

namespace kx {

// Base of every error the library raises: a message text and a signed 32-bit code.
class Exception : public std::exception {
 public:
  explicit Exception(std::string Message, int32_t ErrorCode = 0);
  const char* what() const noexcept override { return FMessage.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  int32_t ErrorCode() const noexcept { return FErrorCode; }

 private:
  std::string FMessage;
  int32_t FErrorCode;
};

#define KX_DECLARE_ERROR(Name, Base)   \
  class Name : public Base {           \
   public:                             \
    using Base::Base;                  \
  };

// Platform errors named by the design.
KX_DECLARE_ERROR(EConvertError, Exception)       // text that is not a number, bad dates
KX_DECLARE_ERROR(EListError, Exception)          // list index out of bounds, sorted-list misuse
KX_DECLARE_ERROR(EStreamError, Exception)        // base of stream failures
KX_DECLARE_ERROR(EFOpenError, EStreamError)      // a file that cannot be opened
KX_DECLARE_ERROR(EFCreateError, EStreamError)    // a file that cannot be created
KX_DECLARE_ERROR(EReadError, EStreamError)       // short read, invalid persisted value
KX_DECLARE_ERROR(EWriteError, EStreamError)      // short write
KX_DECLARE_ERROR(EInvalidOperation, Exception)   // an operation not allowed in the object's state
KX_DECLARE_ERROR(EZeroDivide, Exception)         // integer division by zero
KX_DECLARE_ERROR(EVariantError, Exception)       // invalid variant operation
KX_DECLARE_ERROR(EOutOfMemory, Exception)        // an allocation the object refuses to make
KX_DECLARE_ERROR(EOSError, Exception)            // an operating-system call failed; code = errno

// Fixed message texts of the platform errors.
namespace rtlmsg {
inline constexpr const char* ListIndexError = "List index out of bounds (%d)";
inline constexpr const char* SortedListError = "Operation not allowed on sorted list";
inline constexpr const char* DuplicateString = "String list does not allow duplicates";
inline constexpr const char* InvalidInteger = "'%s' is not a valid integer value";
inline constexpr const char* InvalidPropertyValue = "Invalid property value";
inline constexpr const char* FOpenError = "Cannot open file \"%s\". %s";
inline constexpr const char* FCreateError = "Cannot create file \"%s\". %s";
inline constexpr const char* ReadError = "Stream read error";
inline constexpr const char* WriteError = "Stream write error";
inline constexpr const char* AssignError = "Cannot assign a %s to a %s";
inline constexpr const char* DivByZero = "Division by zero";
inline constexpr const char* InvalidVarOp = "Invalid variant operation";
inline constexpr const char* InvalidDate = "Invalid argument to date encode";
inline constexpr const char* InvalidTime = "Invalid argument to time encode";
}  // namespace rtlmsg

// Replaces the first "%s" or "%d" of Pattern by each argument in turn (no other directives).
std::string FormatMessage(const std::string& Pattern, const std::string& A);
std::string FormatMessage(const std::string& Pattern, const std::string& A, const std::string& B);
std::string FormatMessage(const std::string& Pattern, int64_t A);

// The operating system's text for an error number (strerror).
std::string SysErrorMessage(int ErrorCode);

}  // namespace kx
