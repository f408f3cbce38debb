// kxsoap encrypt: encrypts elements of a SOAP message for the holder of a certificate, with the
// session key in an xenc:EncryptedKey of the Security header, and prints the message.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliKeys.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlEncryptedData.h>
#include <kxsoap/xmlsec/kxXmlEncryption.h>
#include <kxsoap/xmlsec/kxXmlReference.h>

#include <ostream>

namespace kx::cli {
namespace {

std::string AsReference(const std::string& Id) {
  return !Id.empty() && Id[0] == '#' ? Id : "#" + Id;
}

const std::vector<TCliAlgorithmName>& ContentMethods() { return ContentEncryptionNames(); }
const std::vector<TCliAlgorithmName>& KeyTransports() { return KeyTransportNames(); }

const std::vector<TCliAlgorithmName>& OaepDigests() {
  static const std::vector<TCliAlgorithmName> names = {
      {"sha1", kxalg::DigestSha1},
      {"sha256", kxalg::DigestSha256},
      {"sha384", kxalg::DigestSha384},
      {"sha512", kxalg::DigestSha512},
  };
  return names;
}

const std::vector<TCliAlgorithmName>& MgfMethods() {
  static const std::vector<TCliAlgorithmName> names = {
      {"sha1", kxalg::Mgf1Sha1},     {"sha224", kxalg::Mgf1Sha224}, {"sha256", kxalg::Mgf1Sha256},
      {"sha384", kxalg::Mgf1Sha384}, {"sha512", kxalg::Mgf1Sha512},
  };
  return names;
}

// The value of a Choice option that takes only the short names of Names.
std::string NamedUri(TCliArgs& Args, const std::string& Option,
                     const std::vector<TCliAlgorithmName>& Names) {
  const std::string value = Args.Value(Option);
  if (value.empty()) return std::string();
  for (const TCliAlgorithmName& name : Names) {
    if (name.Name == value) return name.Uri;
  }
  std::string list;
  for (const TCliAlgorithmName& name : Names) list += (list.empty() ? "" : "|") + name.Name;
  throw ECliUsageError("--" + Option + " takes " + list);
}

int RunEncrypt(TCliArgs& Args, TCliIO& IO) {
  const std::string in = Args.Value("in");
  const std::string certFile = Args.Value("cert");
  const std::string p12File = Args.Value("p12");
  const std::vector<std::string> refs = Args.Values("ref");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  if (!certFile.empty() && !p12File.empty())
    throw ECliUsageError("give --cert FILE or --p12 FILE, not both");
  if (certFile.empty() && p12File.empty()) throw ECliUsageError("--cert FILE is needed");
  if (refs.empty()) throw ECliUsageError("at least one --ref ID is needed");
  // A password option makes --cert a PKCS #12 file, as --p12 is.
  const bool p12 = !p12File.empty() || SecretGiven(Args, cliopt::Password());
  const std::string password = p12 ? ReadSecret(Args, cliopt::Password(), IO) : std::string();
  const bool element = Args.Has("element");
  const std::string encMethod = Args.Value("enc-method");
  const std::string methodAlias = Args.Value("method");
  const std::string keyTransportName = Args.Value("key-transport");
  const std::string oaepDigest = NamedUri(Args, "oaep-digest", OaepDigests());
  const std::string mgf = NamedUri(Args, "mgf", MgfMethods());
  const std::string keyClass = Args.Value("key-class");
  Args.CheckAllUsed();
  if (!encMethod.empty() && !methodAlias.empty())
    throw ECliUsageError("give --enc-method or --method, not both");
  const std::string method = AlgorithmUri(
      encMethod.empty() ? "method" : "enc-method",
      encMethod.empty() ? (methodAlias.empty() ? "aes256-gcm" : methodAlias) : encMethod,
      ContentMethods());
  const std::string keyTransport =
      AlgorithmUri("key-transport", keyTransportName.empty() ? "rsa-oaep-mgf1p" : keyTransportName,
                   KeyTransports());
  // Both OAEP forms may name their digest; only xmlenc11's names its mask generation function.
  if (!oaepDigest.empty() && keyTransport != kxalg::RsaOaep && keyTransport != kxalg::RsaOaepMgf1p)
    throw ECliUsageError("--oaep-digest needs --key-transport rsa-oaep or rsa-oaep-mgf1p");
  if (!mgf.empty() && keyTransport != kxalg::RsaOaep)
    throw ECliUsageError("--mgf needs --key-transport rsa-oaep");

  TkxCertificateStore store;
  TkxCertificate* recipient =
      p12 ? &LoadP12Certificate(IO, p12File.empty() ? certFile : p12File, password, store,
                                ": give it as --cert without a password option")
          : &LoadCertificateFile(IO, "cert", certFile, store);

  TkxSoapMessage message;
  LoadMessage(IO, message, {"--in", in, "a SOAP message"});
  TkxSoapEncryptedKeyInfo& key = message.EncryptedKey();
  key.SetEncryptionMethod(keyTransport);
  if (!oaepDigest.empty()) key.SetOaepDigestMethod(oaepDigest);
  if (!mgf.empty()) key.SetMgfMethod(mgf);
  if (!keyClass.empty()) key.SetKeyClassName(keyClass);
  for (const std::string& ref : refs) {
    TkxXmlEncryptReference* reference = key.References().AddReference(AsReference(ref));
    if (element) reference->SetEncryptionType(kxalg::EncryptionTypeElement);
    reference->SetEncryptionMethod(method);
  }
  message.OnGetEncryptionCertificate =
      [recipient](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate,
                  TkxCertificateList&, std::string&, TkxCertificateStoreLocation&, bool& Handled) {
        ACertificate = recipient;
        Handled = true;
      };
  message.EncryptMessage();
  IO.Out << message.RequestSource().Text();
  return ecSuccess;
}

TCliCommandRegistration Registration({
    "encrypt",
    "encrypt elements of a SOAP message for the holder of a certificate",
    "kxsoap encrypt --in FILE\n"
    "         (--cert FILE | --p12 FILE (--password-env VAR | --password-file FILE))\n"
    "         --ref ID [--ref ID ...] [--element] [--enc-method NAME] [--key-transport NAME]\n"
    "         [--oaep-digest NAME] [--mgf NAME] [--key-class NAME]",
    "Encrypts the content (or, with --element, the whole) of each referenced element with one\n"
    "new session key, transports the key with the certificate's RSA key in an xenc:EncryptedKey\n"
    "of the Security header, whose ReferenceList names the new EncryptedData elements, and\n"
    "prints the message.\n",
    {
        cliopt::In().WithHelp("the SOAP message"),
        cliopt::Cert().WithHelp(
            "the recipient's certificate: PEM (the first certificate) or DER, or a PKCS #12 file "
            "when a password option is given"),
        cliopt::P12().WithHelp("the recipient's certificate from a PKCS #12 file"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
        cliopt::Ref().WithHelp("an element to encrypt, by its Id (with or without '#')"),
        FlagOption("element", "encrypt the elements themselves, not only their content"),
        AlgorithmOption("enc-method", ContentMethods(),
                        "the content encryption (default aes256-gcm)"),
        AlgorithmOption("method", ContentMethods(), "the same as --enc-method"),
        AlgorithmOption("key-transport", KeyTransports(),
                        "the key transport (default rsa-oaep-mgf1p)"),
        ChoiceOption("oaep-digest", "NAME", {"sha1", "sha256", "sha384", "sha512"},
                     "the OAEP digest of rsa-oaep or rsa-oaep-mgf1p (default sha1): sha1, sha256, "
                     "sha384 or sha512"),
        ChoiceOption(
            "mgf", "NAME", {"sha1", "sha224", "sha256", "sha384", "sha512"},
            "the digest of rsa-oaep's MGF1 (default sha1): sha1, sha224, sha256, sha384 or sha512"),
        ValueOption(
            "key-class", TCliValueType::Text, "NAME",
            "how the EncryptedKey names the certificate (default TkxXmlSKIKeyInfo; also "
            "TkxXmlThumbprintKeyInfo, TkxXmlX509CertificateKeyInfo, TkxXmlX509DataKeyInfo)"),
    },
    "",
    RunEncrypt,
});

}  // namespace
}  // namespace kx::cli
