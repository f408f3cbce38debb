// kxsoap verify: checks every XML signature of a received SOAP message and prints, per
// signature, what it signed and who signed it.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliJson.h>
#include <kxsoap/cli/kxCliKeys.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxTrustPolicy.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <ostream>
#include <string>
#include <vector>

namespace kx::cli {
namespace {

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
  const bool json = Args.Has("json");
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
  const std::string password =
      p12.empty() ? std::string() : ReadSecret(Args, cliopt::Password(), IO);
  Args.CheckAllUsed();
  if (trustSystem && subjects.empty())
    IO.Err << "kxsoap verify: warning: --trust-system without --subject trusts any certificate a "
              "public "
              "authority issued\n";

  // A certificate given here is the one every signature must verify with, and a trusted one;
  // without one, each signature's key info names its signer (its token, or a certificate of the
  // address book), and only the trust options can make it trusted.
  TkxCertificateStore store;
  TkxCertificate* expected = nullptr;
  if (!certFile.empty()) {
    expected = &LoadCertificateFile(IO, "cert", certFile, store);
  } else if (!p12.empty()) {
    expected = &LoadP12Certificate(IO, p12, password, store, ": give it as --cert");
  }

  TkxTrustPolicy policy;
  policy.ApplyProfile(profile == "strict" ? TkxTrustProfile::Strict : TkxTrustProfile::Default);
  if (minBits > 0) policy.SetMinRsaKeyBits(minBits);
  if (expected) policy.AddPinnedCertificate(*expected);
  for (const std::string& file : anchors)
    AddTrustAnchors(IO, policy, {"--trust-ca", file, "CA certificates"});
  policy.SetUseSystemStore(trustSystem);
  for (const std::string& pattern : subjects) policy.AddSubjectPattern(pattern);
  const bool trustGiven = expected || !anchors.empty() || trustSystem;

  TkxSoapMessage message;
  message.ApplyReceiverProfile(profile == "strict" ? rpStrict : rpDefault);
  message.SetAlgorithmPolicy(
      TkxSoapAlgorithmPolicy::ForProfile(profile == "strict" ? rpStrict : rpDefault));
  message.SetActor(actor);
  LoadMessage(IO, message, {"--in", in, "a SOAP message"});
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

  // Per signature: whether its signer is trusted, and the text that says so.
  struct TVerdict {
    bool Trusted;
    std::string Text;  // "trusted", "not trusted: <reason>", "not checked (...)"
    std::string Reason;
  };
  std::vector<TVerdict> verdicts;
  for (int i = 0; i < message.Signatures().Count(); ++i) {
    if (!trustGiven) {
      verdicts.push_back(
          {false, "not checked (no --cert, --p12, --trust-ca or --trust-system)", std::string()});
    } else if (const TkxTrustResult& trust = message.SignerTrust()[static_cast<size_t>(i)];
               trust.Trusted) {
      verdicts.push_back({true, "trusted", std::string()});
    } else {
      verdicts.push_back({false, "not trusted: " + trust.Reason, trust.Reason});
    }
  }
  int exitCode = ecSuccess;
  for (const TVerdict& v : verdicts) {
    if (!v.Trusted) exitCode = ecNotTrusted;
  }

  if (json) {
    TCliJsonWriter out(IO.Out);
    out.BeginObject();
    out.Key("signatures");
    out.BeginArray();
    for (int i = 0; i < message.Signatures().Count(); ++i) {
      const TkxSoapSignatureInfo& info = *message.Signatures().Items(i);
      const std::vector<std::string>& paths = message.SignedPaths()[static_cast<size_t>(i)];
      const TkxCertificate& signer = message.SignerCertificates().Items(i);
      const TVerdict& verdict = verdicts[static_cast<size_t>(i)];
      out.BeginObject();
      out.Member("id", info.ID());
      out.Member("result", "verified");
      out.Member("signatureMethod", info.SignatureMethod());
      out.Member("canonicalizationMethod", info.CanonicalizationMethod());
      out.Key("signer");
      out.BeginObject();
      out.Member("subject", signer.GetSubjectName(false));
      out.Member("thumbprint", signer.Thumbprint());
      out.EndObject();
      out.Key("trust");
      out.BeginObject();
      out.Member("checked", trustGiven);
      out.Member("trusted", verdict.Trusted);
      out.Member("reason", verdict.Reason);
      out.EndObject();
      out.Key("references");
      out.BeginArray();
      for (int r = 0; r < info.References().Count(); ++r) {
        const TkxXmlSignReference& reference = *info.References().Items(r);
        out.BeginObject();
        out.Member("uri", reference.URI());
        out.Member("digestMethod", reference.DigestMethod());
        out.Member("path", paths[static_cast<size_t>(r)]);
        out.Member("result", "verified");
        out.EndObject();
      }
      out.EndArray();
      out.EndObject();
    }
    out.EndArray();
    out.Member("trusted", exitCode == ecSuccess);
    out.EndObject();
    out.Finish();
    return exitCode;
  }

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
    IO.Out << "  Trust: " << verdicts[static_cast<size_t>(i)].Text << "\n";
  }
  return exitCode;
}

TCliCommandRegistration Registration({
    "verify",
    "verify the XML signatures of a SOAP message and trust in their signers",
    "kxsoap verify --in FILE [--cert FILE | --p12 FILE (--password-env VAR | --password-file "
    "FILE)]\n"
    "       [--trust-ca FILE]... [--trust-system] [--subject REGEX]... [--min-key-bits N]\n"
    "       [--profile default|strict] [--actor URI] [--json]",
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
            "the signer's certificate (PEM, the first certificate, or DER): every signature must "
            "verify with it, and it is trusted"),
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
        FlagOption("json", "print the signatures as one JSON object (see below)"),
    },
    "Without --cert or --p12 the certificate comes from each signature's key info (the\n"
    "message's binary security token or X.509 data).\n"
    "\n"
    "--json prints an object: \"signatures\", an array in document order, each with \"id\"\n"
    "(the signature's Id, or empty), \"result\" (\"verified\"), \"signatureMethod\" and\n"
    "\"canonicalizationMethod\" (URIs), \"signer\" (an object with \"subject\" and\n"
    "\"thumbprint\"), \"trust\" (an object with \"checked\" and \"trusted\", true or false, and\n"
    "\"reason\", why not, or empty) and \"references\" (an array, each with \"uri\",\n"
    "\"digestMethod\", \"path\", the element's path of local names, and \"result\",\n"
    "\"verified\"); then \"trusted\", true when every signer is trusted. A refused message\n"
    "prints no JSON: its error goes to standard error with exit code 1.\n"
    "\n"
    "Exit codes: 0 every signature verified and its signer is trusted; 1 the message or a\n"
    "signature is refused; 2 wrong options; 3 every signature verified, but a signer is not\n"
    "trusted or no trust option (--cert, --p12, --trust-ca, --trust-system) was given.\n",
    RunVerify,
});

}  // namespace
}  // namespace kx::cli
