// kxsoap cert: the decoded fields of the certificates of a PKCS #12, PEM or DER file.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliJson.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptFiles.h>
#include <kxsoap/platform/rtl/rtlDateTime.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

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

// The X.509 version number (3 for a v3 certificate); Version() is the encoded field, one less.
int X509VersionNumber(const TkxCertificate& C) { return C.Version() + 1; }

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
  line("Version", IntToStr(X509VersionNumber(C)));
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

// The enhanced key usage OIDs of the comma-separated list EnhancedKeyUsage gives.
std::vector<std::string> UsageOids(const std::string& List) {
  std::vector<std::string> oids;
  size_t start = 0;
  while (start < List.size()) {
    size_t comma = List.find(',', start);
    if (comma == std::string::npos) comma = List.size();
    if (comma > start) oids.push_back(List.substr(start, comma - start));
    start = comma + 1;
  }
  return oids;
}

void WriteCertificateJson(const TkxCertificate& C, TCliJsonWriter& Json) {
  Json.BeginObject();
  Json.Member("version", X509VersionNumber(C));
  Json.Member("serialNumber", C.SerialNumber());
  Json.Member("serialNumberDecimal", C.SerialNumber().empty()
                                         ? std::string()
                                         : TkxCertificate::SerialNumberToDecimal(C.SerialNumber()));
  Json.Member("subject", C.GetSubjectName(false));
  Json.Member("issuer", C.GetIssuerName(false));
  Json.Member("subjectDisplayName", C.SubjectDisplayName());
  Json.Member("issuerDisplayName", C.IssuerDisplayName());
  Json.Member("emailAddress", C.EmailAddress());
  Json.Member("validFrom", FormatIsoLocal(C.ValidFrom()));
  Json.Member("validTo", FormatIsoLocal(C.ValidTo()));
  Json.Member("thumbprint", C.Thumbprint());
  Json.Member("subjectKeyIdentifier", C.SubjectKeyIdentifier());
  Json.Member("publicKeyAlgorithm", C.PublicKeyAlgorithm());
  Json.Member("publicKeyAlgorithmLabel", C.PublicKeyAlgorithmLabel());
  Json.Member("publicKeyLength", C.PublicKeyLength());
  Json.Member("signatureAlgorithm", C.SignatureAlgorithm());
  Json.Member("signatureAlgorithmLabel", C.SignatureAlgorithmLabel());
  Json.Member("enhancedKeyUsage", UsageOids(C.EnhancedKeyUsage()));
  Json.Member("hasPrivateKey", C.HasPrivateKey());
  Json.Member("friendlyName", C.FriendlyName());
  Json.EndObject();
}

int RunCert(TCliArgs& Args, TCliIO& IO) {
  std::string p12 = Args.Value("p12");
  std::string pem = Args.Value("pem");
  std::string der = Args.Value("der");
  bool all = Args.Has("all");
  const bool json = Args.Has("json");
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
    const std::string data = ReadInput(IO, input);
    WithInputContext(input, [&] {
      if (!IsPemData(data)) return;
      for (const TkxPemBlock& block : ReadPemBlocks(data)) {
        if (IsCertificateKind(DetectCryptFileKind(block.Text)))
          loaded.Add(TkxCertificate::CreateFromEncoded(block.Der));
      }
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
  if (json) {
    TCliJsonWriter out(IO.Out);
    out.BeginArray();
    for (int i = 0; i < count; ++i) WriteCertificateJson(certificates->Items(i), out);
    out.EndArray();
    out.Finish();
    return 0;
  }
  for (int i = 0; i < count; ++i) {
    if (i > 0) IO.Out << "\n";
    PrintCertificate(certificates->Items(i), IO.Out);
  }
  return ecSuccess;
}

TCliCommandRegistration Registration({
    "cert",
    "print the fields of the certificates of a PKCS #12, PEM or DER file",
    "kxsoap cert --p12 FILE (--password-env VAR | --password-file FILE) [--all] [--json]\n"
    "       kxsoap cert --pem FILE [--all] [--json]\n"
    "       kxsoap cert --der FILE [--json]",
    "Prints the decoded fields of a certificate, one 'Name: value' line each: display names,\n"
    "e-mail address, serial number (hex and decimal), validity (ISO 8601, local time),\n"
    "X.509 version number (3 for a v3 certificate), thumbprint, subject key identifier,\n"
    "algorithms, enhanced key usage, key length, private key, friendly name and the subject\n"
    "and issuer names in both orders.\n",
    {
        cliopt::P12().WithHelp("a PKCS #12 file; its first certificate (the one with the key)"),
        ValueOption("pem", TCliValueType::Path, "FILE", "PEM certificates; the first one"),
        ValueOption("der", TCliValueType::Path, "FILE", "one DER certificate"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
        FlagOption("all", "every certificate of the file, a blank line between them"),
        FlagOption("json", "print the certificates as one JSON array (see below)"),
    },
    "--json prints an array with one object per certificate (one without --all): \"version\"\n"
    "and \"publicKeyLength\" (numbers), \"serialNumber\", \"serialNumberDecimal\",\n"
    "\"subject\", \"issuer\", \"subjectDisplayName\", \"issuerDisplayName\", \"emailAddress\",\n"
    "\"validFrom\", \"validTo\", \"thumbprint\", \"subjectKeyIdentifier\",\n"
    "\"publicKeyAlgorithm\", \"publicKeyAlgorithmLabel\", \"signatureAlgorithm\",\n"
    "\"signatureAlgorithmLabel\", \"friendlyName\" (strings, as the lines above give them),\n"
    "\"enhancedKeyUsage\" (an array of OIDs) and \"hasPrivateKey\" (true or false).\n",
    RunCert,
});

}  // namespace
}  // namespace kx::cli
