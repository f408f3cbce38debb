// kxsoap verify: checks every XML signature of a received SOAP message and prints, per
// signature, what it signed and who signed it.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliJson.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/cli/kxCliVerify.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <ostream>
#include <string>
#include <vector>

namespace kx::cli {
namespace {

int RunVerify(TCliArgs& Args, TCliIO& IO) {
  const std::string in = Args.Value("in");
  const bool json = Args.Has("json");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  const TCliReceiverSettings settings = ReadReceiverSettings(Args, IO);
  Args.CheckAllUsed();
  WarnAboutTrust(IO, "verify", settings);

  TCliReceiverChecks checks(IO, settings);
  TkxSoapMessage message;
  checks.Apply(message);
  LoadMessage(IO, message, {"--in", in, "a SOAP message"});
  message.VerifyMessage();

  const bool trustGiven = settings.TrustGiven();
  const std::vector<TCliSignerVerdict> verdicts = checks.Verdicts(message);
  const int exitCode = VerdictExitCode(verdicts);

  if (json) {
    TCliJsonWriter out(IO.Out);
    out.BeginObject();
    out.Key("signatures");
    out.BeginArray();
    for (int i = 0; i < message.Signatures().Count(); ++i) {
      const TkxSoapSignatureInfo& info = *message.Signatures().Items(i);
      const std::vector<std::string>& paths = message.SignedPaths()[static_cast<size_t>(i)];
      const TkxCertificate& signer = message.SignerCertificates().Items(i);
      const TCliSignerVerdict& verdict = verdicts[static_cast<size_t>(i)];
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

  PrintSignatures(IO.Out, message, verdicts);
  return exitCode;
}

// --in, the receiver's checks, --json.
std::vector<TCliOption> VerifyOptions() {
  std::vector<TCliOption> options{cliopt::In().WithHelp("the SOAP message")};
  for (TCliOption& option : ReceiverOptions()) options.push_back(std::move(option));
  options.push_back(FlagOption("json", "print the signatures as one JSON object (see below)"));
  return options;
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
    VerifyOptions(),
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
