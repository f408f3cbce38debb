// kxsoap sign: signs a SOAP envelope with the certificate of a PKCS #12 file, as the workbench
// does, with the optional header items of the Security header (timestamp, username token,
// WS-Addressing), and prints the signed message.
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliPassword.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <cstdlib>
#include <ostream>

namespace kx::cli {
namespace {

// A secret given as --NAME-env VAR or --NAME-file FILE (never on the command line).
std::string ReadSecret(TCliArgs& Args, const std::string& Name) {
  const std::string var = Args.Value(Name + "-env");
  const std::string file = Args.Value(Name + "-file");
  if (!var.empty() && !file.empty()) throw ECliUsageError("give --" + Name + "-env or --" + Name + "-file, not both");
  if (var.empty() && file.empty()) throw ECliUsageError("--" + Name + "-env VAR or --" + Name + "-file FILE is needed");
  if (!var.empty()) {
    const char* value = std::getenv(var.c_str());
    return value ? value : "";
  }
  std::string secret = ReadFileBytes(file);
  if (!secret.empty() && secret.back() == '\n') secret.pop_back();
  if (!secret.empty() && secret.back() == '\r') secret.pop_back();
  return secret;
}

std::string AsReference(const std::string& Id) { return !Id.empty() && Id[0] == '#' ? Id : "#" + Id; }

int RunSign(const std::vector<std::string>& Args, TCliIO& IO) {
  TCliArgs args(Args);
  const std::string in = args.Value("in");
  const std::string p12 = args.Value("p12");
  const std::vector<std::string> refs = args.Values("ref");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  if (p12.empty()) throw ECliUsageError("--p12 FILE is needed");
  if (refs.empty()) throw ECliUsageError("at least one --ref ID is needed");
  const std::string password = ReadPassword(args);
  const std::string bodyId = args.Value("body-id");
  const std::string signatureId = args.Value("signature-id");
  const std::string keyClass = args.Value("key-class");
  const bool mustUnderstand = args.Has("must-understand");
  const std::string ttl = args.Value("timestamp");
  const std::string userName = args.Value("username");
  const std::string userPassword = userName.empty() ? std::string() : ReadSecret(args, "user-password");
  const bool digest = args.Has("digest");
  const std::vector<std::string> addresses = args.Values("address");
  const std::string action = args.Value("action");
  args.CheckAllUsed();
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
    "Usage: kxsoap sign --in FILE --p12 FILE (--password-env VAR | --password-file FILE)\n"
    "         --ref ID [--ref ID ...] [--body-id ID] [--signature-id ID] [--key-class NAME]\n"
    "         [--must-understand] [--timestamp TTL]\n"
    "         [--username U (--user-password-env VAR | --user-password-file FILE) [--digest]]\n"
    "         [--address NAME=VALUE ...] [--action A]\n\n"
    "Loads the envelope (its lines joined with CR LF), writes the WS-Security header and one XML\n"
    "signature (exclusive canonicalization, RSA-SHA1, SHA-1 digests) over the referenced\n"
    "elements, and prints the signed message.\n"
    "  --in FILE                 the SOAP envelope\n"
    "  --p12 FILE                the signer's PKCS #12 file; its certificate with a private key\n"
    "  --password-env VAR        the PKCS #12 password is the value of environment variable VAR\n"
    "  --password-file FILE      the PKCS #12 password is the content of FILE (one final line\n"
    "                            break is ignored)\n"
    "  --ref ID                  an element to sign, by its Id (with or without '#'); the\n"
    "                            reference URI is written as '#' and the Id; repeatable\n"
    "  --body-id ID              puts wsu:Id=ID on the Body unless it has one\n"
    "  --signature-id ID         the Id of the ds:Signature element\n"
    "  --key-class NAME          the key info class (default TkxXmlX509CertificateKeyInfo: the\n"
    "                            certificate as a binary security token); also TkxXmlSKIKeyInfo,\n"
    "                            TkxXmlThumbprintKeyInfo, TkxXmlX509DataKeyInfo, TkxXmlX509KeyInfo\n"
    "  --must-understand         a new Security header carries mustUnderstand=\"1\"\n"
    "  --timestamp TTL           writes a wsu:Timestamp valid for TTL seconds from now, with\n"
    "                            wsu:Id TS-1 (--ref TS-1 signs it)\n"
    "  --username U              writes a UsernameToken for user U with a nonce and a creation\n"
    "                            time; its password from --user-password-env VAR or\n"
    "                            --user-password-file FILE\n"
    "  --digest                  the token carries the password digest instead of the text\n"
    "  --address NAME=VALUE      a WS-Addressing header element (To, Action, MessageID, ...);\n"
    "                            repeatable, written in the order given\n"
    "  --action A                the SOAPAction of a SOAP 1.1 message\n",
    RunSign,
});

}  // namespace
}  // namespace kx::cli
