// kxsoap encrypt: encrypts elements of a SOAP message for the holder of a certificate, with the
// session key in an xenc:EncryptedKey of the Security header, and prints the message.
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/xmlsec/kxXmlEncryption.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>

#include <ostream>

namespace kx::cli {
namespace {

std::string AsReference(const std::string& Id) { return !Id.empty() && Id[0] == '#' ? Id : "#" + Id; }

// The recipient's certificate: PEM (the first CERTIFICATE block), DER, or, with a password, the
// certificate of a PKCS #12 file (imported into Store).
TkxCertificate* LoadRecipient(const std::string& FileName, const std::string* Password, TkxCertificateStore& Store,
                              std::unique_ptr<TkxCertificate>& Owned) {
  if (Password) {
    Store.ImportFromFile(FileName, *Password);
    for (int i = 0; i < Store.Items().Count(); ++i) {
      if (Store.Items().Items(i).HasPrivateKey()) return &Store.Items().Items(i);
    }
    if (Store.Items().Count() == 0) throw Exception("No certificate in " + FileName);
    return &Store.Items().Items(0);
  }
  static const std::string kBegin = "-----BEGIN CERTIFICATE-----";
  static const std::string kEnd = "-----END CERTIFICATE-----";
  const std::string bytes = ReadFileBytes(FileName);
  const size_t begin = bytes.find(kBegin);
  if (begin == std::string::npos) {
    Owned = TkxCertificate::CreateFromEncoded(TkxByteArray(bytes.begin(), bytes.end()));
  } else {
    const size_t start = begin + kBegin.size();
    const size_t end = bytes.find(kEnd, start);
    if (end == std::string::npos) throw Exception("Unterminated PEM certificate block in " + FileName);
    Owned = TkxCertificate::CreateFromBase64(bytes.substr(start, end - start));
  }
  return Owned.get();
}

int RunEncrypt(TCliArgs& Args, TCliIO& IO) {
  const std::string in = Args.Value("in");
  const std::string certFile = Args.Value("cert");
  const std::vector<std::string> refs = Args.Values("ref");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  if (certFile.empty()) throw ECliUsageError("--cert FILE is needed");
  if (refs.empty()) throw ECliUsageError("at least one --ref ID is needed");
  const bool p12 = SecretGiven(Args, cliopt::Password());
  const std::string password = p12 ? ReadSecret(Args, cliopt::Password()) : std::string();
  const bool element = Args.Has("element");
  const std::string method = Args.Value("method");
  const std::string keyTransport = Args.Value("key-transport");
  const std::string keyClass = Args.Value("key-class");
  Args.CheckAllUsed();

  TkxCertificateStore store;
  std::unique_ptr<TkxCertificate> owned;
  TkxCertificate* recipient = LoadRecipient(certFile, p12 ? &password : nullptr, store, owned);

  TkxSoapMessage message;
  TStringList lines;
  lines.SetText(ReadFileBytes(in));
  message.LoadEnvelope(lines, std::string());
  TkxSoapEncryptedKeyInfo& key = message.EncryptedKey();
  if (!keyTransport.empty()) key.SetEncryptionMethod(keyTransport);
  if (!keyClass.empty()) key.SetKeyClassName(keyClass);
  for (const std::string& ref : refs) {
    TkxXmlEncryptReference* reference = key.References().AddReference(AsReference(ref));
    if (element) reference->SetEncryptionType(kxalg::EncryptionTypeElement);
    if (!method.empty()) reference->SetEncryptionMethod(method);
  }
  message.OnGetEncryptionCertificate = [recipient](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate,
                                                   TkxCertificateList&, std::string&, TkxCertificateStoreLocation&,
                                                   bool& Handled) {
    ACertificate = recipient;
    Handled = true;
  };
  message.EncryptMessage();
  IO.Out << message.RequestSource().Text();
  return 0;
}

TCliCommandRegistration Registration({
    "encrypt",
    "encrypt elements of a SOAP message for the holder of a certificate",
    "kxsoap encrypt --in FILE --cert FILE [--password-env VAR | --password-file FILE]\n"
    "         --ref ID [--ref ID ...] [--element] [--method URI] [--key-transport URI]\n"
    "         [--key-class NAME]",
    "Encrypts the content (or, with --element, the whole) of each referenced element with one\n"
    "new session key, transports the key with the certificate's RSA key in an xenc:EncryptedKey\n"
    "of the Security header, whose ReferenceList names the new EncryptedData elements, and\n"
    "prints the message.\n",
    {
        cliopt::In().WithHelp("the SOAP message"),
        cliopt::Cert().WithHelp("the recipient's certificate: PEM or DER, or a PKCS #12 file when a "
                                "password option is given"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
        cliopt::Ref().WithHelp("an element to encrypt, by its Id (with or without '#')"),
        FlagOption("element", "encrypt the elements themselves, not only their content"),
        ValueOption("method", TCliValueType::Text, "URI",
                    "the content encryption (default http://www.w3.org/2001/04/xmlenc#aes256-cbc; also "
                    "aes128-cbc, aes192-cbc)"),
        ValueOption("key-transport", TCliValueType::Text, "URI",
                    "the key transport (default http://www.w3.org/2001/04/xmlenc#rsa-oaep-mgf1p; also "
                    "rsa-1_5)"),
        ValueOption("key-class", TCliValueType::Text, "NAME",
                    "how the EncryptedKey names the certificate (default TkxXmlSKIKeyInfo; also "
                    "TkxXmlThumbprintKeyInfo, TkxXmlX509CertificateKeyInfo, TkxXmlX509DataKeyInfo)"),
    },
    "",
    RunEncrypt,
});

}  // namespace
}  // namespace kx::cli
