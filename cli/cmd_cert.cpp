// kxsoap cert: the decoded fields of the certificates of a PKCS #12, PEM or DER file.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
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

// The Base64 bodies of the "CERTIFICATE" blocks of a PEM file, in order.
std::vector<std::string> PemBlocks(const std::string& Text) {
  static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
  static const std::string kEnd = "-----END CERTIFICATE-----";
  std::vector<std::string> blocks;
  size_t pos = 0;
  while ((pos = Text.find(kBegin, pos)) != std::string::npos) {
    size_t start = pos + kBegin.size();
    size_t end = Text.find(kEnd, start);
    if (end == std::string::npos) throw Exception("Unterminated PEM certificate block");
    blocks.push_back(Text.substr(start, end - start));
    pos = end + kEnd.size();
  }
  return blocks;
}

int RunCert(TCliArgs& Args, TCliIO& IO) {
  std::string p12 = Args.Value("p12");
  std::string pem = Args.Value("pem");
  std::string der = Args.Value("der");
  bool all = Args.Has("all");
  int sources = !p12.empty() + !pem.empty() + !der.empty();
  if (sources != 1)
    throw ECliUsageError("give exactly one of --p12 FILE, --pem FILE and --der FILE");
  std::string password = p12.empty() ? std::string() : ReadSecret(Args, cliopt::Password(), IO);
  Args.CheckAllUsed();

  TkxCertificateStore store;
  TkxCertificateList loaded(true);
  const TkxCertificateList* certificates = &loaded;
  std::string file;
  if (!p12.empty()) {
    file = p12;
    ImportPkcs12(IO, store, {"--p12", p12, "a PKCS #12 file"}, password);
    certificates = &store.Items();
  } else if (!pem.empty()) {
    file = pem;
    const TCliInput input{"--pem", pem, "PEM certificates"};
    WithInputContext(input, [&] {
      for (const std::string& block : PemBlocks(ReadInput(IO, input)))
        loaded.Add(TkxCertificate::CreateFromBase64(block));
    });
  } else {
    file = der;
    const TCliInput input{"--der", der, "a DER certificate"};
    WithInputContext(input, [&] {
      const std::string bytes = ReadInput(IO, input);
      loaded.Add(TkxCertificate::CreateFromEncoded(TkxByteArray(bytes.begin(), bytes.end())));
    });
  }
  if (certificates->Count() == 0) throw Exception("No certificate in " + file);
  int count = all ? certificates->Count() : 1;
  for (int i = 0; i < count; ++i) {
    if (i > 0) IO.Out << "\n";
    PrintCertificate(certificates->Items(i), IO.Out);
  }
  return ecSuccess;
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
