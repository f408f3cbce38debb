// kxsoap cert: the decoded fields of the certificates of a PKCS #12, PEM or DER file.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptFiles.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <cmath>
#include <cstdio>
#include <ostream>

namespace kx::cli {
namespace {

// A local date-time as ISO 8601 with the local UTC offset, e.g. 2025-03-01T10:00:00+01:00.
std::string FormatIsoLocal(TDateTime Local) {
  if (Local == 0) return std::string();
  long long seconds = std::llround(Local * SecsPerDay);
  TDateTime whole = static_cast<double>(seconds) / SecsPerDay;
  int year, month, day, hour, minute, second, msec;
  DecodeDate(whole, year, month, day);
  DecodeTime(whole + 0.5 / MSecsPerDay, hour, minute, second, msec);
  long long offset = std::llround((whole - LocalToUTC(whole)) * SecsPerDay / 60.0);  // minutes
  char sign = offset < 0 ? '-' : '+';
  offset = std::llabs(offset);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d%c%02lld:%02lld", year, month, day,
                hour, minute, second, sign, offset / 60, offset % 60);
  return text;
}

void PrintCertificate(const TkxCertificate& C, std::ostream& Out) {
  auto line = [&Out](const char* Name, const std::string& Value) {
    Out << Name << ": " << Value << "\n";
  };
  line("SubjectDisplayName", C.SubjectDisplayName());
  line("IssuerDisplayName", C.IssuerDisplayName());
  line("EmailAddress", C.EmailAddress());
  line("SerialNumber", C.SerialNumber());
  line("SerialNumberDecimal",
       C.SerialNumber().empty() ? "" : TkxCertificate::SerialNumberToDecimal(C.SerialNumber()));
  line("ValidFrom", FormatIsoLocal(C.ValidFrom()));
  line("ValidTo", FormatIsoLocal(C.ValidTo()));
  line("Version", IntToStr(C.Version()));
  line("Thumbprint", C.Thumbprint());
  line("SubjectKeyIdentifier", C.SubjectKeyIdentifier());
  line("PublicKeyAlgorithm", C.PublicKeyAlgorithm());
  line("PublicKeyAlgorithmLabel", C.PublicKeyAlgorithmLabel());
  line("SignatureAlgorithm", C.SignatureAlgorithm());
  line("SignatureAlgorithmLabel", C.SignatureAlgorithmLabel());
  line("EnhancedKeyUsage", C.EnhancedKeyUsage());
  line("PublicKeyLength", IntToStr(C.PublicKeyLength()));
  line("HasPrivateKey", C.HasPrivateKey() ? "true" : "false");
  line("FriendlyName", C.FriendlyName());
  line("Subject", C.GetSubjectName(false));
  line("Issuer", C.GetIssuerName(false));
  line("SubjectReversed", C.GetSubjectName(true));
  line("IssuerReversed", C.GetIssuerName(true));
}

int RunCert(TCliArgs& Args, TCliIO& IO) {
  std::string p12 = Args.Value("p12");
  std::string pem = Args.Value("pem");
  std::string der = Args.Value("der");
  bool all = Args.Has("all");
  int sources = !p12.empty() + !pem.empty() + !der.empty();
  if (sources != 1)
    throw ECliUsageError("give exactly one of --p12 FILE, --pem FILE and --der FILE");
  std::string password = p12.empty() ? std::string() : ReadSecret(Args, cliopt::Password());
  Args.CheckAllUsed();

  TkxCertificateStore store;
  TkxCertificateList loaded(true);
  const TkxCertificateList* certificates = &loaded;
  std::string file;
  if (!p12.empty()) {
    file = p12;
    store.ImportFromFile(p12, password);
    certificates = &store.Items();
  } else if (!pem.empty()) {
    file = pem;
    const std::string data = ReadFileBytes(pem);
    if (IsPemData(data)) {
      for (const TkxPemBlock& block : ReadPemBlocks(data)) {
        if (IsCertificateKind(DetectCryptFileKind(block.Text)))
          loaded.Add(TkxCertificate::CreateFromEncoded(block.Der));
      }
    }
  } else {
    file = der;
    std::string bytes = ReadFileBytes(der);
    loaded.Add(TkxCertificate::CreateFromEncoded(TkxByteArray(bytes.begin(), bytes.end())));
  }
  if (certificates->Count() == 0) throw Exception("No certificate in " + file);
  int count = all ? certificates->Count() : 1;
  for (int i = 0; i < count; ++i) {
    if (i > 0) IO.Out << "\n";
    PrintCertificate(certificates->Items(i), IO.Out);
  }
  return 0;
}

TCliCommandRegistration Registration({
    "cert",
    "print the fields of the certificates of a PKCS #12, PEM or DER file",
    "kxsoap cert --p12 FILE (--password-env VAR | --password-file FILE) [--all]\n"
    "       kxsoap cert --pem FILE [--all]\n"
    "       kxsoap cert --der FILE",
    "Prints the decoded fields of a certificate, one 'Name: value' line each: display names,\n"
    "e-mail address, serial number (hex and decimal), validity (ISO 8601, local time),\n"
    "version, thumbprint, subject key identifier, algorithms, enhanced key usage, key length,\n"
    "private key, friendly name and the subject and issuer names in both orders.\n",
    {
        cliopt::P12().WithHelp("a PKCS #12 file; its first certificate (the one with the key)"),
        ValueOption("pem", TCliValueType::Path, "FILE", "PEM certificates; the first one"),
        ValueOption("der", TCliValueType::Path, "FILE", "one DER certificate"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
        FlagOption("all", "every certificate of the file, a blank line between them"),
    },
    "",
    RunCert,
});

}  // namespace
}  // namespace kx::cli
