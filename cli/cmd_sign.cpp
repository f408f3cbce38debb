// kxsoap sign: signs a SOAP envelope with the certificate of a PKCS #12 file, as the workbench
// does, with the optional header items of the Security header (timestamp, username token,
// WS-Addressing), and prints the signed message.
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <ostream>

namespace kx::cli {
namespace {

std::string AsReference(const std::string& Id) { return !Id.empty() && Id[0] == '#' ? Id : "#" + Id; }

int RunSign(TCliArgs& Args, TCliIO& IO) {
  const std::string in = Args.Value("in");
  const std::string p12 = Args.Value("p12");
  const std::vector<std::string> refs = Args.Values("ref");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  if (p12.empty()) throw ECliUsageError("--p12 FILE is needed");
  if (refs.empty()) throw ECliUsageError("at least one --ref ID is needed");
  const std::string password = ReadSecret(Args, cliopt::Password());
  const std::string bodyId = Args.Value("body-id");
  const std::string signatureId = Args.Value("signature-id");
  const std::string keyClass = Args.Value("key-class");
  const bool mustUnderstand = Args.Has("must-understand");
  const std::string ttl = Args.Value("timestamp");
  const std::string userName = Args.Value("username");
  const std::string userPassword = userName.empty() ? std::string() : ReadSecret(Args, cliopt::UserPassword());
  const bool digest = Args.Has("digest");
  const std::vector<std::string> addresses = Args.Values("address");
  const std::string action = Args.Value("action");
  Args.CheckAllUsed();
  if (digest && userName.empty()) throw ECliUsageError("--digest needs --username");
  int32_t lifetime = 0;
  if (!ttl.empty() && (!TryStrToInt(ttl, lifetime) || lifetime <= 0))
    throw ECliUsageError("--timestamp takes a lifetime in seconds");

  TkxCertificateStore store;
  store.ImportFromFile(p12, password);
  TkxCertificate* signer = nullptr;
  for (int i = 0; i < store.Items().Count() && !signer; ++i) {
    if (store.Items().Items(i).HasPrivateKey()) signer = &store.Items().Items(i);
  }
  if (!signer) throw Exception("No certificate with a private key in " + p12);

  TkxSoapMessage message;
  TStringList lines;
  lines.SetText(ReadFileBytes(in));
  message.LoadEnvelope(lines, action);
  message.SetBodyID(bodyId);
  message.SetMustUnderstandSecurity(mustUnderstand);
  if (lifetime > 0) {
    message.Timestamp().SetMode(tmAutoCreate);
    message.Timestamp().SetAutoCreateTTL(lifetime);
    message.Timestamp().SetID("TS-1");  // so that --ref TS-1 signs it
  }
  if (!userName.empty()) {
    TkxSoapUsernameToken& token = message.UsernameToken();
    token.SetMode(tmAutoCreate);
    token.SetUserName(userName);
    token.SetPassword(userPassword);
    token.SetPasswordType(digest ? kxwsse::PasswordDigest : kxwsse::PasswordText);
  }
  for (const std::string& address : addresses) {
    const size_t equals = address.find('=');
    if (equals == std::string::npos || equals == 0) throw ECliUsageError("--address takes NAME=VALUE");
    TkxSoapAddressItem* item = message.Addressing().Add();
    item->SetName(address.substr(0, equals));
    item->SetValue(address.substr(equals + 1));
  }
  TkxSoapSignatureInfo& info = *message.Signatures().Add();
  info.SetID(signatureId);
  if (!keyClass.empty()) info.SetKeyClassName(keyClass);
  for (const std::string& ref : refs) info.References().AddReference(AsReference(ref));

  message.OnGetSigningCertificate = [signer](TkxSoapMessage&, TkxXmlKeyInfo*, TkxCertificate*& ACertificate,
                                             TkxCertificateList&, bool& Handled) {
    ACertificate = signer;
    Handled = true;
  };
  message.SignMessage();
  IO.Out << message.RequestSource().Text();
  return 0;
}

TCliCommandRegistration Registration({
    "sign",
    "sign a SOAP envelope with the certificate of a PKCS #12 file",
    "kxsoap sign --in FILE --p12 FILE (--password-env VAR | --password-file FILE)\n"
    "         --ref ID [--ref ID ...] [--body-id ID] [--signature-id ID] [--key-class NAME]\n"
    "         [--must-understand] [--timestamp TTL]\n"
    "         [--username U (--user-password-env VAR | --user-password-file FILE) [--digest]]\n"
    "         [--address NAME=VALUE ...] [--action A]",
    "Loads the envelope (its lines joined with CR LF), writes the WS-Security header and one XML\n"
    "signature (exclusive canonicalization, RSA-SHA1, SHA-1 digests) over the referenced\n"
    "elements, and prints the signed message.\n",
    {
        cliopt::In().WithHelp("the SOAP envelope"),
        cliopt::P12().WithHelp("the signer's PKCS #12 file; its certificate with a private key"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
        cliopt::Ref().WithHelp("an element to sign, by its Id (with or without '#'); the reference URI is "
                               "written as '#' and the Id"),
        ValueOption("body-id", TCliValueType::Text, "ID", "puts wsu:Id=ID on the Body unless it has one"),
        ValueOption("signature-id", TCliValueType::Text, "ID", "the Id of the ds:Signature element"),
        ValueOption("key-class", TCliValueType::Text, "NAME",
                    "the key info class (default TkxXmlX509CertificateKeyInfo: the certificate as a binary "
                    "security token); also TkxXmlSKIKeyInfo, TkxXmlThumbprintKeyInfo, "
                    "TkxXmlX509DataKeyInfo, TkxXmlX509KeyInfo"),
        FlagOption("must-understand", "a new Security header carries mustUnderstand=\"1\""),
        ValueOption("timestamp", TCliValueType::Number, "TTL",
                    "writes a wsu:Timestamp valid for TTL seconds from now, with wsu:Id TS-1 (--ref TS-1 "
                    "signs it)"),
        ValueOption("username", TCliValueType::Text, "U",
                    "writes a UsernameToken for user U with a nonce and a creation time"),
        cliopt::SecretEnv(cliopt::UserPassword(), "the UsernameToken's password"),
        cliopt::SecretFile(cliopt::UserPassword(), "the UsernameToken's password"),
        FlagOption("digest", "the token carries the password digest instead of the text"),
        RepeatableOption("address", TCliValueType::Text, "NAME=VALUE",
                         "a WS-Addressing header element (To, Action, MessageID, ...), written in the order "
                         "given"),
        ValueOption("action", TCliValueType::Text, "A", "the SOAPAction of a SOAP 1.1 message"),
    },
    "",
    RunSign,
});

}  // namespace
}  // namespace kx::cli
