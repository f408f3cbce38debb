// kxsoap chain: the certificate chain of a PKCS #12 file's first certificate, or of a PEM or DER
// certificate, with trust statuses.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliKeys.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <ostream>

namespace kx::cli {
namespace {

std::string Hex32(uint32_t Value) { return "0x" + IntToHex(Value, 8); }

int RunChain(TCliArgs& Args, TCliIO& IO) {
  std::string p12 = Args.Value("p12");
  const std::string cert = Args.Value("cert");
  const std::string chainFile = Args.Value("chain");
  if (!p12.empty() && !cert.empty())
    throw ECliUsageError("give --p12 FILE or --cert FILE, not both");
  if (p12.empty() && cert.empty()) throw ECliUsageError("--p12 FILE is required");
  if (!chainFile.empty() && cert.empty())
    throw ECliUsageError("--chain FILE goes with --cert FILE");
  std::string password = p12.empty() ? std::string() : ReadSecret(Args, cliopt::Password());
  Args.CheckAllUsed();

  TkxCertificateStore store;
  if (!p12.empty()) {
    LoadP12Certificate(p12, password, store, ": give it as --cert");
  } else {
    LoadCertificateFile("cert", cert, store, chainFile);
  }
  TkxCertificate& end = store.Items().Items(0);

  struct TElement {
    uint32_t Error, Info;
  };
  std::vector<TElement> statuses;
  store.OnCertificateVerified = [&statuses](TkxCertificateStore&, TkxCertificate&, uint32_t Error,
                                            uint32_t Info) {
    statuses.push_back({Error, Info});
  };
  TkxCertificateList chain(true);
  TkxCertificateChainStatus overall =
      store.BuildCertificateChain(end.Context()->hCertStore, end, chain);
  for (int i = 0; i < chain.Count(); ++i) {
    const TkxCertificate& c = chain.Items(i);
    IO.Out << "Certificate: " << c.SubjectDisplayName() << "\n"
           << "Subject: " << c.GetSubjectName(false) << "\n"
           << "Thumbprint: " << c.Thumbprint() << "\n"
           << "TrustErrorStatus: " << Hex32(statuses[static_cast<size_t>(i)].Error) << "\n"
           << "TrustInfoStatus: " << Hex32(statuses[static_cast<size_t>(i)].Info) << "\n\n";
  }
  IO.Out << "ChainTrustErrorStatus: " << Hex32(overall.TrustErrorStatus) << "\n"
         << "ChainTrustInfoStatus: " << Hex32(overall.TrustInfoStatus) << "\n";
  return 0;
}

TCliCommandRegistration Registration({
    "chain",
    "print the certificate chain of a PKCS #12 file or a certificate with trust statuses",
    "kxsoap chain --p12 FILE (--password-env VAR | --password-file FILE)\n"
    "       kxsoap chain --cert FILE [--chain FILE]",
    "Builds the chain of the file's first certificate (the one with the private key) from the\n"
    "file's certificates (and those of --chain) and the system trust store, and prints it root\n"
    "first: for each certificate its display name, subject, thumbprint and its trust error and\n"
    "info status (hexadecimal, CryptoAPI trust status bits), then the chain's overall statuses.\n",
    {
        cliopt::P12().WithHelp("the PKCS #12 file"),
        cliopt::Cert().WithHelp("the certificate (PEM, the first of the file, or DER), instead of "
                                "--p12; the file's other certificates may be in the chain"),
        cliopt::Chain().WithHelp("further certificates the chain may take (PEM or DER)"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
    },
    "",
    RunChain,
});

}  // namespace
}  // namespace kx::cli
