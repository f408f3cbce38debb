// kxsoap chain: the certificate chain of a PKCS #12 file's first certificate with trust statuses.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificate.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptAPI.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <ostream>

namespace kx::cli {
namespace {

std::string Hex32(uint32_t Value) { return "0x" + IntToHex(Value, 8); }

int RunChain(TCliArgs& Args, TCliIO& IO) {
  std::string p12 = Args.Value("p12");
  if (p12.empty()) throw ECliUsageError("--p12 FILE is required");
  std::string password = ReadSecret(Args, cliopt::Password(), IO);
  Args.CheckAllUsed();

  TkxCertificateStore store;
  ImportPkcs12(IO, store, {"--p12", p12, "a PKCS #12 file"}, password);
  if (store.Items().Count() == 0) throw Exception("No certificate in " + p12);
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
  return ecSuccess;
}

TCliCommandRegistration Registration({
    "chain",
    "print the certificate chain of a PKCS #12 file with trust statuses",
    "kxsoap chain --p12 FILE (--password-env VAR | --password-file FILE)",
    "Builds the chain of the file's first certificate (the one with the private key) from the\n"
    "file's certificates and the system trust store, and prints it root first: for each\n"
    "certificate its display name, subject, thumbprint and its trust error and info status\n"
    "(hexadecimal, CryptoAPI trust status bits), then the chain's overall statuses.\n",
    {
        cliopt::P12().WithHelp("the PKCS #12 file"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
    },
    "",
    RunChain,
});

}  // namespace
}  // namespace kx::cli
