// Fuzzes the NTLM and Negotiate answers to a server's token. The client's first leg is made
// for a fresh connection, then the input goes in as the server's answer: with the first byte's
// low bit clear the input is the challenge lines themselves ("NTLM <Base64>", one per '\n'),
// which the library reads (scheme, Base64); with it set the rest is the token's bytes, sent as
// an "NTLM" (bit 1 clear) or "Negotiate" challenge. The token itself is read by the GSSAPI
// mechanism (gss-ntlmssp, SPNEGO); the library hands it over and takes back the answer.
// Every leg either gives a value or raises the security-package or encoder error.
#include <kxsoap/auth/kxSspi.h>
#include <kxsoap/auth/kxSspiAuth.h>

#include <kxsoap/text/kxEncoder.h>

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

using namespace kx;

void AddLines(const std::string& Text, TStringList& Lines) {
  for (size_t from = 0; from <= Text.size();) {
    const size_t end = Text.find('\n', from);
    Lines.Add(Text.substr(from, end == std::string::npos ? end : end - from));
    if (end == std::string::npos) break;
    from = end + 1;
  }
}

// Negotiate tries Kerberos first, which looks for a KDC of the user's realm in DNS on every leg
// and waits seconds for each answer. The target reads tokens, not the network: without DNS
// lookups and with no KDC configured, Kerberos declines at once and SPNEGO goes on to NTLM.
std::string OfflineKerberosConfig;

void RemoveOfflineKerberosConfig() { std::remove(OfflineKerberosConfig.c_str()); }

void UseOfflineKerberos() {
  if (std::getenv("KRB5_CONFIG")) return;
  const char* dir = std::getenv("TMPDIR");
  std::string path = std::string(dir && *dir ? dir : "/tmp") + "/kx-fuzz-krb5-XXXXXX";
  const int fd = mkstemp(path.data());
  if (fd < 0) return;
  static const char config[] =
      "[libdefaults]\n dns_lookup_kdc = false\n dns_lookup_realm = false\n"
      " dns_canonicalize_hostname = false\n rdns = false\n";
  const bool written =
      write(fd, config, sizeof config - 1) == static_cast<ssize_t>(sizeof config - 1);
  close(fd);
  if (!written) {
    std::remove(path.c_str());
    return;
  }
  OfflineKerberosConfig = path;
  std::atexit(RemoveOfflineKerberosConfig);
  setenv("KRB5_CONFIG", path.c_str(), 1);
}

}  // namespace

// Each context loads the security-package library and unloads it when it goes; one load held
// for the whole run keeps the library (and the coverage counters it brings) mapped.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  UseOfflineKerberos();
  static TkxSspi resident;
  (void)resident.FunctionTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  if (Size == 0 || Size > 8 * 1024) return 0;
  const std::string rest(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  std::string scheme = "NTLM";
  TStringList answer;
  if (Data[0] & 1) {
    if (Data[0] & 2) scheme = "Negotiate";
    answer.Add(scheme + " " + TkxEncoder::EncodeTextSingleLine(rest, cmBase64));
  } else {
    AddLines(rest, answer);
    if (TkxHttpAuthorization::FindChallenge(answer, "Negotiate").size()) scheme = "Negotiate";
  }
  const TkxUrl url = ParseUrl("http://localhost/protected");
  TkxHttpNtlmAuthorization auth;
  TStringList first;
  first.Add(scheme);
  auth.Authorize(url, "POST", "KXDOM\\carol", "Tr0ub4dor&3", first, 1);
  if (auth.AuthorizationValue().rfind(scheme + " ", 0) != 0) std::abort();
  try {
    auth.Authorize(url, "POST", "KXDOM\\carol", "Tr0ub4dor&3", answer, 1);
    const std::string& value = auth.AuthorizationValue();
    if (!value.empty() && value.rfind("NTLM ", 0) != 0 && value.rfind("Negotiate ", 0) != 0)
      std::abort();
  } catch (const EkxSSPIError&) {
  } catch (const EkxEncoderError&) {
  }
  auth.ClearContexts();
  return 0;
}
