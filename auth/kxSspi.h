// The security-package client: loading the security library, its function table, credentials
// and security-context handles, and the SSPI error type.
#pragma once

#include <kxsoap/platform/rtl/rtlExceptions.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kx {

// The security library's function table (declared with the library's interface).
struct SecurityFunctionTableA;

// A failure of the security-package interface; ErrorCode is the library's code or the status.
class EkxSSPIError : public Exception {
 public:
  explicit EkxSSPIError(int32_t ErrorCode);
  EkxSSPIError(const std::string& Message, int32_t ErrorCode) : Exception(Message, ErrorCode) {}
  // The message for a code: the fixed texts of the library's own codes, the interface's text for
  // a status, or "The unknown error was occured: %x".
  static std::string MessageFor(int32_t ErrorCode);
};

// The library's own codes of EkxSSPIError with their fixed texts.
#define KX_SSPI_ERRORS(X)                                                             \
  X(EkxSSPIError, LoadLibraryFailed, -1,                                              \
    "Could not load the dll (schannel.dll, security.dll or secur32.dll)")             \
  X(EkxSSPIError, NoInitRoutine, -2, "Could not get security initialization routine") \
  X(EkxSSPIError, InitFailed, -3, "Could not initialize the security package")        \
  X(EkxSSPIError, AcquireCredentialsFailed, -4, "AcquireCredentials failed")          \
  X(EkxSSPIError, PackageNotFound, -5, "None of needed security package was found")   \
  X(EkxSSPIError, QueryPackageFailed, -6, "Could not query package information")      \
  X(EkxSSPIError, LocalCertificateError, -9, "Error querying local certificate")      \
  X(EkxSSPIError, ServerCredentialsError, -11,                                        \
    "Error occured when authenticating server credentials")                           \
  X(EkxSSPIError, NotSupported, -12, "Not supported")                                 \
  X(EkxSSPIError, OutOfMemory, 20, "Out of memory")

namespace sspi_err {
KX_SSPI_ERRORS(KX_ERROR_DEF)
}  // namespace sspi_err

// The file names tried in order when the security library is first needed. By default the
// installed module (the folder kxsoap0/ beside libkxsoap), the library built beside libkxsoap,
// then the loader's search path.
std::vector<std::string> SspiLibraryNames();
void SetSspiLibraryNames(const std::vector<std::string>& Names);

// Owns the loaded security library and its function table, both loaded on first use.
class TkxSspi {
 public:
  TkxSspi() = default;
  TkxSspi(const TkxSspi&) = delete;
  TkxSspi& operator=(const TkxSspi&) = delete;
  virtual ~TkxSspi();

  // Loads the library and its table; raises EkxSSPIError -1, -2 or -3.
  SecurityFunctionTableA& FunctionTable();

 private:
  void* FLibrary = nullptr;
  SecurityFunctionTableA* FTable = nullptr;
};

// Adds one credentials handle and one security-context handle.
class TkxNtAuthSspi : public TkxSspi {
 public:
  TkxNtAuthSspi();
  ~TkxNtAuthSspi() override;
  // Deletes the context and frees the credentials, when set.
  void Reset();

 protected:
  // The credentials and security-context handles, both empty until the exchange sets them.
  struct THandles;
  std::unique_ptr<THandles> FHandles;
};

class TkxAuthIdentity;
class TStream;

// One client side of an NTLM or Negotiate exchange.
class TkxNtAuthClientSspi : public TkxNtAuthSspi {
 public:
  // One leg: Stream holds the server's token from its position (empty on the first leg) and
  // receives ours at position 0. Returns true when the exchange is finished.
  bool SspiStep(const std::string& Package, TStream& Stream, TkxAuthIdentity* Identity,
                const std::string& Target);
};

}  // namespace kx
