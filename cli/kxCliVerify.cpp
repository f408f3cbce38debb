// The receiver's checks shared by kxsoap verify and kxsoap send.
#include <kxsoap/cli/kxCliVerify.h>

#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliKeys.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxTrustPolicy.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <ostream>

namespace kx::cli {

// The rows reuse the shared options with help written for a receiver, so names and value types
// stay those of every other subcommand. The names here are the keys ReadReceiverSettings looks up,
// so a renamed row must be renamed there too.
std::vector<TCliOption> ReceiverOptions() {
  return {
      cliopt::Cert().WithHelp(
          "the signer's certificate (PEM, the first certificate, or DER): every signature must "
          "verify with it, and it is trusted"),
      cliopt::P12().WithHelp("the same with the certificate of a PKCS #12 file"),
      cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
      cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
      RepeatableOption(
          "trust-ca", TCliValueType::Path, "FILE",
          "CA certificates (PEM, one or many, or DER) that signers' chains may end at"),
      FlagOption("trust-system", "also trust the system's certificate store (use with --subject)"),
      RepeatableOption(
          "subject", TCliValueType::Text, "REGEX",
          "a trusted signer's subject must match one of these regular expressions as a whole"),
      ValueOption("min-key-bits", TCliValueType::Number, "N",
                  "the smallest RSA key a trusted signer may have (default 1024, strict 2048)"),
      ChoiceOption("profile", "NAME", {"default", "strict"},
                   "strict: a present timestamp must be signed, at most 300 s old and 60 s ahead, "
                   "RSA keys have at least 2048 bits, and SHA-1 digests and rsa-sha1 are refused"),
      ValueOption("actor", TCliValueType::Text, "URI",
                  "the actor or role this receiver acts as, for a Security header addressed to it"),
  };
}

// Subjects and MinKeyBits are left out because they narrow the set of trusted signers and can't
// make one trusted. Apply and Verdicts both rely on this answer: it decides whether a policy is
// attached and whether trust results are read.
bool TCliReceiverSettings::TrustGiven() const {
  return !CertFile.empty() || !P12.empty() || !Anchors.empty() || TrustSystem;
}

bool TCliReceiverSettings::SignerOptionGiven() const {
  return TrustGiven() || !Subjects.empty() || MinKeyBits > 0;
}

// Contradictions and malformed values are refused before the password is read, so such an error
// comes without consuming a file or standard input.
TCliReceiverSettings ReadReceiverSettings(TCliArgs& Args, TCliIO& IO) {
  TCliReceiverSettings s;
  s.CertFile = Args.Value("cert");
  s.P12 = Args.Value("p12");
  s.Anchors = Args.Values("trust-ca");
  s.TrustSystem = Args.Has("trust-system");
  s.Subjects = Args.Values("subject");
  const std::string minKeyBits = Args.Value("min-key-bits");
  const std::string profile = Args.Value("profile", "default");
  s.Actor = Args.Value("actor");
  if (!s.CertFile.empty() && !s.P12.empty())
    throw ECliUsageError("give --cert FILE or --p12 FILE, not both");
  if (profile != "default" && profile != "strict")
    throw ECliUsageError("--profile is default or strict");
  s.Strict = profile == "strict";
  if (!minKeyBits.empty()) {
    size_t used = 0;
    // stoi throws on text without a number and on one too large for int. Setting used to 0 turns
    // both into the length mismatch tested below, as minKeyBits is not empty here.
    try {
      s.MinKeyBits = std::stoi(minKeyBits, &used);
    } catch (const std::exception&) {
      used = 0;
    }
    // stoi stops at the first character that is no digit, so the count of used characters must
    // cover the whole text: "2048x" uses 4 of 5 and is refused. "0" passes and means the same as
    // leaving the option out, the profile's own minimum.
    if (used != minKeyBits.size() || s.MinKeyBits < 0)
      throw ECliUsageError("--min-key-bits takes a number of bits");
  }
  // The password is asked for just with --p12; ReadSecret then makes a missing one a usage error.
  if (!s.P12.empty()) s.Password = ReadSecret(Args, cliopt::Password(), IO);
  return s;
}

// This is a warning and not an error: the run goes on with the settings unchanged.
void WarnAboutTrust(TCliIO& IO, const std::string& Command, const TCliReceiverSettings& Settings) {
  if (Settings.TrustSystem && Settings.Subjects.empty())
    IO.Err << "kxsoap " << Command
           << ": warning: --trust-system without --subject trusts any certificate a public "
              "authority issued\n";
}

// Loads the files at once, so an unreadable one ends the run before a message is checked.
// FExpected is a plain pointer that this object does not delete, and it stays null when neither
// --cert nor --p12 is given.
TCliReceiverChecks::TCliReceiverChecks(TCliIO& IO, TCliReceiverSettings Settings)
    : FSettings(std::move(Settings)),
      FStore(std::make_unique<TkxCertificateStore>()),
      FPolicy(std::make_unique<TkxTrustPolicy>()) {
  // A certificate given here is the one every signature must verify with, and a trusted one;
  // without one, each signature's key info names its signer (its token, or a certificate of the
  // address book), and only the trust options can make it trusted.
  if (!FSettings.CertFile.empty()) {
    FExpected = &LoadCertificateFile(IO, "cert", FSettings.CertFile, *FStore);
  } else if (!FSettings.P12.empty()) {
    FExpected =
        &LoadP12Certificate(IO, FSettings.P12, FSettings.Password, *FStore, ": give it as --cert");
  }
  // The profile comes first because it sets the policy's defaults; the explicit key size is
  // applied after it so that it has the last word. With --profile strict and --min-key-bits 3072,
  // the minimum ends at 3072 and not at 2048.
  FPolicy->ApplyProfile(FSettings.Strict ? TkxTrustProfile::Strict : TkxTrustProfile::Default);
  if (FSettings.MinKeyBits > 0) FPolicy->SetMinRsaKeyBits(FSettings.MinKeyBits);
  if (FExpected) FPolicy->AddPinnedCertificate(*FExpected);
  for (const std::string& file : FSettings.Anchors)
    AddTrustAnchors(IO, *FPolicy, {"--trust-ca", file, "CA certificates"});
  FPolicy->SetUseSystemStore(FSettings.TrustSystem);
  for (const std::string& pattern : FSettings.Subjects) FPolicy->AddSubjectPattern(pattern);
}

// Defined here and not in the header, where the store and the policy are only forward-declared:
// unique_ptr needs the complete types to delete them.
TCliReceiverChecks::~TCliReceiverChecks() = default;

// Call this before the message is verified or decrypted. The handler and the policy it installs
// are raw pointers into this object, so the object must outlive the message's use of them.
void TCliReceiverChecks::Apply(TkxSoapMessage& Message) {
  const TkxSoapReceiverProfile profile = FSettings.Strict ? rpStrict : rpDefault;
  Message.ApplyReceiverProfile(profile);
  Message.SetAlgorithmPolicy(TkxSoapAlgorithmPolicy::ForProfile(profile));
  Message.SetActor(FSettings.Actor);
  if (FExpected) {
    // A local copy of the pointer is captured, so the handler depends on the certificate and not
    // on this object's fields. It ignores the key info passed to it: the same certificate is the
    // answer for whichever signature asks.
    TkxCertificate* expected = FExpected;
    Message.OnGetSigningCertificate = [expected](TkxSoapMessage&, TkxXmlKeyInfo*,
                                                 TkxCertificate*& ACertificate, TkxCertificateList&,
                                                 bool& Handled) {
      ACertificate = expected;
      Handled = true;
    };
  }
  // Without a trust option no policy is attached, and Verdicts then reports "not checked" instead
  // of reading trust results.
  if (FSettings.TrustGiven()) {
    Message.SetTrustPolicy(FPolicy.get());
    Message.SetRefuseUntrustedSigners(false);  // reported per signature, exit code 3
  }
}

// Relies on SignerTrust running parallel to Signatures, one result per signature at the same
// index. Settings must be those Apply used on this message, as trustGiven stands for a policy
// having been attached.
std::vector<TCliSignerVerdict> TCliReceiverChecks::Verdicts(const TkxSoapMessage& Message) const {
  std::vector<TCliSignerVerdict> verdicts;
  const bool trustGiven = FSettings.TrustGiven();
  for (int i = 0; i < Message.Signatures().Count(); ++i) {
    // Tested before SignerTrust is indexed, because without a policy there are no results to rely
    // on. Reason stays empty here, which is how a caller tells "not checked" from "not trusted".
    if (!trustGiven) {
      verdicts.push_back(
          {false, "not checked (no --cert, --p12, --trust-ca or --trust-system)", std::string()});
    } else if (const TkxTrustResult& trust = Message.SignerTrust()[static_cast<size_t>(i)];
               trust.Trusted) {
      verdicts.push_back({true, "trusted", std::string()});
    } else {
      verdicts.push_back({false, "not trusted: " + trust.Reason, trust.Reason});
    }
  }
  return verdicts;
}

// A "not checked" verdict has Trusted false and so gives ecNotTrusted as well; a caller that wants
// another outcome without trust options must decide that before calling. An empty list gives
// ecSuccess.
int VerdictExitCode(const std::vector<TCliSignerVerdict>& Verdicts) {
  for (const TCliSignerVerdict& v : Verdicts) {
    if (!v.Trusted) return ecNotTrusted;
  }
  return ecSuccess;
}

// Writes "verified" without checking anything, so it may be called only after the message's
// verification has succeeded. Verdicts must come from the same message: it is indexed by signature
// number without a bounds check.
void PrintSignatures(std::ostream& Out, const TkxSoapMessage& Message,
                     const std::vector<TCliSignerVerdict>& Verdicts) {
  for (int i = 0; i < Message.Signatures().Count(); ++i) {
    const TkxSoapSignatureInfo& info = *Message.Signatures().Items(i);
    Out << "Signature " << (i + 1) << (info.ID().empty() ? std::string() : " " + info.ID())
        << ": verified\n";
    // The paths of signature i run parallel to its references, so reference r covers the element
    // at paths[r].
    const std::vector<std::string>& paths = Message.SignedPaths()[static_cast<size_t>(i)];
    for (int r = 0; r < info.References().Count(); ++r) {
      Out << "  Reference: " << info.References().Items(r)->URI() << "\n";
      Out << "    Element: " << paths[static_cast<size_t>(r)] << "\n";
    }
    Out << "  Signer: " << Message.SignerCertificates().Items(i).GetSubjectName(false) << "\n";
    Out << "  Trust: " << Verdicts[static_cast<size_t>(i)].Text << "\n";
  }
}

// Replaces a handler set earlier on the message. The address is captured, not a copy of the
// certificate, and the key info in the message is not consulted.
void SetRecipient(TkxSoapMessage& Message, TkxCertificate& Recipient) {
  TkxCertificate* recipient = &Recipient;
  Message.OnGetEncryptionCertificate =
      [recipient](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate,
                  TkxCertificateList&, std::string&, TkxCertificateStoreLocation&, bool& Handled) {
        ACertificate = recipient;
        Handled = true;
      };
}

}  // namespace kx::cli
