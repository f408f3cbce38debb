// The security-package client.
#include <kxsoap/auth/kxSspi.h>

#include <kxsoap/auth/kxSspiAuth.h>

#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/sspi/kxSspiApi.h>

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace kx {

namespace {

std::mutex& NamesLock() {
  static std::mutex lock;
  return lock;
}

std::string DirectoryOfThisLibrary() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&SspiLibraryNames), &info) == 0 || !info.dli_fname)
    return std::string();
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

std::vector<std::string>& Names() {
  static std::vector<std::string> names = {
      DirectoryOfThisLibrary() + KX_MODULE_DIR_NAME "/libkxsspi.so",
      DirectoryOfThisLibrary() + "libkxsspi.so", "libkxsspi.so"};
  return names;
}

struct StatusText {
  int32_t Code;
  const char* Text;
};

// Texts for the statuses the security library reports.
const StatusText StatusTexts[] = {
    {static_cast<int32_t>(0x80090300), "Not enough memory is available to complete this request"},
    {static_cast<int32_t>(0x80090301), "The handle specified is invalid"},
    {static_cast<int32_t>(0x80090302), "The function requested is not supported"},
    {static_cast<int32_t>(0x80090303), "The specified target is unknown or unreachable"},
    {static_cast<int32_t>(0x80090304), "The Local Security Authority cannot be contacted"},
    {static_cast<int32_t>(0x80090305), "The requested security package does not exist"},
    {static_cast<int32_t>(0x80090308), "The token supplied to the function is invalid"},
    {static_cast<int32_t>(0x8009030C), "The logon attempt failed"},
    {static_cast<int32_t>(0x8009030E), "No credentials are available in the security package"},
    {static_cast<int32_t>(0x80090317), "The context has expired and can no longer be used"},
    {static_cast<int32_t>(0x80090322), "The target principal name is incorrect"},
};

}  // namespace

std::vector<std::string> SspiLibraryNames() {
  std::lock_guard<std::mutex> guard(NamesLock());
  return Names();
}

void SetSspiLibraryNames(const std::vector<std::string>& NewNames) {
  std::lock_guard<std::mutex> guard(NamesLock());
  Names() = NewNames;
}

std::string EkxSSPIError::MessageFor(int32_t ErrorCode) {
  static constexpr TkxErrorDef<EkxSSPIError> OwnErrors[] = {KX_SSPI_ERRORS(KX_ERROR_ROW)};
  for (const auto& e : OwnErrors) {
    if (e.Code == ErrorCode) return e.Text;
  }
  for (const auto& s : StatusTexts) {
    if (s.Code == ErrorCode) return s.Text;
  }
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, "The unknown error was occured: %x",
                static_cast<uint32_t>(ErrorCode));
  return buffer;
}

EkxSSPIError::EkxSSPIError(int32_t ErrorCode) : Exception(MessageFor(ErrorCode), ErrorCode) {}

// ---- TkxSspi

TkxSspi::~TkxSspi() {
  if (FLibrary) dlclose(FLibrary);
}

SecurityFunctionTableA& TkxSspi::FunctionTable() {
  if (FTable) return *FTable;
  if (!FLibrary) {
    for (const std::string& name : SspiLibraryNames()) {
      if (name.empty()) continue;
      FLibrary = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (FLibrary) break;
    }
    if (!FLibrary) Raise(sspi_err::LoadLibraryFailed);
  }
  auto init =
      reinterpret_cast<INIT_SECURITY_INTERFACE_A>(dlsym(FLibrary, "InitSecurityInterfaceA"));
  if (!init) Raise(sspi_err::NoInitRoutine);
  FTable = init();
  if (!FTable) Raise(sspi_err::InitFailed);
  return *FTable;
}

// ---- TkxNtAuthSspi

struct TkxNtAuthSspi::THandles {
  CredHandle Credentials{};
  CtxtHandle Context{};
};

TkxNtAuthSspi::TkxNtAuthSspi() : FHandles(std::make_unique<THandles>()) { Reset(); }

TkxNtAuthSspi::~TkxNtAuthSspi() {
  try {
    Reset();
  } catch (const Exception&) {
    // The library could not be loaded: there are no handles to release.
  }
}

void TkxNtAuthSspi::Reset() {
  bool context = FHandles->Context.dwLower || FHandles->Context.dwUpper;
  bool credentials = FHandles->Credentials.dwLower || FHandles->Credentials.dwUpper;
  if (!context && !credentials) return;
  SecurityFunctionTableA& t = FunctionTable();
  if (context) {
    t.DeleteSecurityContext(&FHandles->Context);
    FHandles->Context = CtxtHandle{};
  }
  if (credentials) {
    t.FreeCredentialsHandle(&FHandles->Credentials);
    FHandles->Credentials = CredHandle{};
  }
}

// ---- TkxNtAuthClientSspi

namespace {
// Frees a buffer the security library allocated, on every path.
struct ContextBuffer {
  SecurityFunctionTableA& Table;
  SecBuffer Buffer{0, SECBUFFER_TOKEN, nullptr};
  ~ContextBuffer() {
    if (Buffer.pvBuffer) Table.FreeContextBuffer(Buffer.pvBuffer);
  }
};
}  // namespace

bool TkxNtAuthClientSspi::SspiStep(const std::string& Package, TStream& Stream,
                                   TkxAuthIdentity* Identity, const std::string& Target) {
  SecurityFunctionTableA& t = FunctionTable();
  int64_t remaining = Stream.Size() - Stream.Position();
  std::string input;
  bool first = remaining <= 0;
  if (first) {
    Reset();
    TimeStamp expiry{};
    SECURITY_STATUS s = t.AcquireCredentialsHandleA(
        nullptr, const_cast<char*>(Package.c_str()), SECPKG_CRED_OUTBOUND, nullptr,
        Identity ? &Identity->Record() : nullptr, nullptr, nullptr, &FHandles->Credentials,
        &expiry);
    if (s != SEC_E_OK) throw EkxSSPIError(s);
  } else {
    input.resize(static_cast<size_t>(remaining));
    Stream.ReadBuffer(input.data(), remaining);
  }
  SecBuffer inBuffer{static_cast<ULONG>(input.size()), SECBUFFER_TOKEN, input.data()};
  SecBufferDesc in{SECBUFFER_VERSION, 1, &inBuffer};
  ContextBuffer out{t};
  SecBufferDesc outDesc{SECBUFFER_VERSION, 1, &out.Buffer};
  ULONG attributes = 0;
  TimeStamp expiry{};
  std::string target = Target;
  SECURITY_STATUS s = t.InitializeSecurityContextA(
      &FHandles->Credentials, first ? nullptr : &FHandles->Context, target.data(), 0x1091F, 0, 0,
      first ? nullptr : &in, 0, &FHandles->Context, &outDesc, &attributes, &expiry);
  bool finished = s == SEC_E_OK || s == SEC_I_COMPLETE_NEEDED;
  if (s == SEC_I_COMPLETE_NEEDED || s == SEC_I_COMPLETE_AND_CONTINUE) {
    SECURITY_STATUS c = t.CompleteAuthToken(&FHandles->Context, &outDesc);
    if (c != SEC_E_OK) throw EkxSSPIError(c);
  } else if (!finished && s != SEC_I_CONTINUE_NEEDED) {
    throw EkxSSPIError(s);
  }
  if (out.Buffer.pvBuffer) {
    Stream.SetSize(0);
    Stream.SetPosition(0);
    Stream.WriteBuffer(out.Buffer.pvBuffer, out.Buffer.cbBuffer);
    Stream.SetPosition(0);
  }
  return finished;
}

}  // namespace kx
