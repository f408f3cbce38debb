// The receiver's checks of a SOAP message, as kxsoap verify makes them on its input and kxsoap
// send on a response: the options (a pinned signer, trust anchors, the profile, the actor) read
// once, applied to a message before it is verified or decrypted, and the verdict on each
// signature afterwards, so that the options mean the same in every subcommand.
#pragma once

#include <kxsoap/cli/kxCliCommand.h>

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace kx {
class TkxCertificate;
class TkxCertificateStore;
class TkxSoapMessage;
class TkxTrustPolicy;
}  // namespace kx

namespace kx::cli {

// The option rows of the checks, in their order: --cert, --p12 with its password pair,
// --trust-ca, --trust-system, --subject, --min-key-bits, --profile, --actor.
std::vector<TCliOption> ReceiverOptions();

// What the options of ReceiverOptions ask for.
struct TCliReceiverSettings {
  std::string CertFile;
  std::string P12;
  std::string Password;  // of P12
  std::vector<std::string> Anchors;
  bool TrustSystem = false;
  std::vector<std::string> Subjects;
  int MinKeyBits = 0;  // 0: the profile's
  bool Strict = false;
  std::string Actor;

  // Whether a signer can be trusted at all: --cert, --p12, --trust-ca or --trust-system.
  bool TrustGiven() const;
  // Any option that judges signers: a trust option, --subject or --min-key-bits.
  bool SignerOptionGiven() const;
};

// Reads the options of ReceiverOptions (wrong values are usage errors) and the --p12 password.
TCliReceiverSettings ReadReceiverSettings(TCliArgs& Args, TCliIO& IO);

// Writes the warnings that the settings deserve ("kxsoap COMMAND: warning: ...") to IO.Err:
// --trust-system without --subject trusts any publicly issued certificate.
void WarnAboutTrust(TCliIO& IO, const std::string& Command, const TCliReceiverSettings& Settings);

// Per signature of a verified message: whether its signer is trusted, and the text that says so
// ("trusted", "not trusted: REASON", "not checked (...)").
struct TCliSignerVerdict {
  bool Trusted = false;
  std::string Text;
  std::string Reason;  // why not; empty when trusted or not checked
};

// The checks of one run: the pinned certificate of --cert or --p12 loaded, the trust policy
// made from the settings.
class TCliReceiverChecks {
 public:
  TCliReceiverChecks(TCliIO& IO, TCliReceiverSettings Settings);
  TCliReceiverChecks(const TCliReceiverChecks&) = delete;
  TCliReceiverChecks& operator=(const TCliReceiverChecks&) = delete;
  ~TCliReceiverChecks();

  const TCliReceiverSettings& Settings() const { return FSettings; }
  // Sets Message's receiver profile, algorithm policy and actor; with a trust option also the
  // pinned signer and the trust policy, untrusted signers being reported rather than refused.
  // Message keeps pointers to this object's certificate and policy.
  void Apply(TkxSoapMessage& Message);
  // The verdict on each signature of Message's last VerifyMessage, in document order.
  std::vector<TCliSignerVerdict> Verdicts(const TkxSoapMessage& Message) const;

 private:
  TCliReceiverSettings FSettings;
  std::unique_ptr<TkxCertificateStore> FStore;
  TkxCertificate* FExpected = nullptr;
  std::unique_ptr<TkxTrustPolicy> FPolicy;
};

// ecSuccess when every verdict is trusted, else ecNotTrusted.
int VerdictExitCode(const std::vector<TCliSignerVerdict>& Verdicts);

// Per signature: "Signature N [ID]: verified", its references with the path of each element,
// the signer's subject and the verdict.
void PrintSignatures(std::ostream& Out, const TkxSoapMessage& Message,
                     const std::vector<TCliSignerVerdict>& Verdicts);

// Makes Recipient the certificate whose private key decrypts Message (DecryptMessage); Recipient
// must stay valid while Message decrypts.
void SetRecipient(TkxSoapMessage& Message, TkxCertificate& Recipient);

}  // namespace kx::cli
