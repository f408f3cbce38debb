// kxsoap verify: checks every XML signature of a received SOAP message and prints, per
// signature, what it signed and who signed it.
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>

#include <ostream>

namespace kx::cli {
namespace {

// A certificate file: PEM (the first CERTIFICATE block) or DER.
std::unique_ptr<TkxCertificate> LoadCertificateFile(const std::string& FileName) {
  static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
  static const std::string kEnd = "-----END CERTIFICATE-----";
  const std::string bytes = ReadFileBytes(FileName);
  const size_t begin = bytes.find(kBegin);
  if (begin == std::string::npos) return TkxCertificate::CreateFromEncoded(TkxByteArray(bytes.begin(), bytes.end()));
  const size_t start = begin + kBegin.size();
  const size_t end = bytes.find(kEnd, start);
  if (end == std::string::npos) throw Exception("Unterminated PEM certificate block in " + FileName);
  return TkxCertificate::CreateFromBase64(bytes.substr(start, end - start));
}

int RunVerify(TCliArgs& Args, TCliIO& IO) {
  const std::string in = Args.Value("in");
  const std::string certFile = Args.Value("cert");
  const std::string p12 = Args.Value("p12");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  if (!certFile.empty() && !p12.empty()) throw ECliUsageError("give --cert FILE or --p12 FILE, not both");
  const std::string password = p12.empty() ? std::string() : ReadSecret(Args, cliopt::Password());
  Args.CheckAllUsed();

  // A certificate given here is the one every signature must verify with; without one, each
  // signature's key info names its signer (its token, or a certificate of the address book).
  TkxCertificateStore store;
  std::unique_ptr<TkxCertificate> pinned;
  TkxCertificate* expected = nullptr;
  if (!certFile.empty()) {
    pinned = LoadCertificateFile(certFile);
    expected = pinned.get();
  } else if (!p12.empty()) {
    store.ImportFromFile(p12, password);
    for (int i = 0; i < store.Items().Count() && !expected; ++i) {
      if (store.Items().Items(i).HasPrivateKey()) expected = &store.Items().Items(i);
    }
    if (!expected && store.Items().Count() > 0) expected = &store.Items().Items(0);
    if (!expected) throw Exception("No certificate in " + p12);
  }

  TkxSoapMessage message;
  TStringList lines;
  lines.SetText(ReadFileBytes(in));
  message.LoadEnvelope(lines, std::string());
  if (expected) {
    message.OnGetSigningCertificate = [expected](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate,
                                                 TkxCertificateList&, bool& Handled) {
      ACertificate = expected;
      Handled = true;
    };
  }
  message.VerifyMessage();

  for (int i = 0; i < message.Signatures().Count(); ++i) {
    const TkxSoapSignatureInfo& info = *message.Signatures().Items(i);
    IO.Out << "Signature " << (i + 1) << (info.ID().empty() ? std::string() : " " + info.ID()) << ": verified\n";
    for (int r = 0; r < info.References().Count(); ++r) IO.Out << "  Reference: " << info.References().Items(r)->URI() << "\n";
    IO.Out << "  Signer: " << message.SignerCertificates().Items(i).GetSubjectName(false) << "\n";
  }
  return 0;
}

TCliCommandRegistration Registration({
    "verify",
    "verify the XML signatures of a SOAP message",
    "kxsoap verify --in FILE [--cert FILE | --p12 FILE (--password-env VAR | --password-file FILE)]",
    "Checks every ds:Signature of the message's Security header: each reference must name one\n"
    "element of the message by its Id, in the Body or directly in the Header or the Security\n"
    "header, with a matching digest, and the signature value must verify. A timestamp in the\n"
    "Security header must be current. Prints, per signature, the signed references and the\n"
    "signer's subject; the exit code is 0 only when every signature verifies.\n",
    {
        cliopt::In().WithHelp("the SOAP message"),
        cliopt::Cert().WithHelp("the signer's certificate (PEM or DER): every signature must verify with it"),
        cliopt::P12().WithHelp("the same with the certificate of a PKCS #12 file"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
    },
    "Without --cert or --p12 the certificate comes from each signature's key info (the\n"
    "message's binary security token or X.509 data).\n",
    RunVerify,
});

}  // namespace
}  // namespace kx::cli
