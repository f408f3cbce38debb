// kxsoap decrypt: decrypts a SOAP message encrypted for the holder of a PKCS #12 file and
// prints the message as it was before encryption.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <ostream>

namespace kx::cli {
namespace {

int RunDecrypt(TCliArgs& Args, TCliIO& IO) {
  const std::string in = Args.Value("in");
  const std::string p12 = Args.Value("p12");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  if (p12.empty()) throw ECliUsageError("--p12 FILE is needed");
  const std::string profile = Args.Value("profile", "default");
  const std::string minKeyBits = Args.Value("min-key-bits");
  const std::string password = ReadSecret(Args, cliopt::Password());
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
  store.ImportFromFile(p12, password);
  TkxCertificate* recipient = nullptr;
  for (int i = 0; i < store.Items().Count() && !recipient; ++i) {
    if (store.Items().Items(i).HasPrivateKey()) recipient = &store.Items().Items(i);
  }
  if (!recipient) throw Exception("No certificate with a private key in " + p12);

  TkxSoapMessage message;
  message.LoadEnvelopeText(ReadFileBytes(in), std::string());
  message.SetAlgorithmPolicy(policy);
  message.OnGetEncryptionCertificate =
      [recipient](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate,
                  TkxCertificateList&, std::string&, TkxCertificateStoreLocation&, bool& Handled) {
        ACertificate = recipient;
        Handled = true;
      };
  message.DecryptMessage();
  IO.Out << message.RequestSource().Text();
  return 0;
}

TCliCommandRegistration Registration({
    "decrypt",
    "decrypt a SOAP message with the private key of a PKCS #12 file",
    "kxsoap decrypt --in FILE --p12 FILE (--password-env VAR | --password-file FILE)\n"
    "         [--profile default|strict] [--min-key-bits N]",
    "Recovers the session key of the xenc:EncryptedKey in the message's Security header with\n"
    "the private key of the PKCS #12 file, replaces every EncryptedData of its ReferenceList by\n"
    "its plaintext, removes the EncryptedKey and prints the message.\n",
    {
        cliopt::In().WithHelp("the SOAP message"),
        cliopt::P12().WithHelp("the recipient's PKCS #12 file; its certificate with a private key"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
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
