// Fuzzes reading the SOAP Fault of a received envelope: any text either gives a Fault or none,
// and none leaves every field empty.
#include <kxsoap/transport/kxSoapFault.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size > 64 * 1024) return 0;
  kx::TkxSoapFault fault;
  const bool present = fault.Read(std::string(reinterpret_cast<const char*>(Data), Size));
  if (present != fault.Present) std::abort();
  if (!present && (!fault.Code.empty() || !fault.Reason.empty() || !fault.Detail.empty() ||
                   !fault.Subcodes.empty() || !fault.Role.empty() || !fault.Node.empty()))
    std::abort();
  return 0;
}
