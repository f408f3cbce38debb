// kxsoap decrypt: decrypts a SOAP message encrypted for the holder of a PKCS #12 file (or of a
// key and certificate file) and prints the message as it was before encryption.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliKeys.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/cli/kxCliVerify.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <ostream>

namespace kx::cli {
namespace {

int RunDecrypt(TCliArgs& Args, TCliIO& IO) {
  const std::string in = Args.Value("in");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  const TCliKeyFiles keyFiles = ReadKeyFiles(Args, IO);
  const std::string profile = Args.Value("profile", "default");
  const std::string minKeyBits = Args.Value("min-key-bits");
  Args.CheckAllUsed();
  if (profile != "default" && profile != "strict")
    throw ECliUsageError("--profile is default or strict");
  TkxSoapAlgorithmPolicy policy =
      TkxSoapAlgorithmPolicy::ForProfile(profile == "strict" ? rpStrict : rpDefault);
  if (!minKeyBits.empty()) {
    int32_t bits = 0;
    if (!TryStrToInt(minKeyBits, bits) || bits < 0 || IntToStr(bits) != minKeyBits)
      throw ECliUsageError("--min-key-bits takes a number of bits");
    policy.MinRsaKeyBits = bits;
  }

  TkxCertificateStore store;
  TkxCertificate* recipient = &LoadKeyCertificate(IO, keyFiles, store);

  TkxSoapMessage message;
  LoadMessage(IO, message, {"--in", in, "a SOAP message"});
  message.SetAlgorithmPolicy(policy);
  SetRecipient(message, *recipient);
  message.DecryptMessage();
  IO.Out << message.RequestSource().Text();
  return ecSuccess;
}

TCliCommandRegistration Registration({
    "decrypt",
    "decrypt a SOAP message with the private key of a PKCS #12 file or a key file",
    "kxsoap decrypt --in FILE (--p12 FILE | --key FILE --cert FILE [--chain FILE])\n"
    "         [--password-env VAR | --password-file FILE] [--profile default|strict]\n"
    "         [--min-key-bits N]",
    "Recovers the session key of the xenc:EncryptedKey in the message's Security header with\n"
    "the private key of the PKCS #12 file (or of --key), replaces every EncryptedData of its "
    "ReferenceList by\n"
    "its plaintext, removes the EncryptedKey and prints the message.\n",
    {
        cliopt::In().WithHelp("the SOAP message"),
        cliopt::P12().WithHelp("the recipient's PKCS #12 file; its certificate with a private key"),
        cliopt::Key().WithHelp("the recipient's private key (PEM or DER), instead of --p12; an "
                               "encrypted one needs a password option"),
        cliopt::Cert().WithHelp(
            "the recipient's certificate (PEM or DER; of several, the one of the --key)"),
        cliopt::Chain().WithHelp("further certificates for --key/--cert (PEM or DER)"),
        cliopt::SecretEnv(cliopt::Password(), KeyPasswordNoun),
        cliopt::SecretFile(cliopt::Password(), KeyPasswordNoun),
        ChoiceOption(
            "profile", "NAME", {"default", "strict"},
            "strict: refuses rsa-1_5 key transport and the CBC content encryptions, and decrypts "
            "only with an RSA key of at least 2048 bits"),
        ValueOption(
            "min-key-bits", TCliValueType::Number, "N",
            "the smallest RSA key of the recipient's that decrypts (default any, strict 2048)"),
    },
    "",
    RunDecrypt,
});

}  // namespace
}  // namespace kx::cli
