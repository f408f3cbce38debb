// kxsoap verify: checks every XML signature of a received SOAP message and prints, per
// signature, what it signed and who signed it.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxTrustPolicy.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <ostream>
#include <string>
#include <vector>

namespace kx::cli {
namespace {

// A certificate file: PEM (the first CERTIFICATE block) or DER.
std::unique_ptr<TkxCertificate> LoadCertificateFile(const std::string& FileName) {
  static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
  static const std::string kEnd = "-----END CERTIFICATE-----";
  const std::string bytes = ReadFileBytes(FileName);
  const size_t begin = bytes.find(kBegin);
  if (begin == std::string::npos)
    return TkxCertificate::CreateFromEncoded(TkxByteArray(bytes.begin(), bytes.end()));
  const size_t start = begin + kBegin.size();
  const size_t end = bytes.find(kEnd, start);
  if (end == std::string::npos)
    throw Exception("Unterminated PEM certificate block in " + FileName);
  return TkxCertificate::CreateFromBase64(bytes.substr(start, end - start));
}

// The exit codes of verify.
constexpr int VerifiedAndTrusted = 0;
constexpr int NotTrusted = 3;

int RunVerify(TCliArgs& Args, TCliIO& IO) {
  const std::string in = Args.Value("in");
  const std::string certFile = Args.Value("cert");
  const std::string p12 = Args.Value("p12");
  const std::vector<std::string> anchors = Args.Values("trust-ca");
  const bool trustSystem = Args.Has("trust-system");
  const std::vector<std::string> subjects = Args.Values("subject");
  const std::string minKeyBits = Args.Value("min-key-bits");
  const std::string profile = Args.Value("profile", "default");
  const std::string actor = Args.Value("actor");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  if (!certFile.empty() && !p12.empty())
    throw ECliUsageError("give --cert FILE or --p12 FILE, not both");
  if (profile != "default" && profile != "strict")
    throw ECliUsageError("--profile is default or strict");
  int minBits = 0;
  if (!minKeyBits.empty()) {
    size_t used = 0;
    try {
      minBits = std::stoi(minKeyBits, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    if (used != minKeyBits.size() || minBits < 0)
      throw ECliUsageError("--min-key-bits takes a number of bits");
  }
  const std::string password = p12.empty() ? std::string() : ReadSecret(Args, cliopt::Password());
  Args.CheckAllUsed();
  if (trustSystem && subjects.empty())
    IO.Err << "kxsoap verify: warning: --trust-system without --subject trusts any certificate a "
              "public "
              "authority issued\n";

  // A certificate given here is the one every signature must verify with, and a trusted one;
  // without one, each signature's key info names its signer (its token, or a certificate of the
  // address book), and only the trust options can make it trusted.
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

  TkxTrustPolicy policy;
  policy.ApplyProfile(profile == "strict" ? TkxTrustProfile::Strict : TkxTrustProfile::Default);
  if (minBits > 0) policy.SetMinRsaKeyBits(minBits);
  if (expected) policy.AddPinnedCertificate(*expected);
  for (const std::string& file : anchors) policy.AddTrustAnchorsFromFile(file);
  policy.SetUseSystemStore(trustSystem);
  for (const std::string& pattern : subjects) policy.AddSubjectPattern(pattern);
  const bool trustGiven = expected || !anchors.empty() || trustSystem;

  TkxSoapMessage message;
  message.ApplyReceiverProfile(profile == "strict" ? rpStrict : rpDefault);
  message.SetAlgorithmPolicy(
      TkxSoapAlgorithmPolicy::ForProfile(profile == "strict" ? rpStrict : rpDefault));
  message.SetActor(actor);
  message.LoadEnvelopeText(ReadFileBytes(in), std::string());
  if (expected) {
    message.OnGetSigningCertificate = [expected](TkxSoapMessage&, TkxXmlKeyInfo*,
                                                 TkxCertificate*& ACertificate, TkxCertificateList&,
                                                 bool& Handled) {
      ACertificate = expected;
      Handled = true;
    };
  }
  if (trustGiven) {
    message.SetTrustPolicy(&policy);
    message.SetRefuseUntrustedSigners(false);  // reported per signature below, exit code 3
  }
  message.VerifyMessage();

  int exitCode = VerifiedAndTrusted;
  for (int i = 0; i < message.Signatures().Count(); ++i) {
    const TkxSoapSignatureInfo& info = *message.Signatures().Items(i);
    IO.Out << "Signature " << (i + 1) << (info.ID().empty() ? std::string() : " " + info.ID())
           << ": verified\n";
    const std::vector<std::string>& paths = message.SignedPaths()[static_cast<size_t>(i)];
    for (int r = 0; r < info.References().Count(); ++r) {
      IO.Out << "  Reference: " << info.References().Items(r)->URI() << "\n";
      IO.Out << "    Element: " << paths[static_cast<size_t>(r)] << "\n";
    }
    IO.Out << "  Signer: " << message.SignerCertificates().Items(i).GetSubjectName(false) << "\n";
    if (!trustGiven) {
      IO.Out << "  Trust: not checked (no --cert, --p12, --trust-ca or --trust-system)\n";
      exitCode = NotTrusted;
    } else if (const TkxTrustResult& trust = message.SignerTrust()[static_cast<size_t>(i)];
               trust.Trusted) {
      IO.Out << "  Trust: trusted\n";
    } else {
      IO.Out << "  Trust: not trusted: " << trust.Reason << "\n";
      exitCode = NotTrusted;
    }
  }
  return exitCode;
}

TCliCommandRegistration Registration({
    "verify",
    "verify the XML signatures of a SOAP message and trust in their signers",
    "kxsoap verify --in FILE [--cert FILE | --p12 FILE (--password-env VAR | --password-file "
    "FILE)]\n"
    "       [--trust-ca FILE]... [--trust-system] [--subject REGEX]... [--min-key-bits N]\n"
    "       [--profile default|strict] [--actor URI]",
    "Checks the message as a receiver: one Envelope with at most one Header and one Body, the\n"
    "one Security header for this receiver, and every ds:Signature in it: each reference must\n"
    "name one element of the message by its Id, in the Body, in a header block or directly in\n"
    "the Security header (a token or the timestamp), with a matching digest, and the signature\n"
    "value must verify. A timestamp in the Security header must be current. Then each signer\n"
    "must be trusted: pinned with --cert or --p12, or reached through a chain to a --trust-ca\n"
    "anchor (or the system's store with --trust-system). Prints, per signature, the signed\n"
    "references with the path of each element, the signer's subject and whether it is trusted.\n",
    {
        cliopt::In().WithHelp("the SOAP message"),
        cliopt::Cert().WithHelp(
            "the signer's certificate (PEM or DER): every signature must verify with it, "
            "and it is trusted"),
        cliopt::P12().WithHelp("the same with the certificate of a PKCS #12 file"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
        RepeatableOption(
            "trust-ca", TCliValueType::Path, "FILE",
            "CA certificates (PEM, one or many, or DER) that signers' chains may end at"),
        FlagOption("trust-system",
                   "also trust the system's certificate store (use with --subject)"),
        RepeatableOption(
            "subject", TCliValueType::Text, "REGEX",
            "a trusted signer's subject must match one of these regular expressions as a whole"),
        ValueOption("min-key-bits", TCliValueType::Number, "N",
                    "the smallest RSA key a trusted signer may have (default 1024, strict 2048)"),
        ChoiceOption(
            "profile", "NAME", {"default", "strict"},
            "strict: a present timestamp must be signed, at most 300 s old and 60 s ahead, "
            "RSA keys have at least 2048 bits, and SHA-1 digests and rsa-sha1 are refused"),
        ValueOption(
            "actor", TCliValueType::Text, "URI",
            "the actor or role this receiver acts as, for a Security header addressed to it"),
    },
    "Without --cert or --p12 the certificate comes from each signature's key info (the\n"
    "message's binary security token or X.509 data).\n"
    "\n"
    "Exit codes: 0 every signature verified and its signer is trusted; 1 the message or a\n"
    "signature is refused; 2 wrong options; 3 every signature verified, but a signer is not\n"
    "trusted or no trust option (--cert, --p12, --trust-ca, --trust-system) was given.\n",
    RunVerify,
});

}  // namespace
}  // namespace kx::cli
