// kxsoap sign: signs a SOAP envelope with the certificate of a PKCS #12 file, as the workbench
// does, with the optional header items of the Security header (timestamp, username token,
// WS-Addressing), and prints the signed message.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>

#include <ostream>

namespace kx::cli {
namespace {

std::string AsReference(const std::string& Id) {
  return !Id.empty() && Id[0] == '#' ? Id : "#" + Id;
}

const std::vector<TCliAlgorithmName>& SignatureMethods() {
  static const std::vector<TCliAlgorithmName> names = {
      {"rsa-sha1", kxalg::RsaSha1},
      {"rsa-sha256", kxalg::RsaSha256},
      {"rsa-sha384", kxalg::RsaSha384},
      {"rsa-sha512", kxalg::RsaSha512},
      {"rsa-pss-sha256", "http://www.w3.org/2007/05/xmldsig-more#sha256-rsa-MGF1"},
      {"rsa-pss-sha384", "http://www.w3.org/2007/05/xmldsig-more#sha384-rsa-MGF1"},
      {"rsa-pss-sha512", "http://www.w3.org/2007/05/xmldsig-more#sha512-rsa-MGF1"},
      {"ecdsa-sha256", "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha256"},
      {"ecdsa-sha384", "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha384"},
      {"ecdsa-sha512", "http://www.w3.org/2001/04/xmldsig-more#ecdsa-sha512"},
  };
  return names;
}

const std::vector<TCliAlgorithmName>& DigestMethods() {
  static const std::vector<TCliAlgorithmName> names = {
      {"sha1", kxalg::DigestSha1},     {"sha224", kxalg::DigestSha224},
      {"sha256", kxalg::DigestSha256}, {"sha384", kxalg::DigestSha384},
      {"sha512", kxalg::DigestSha512},
  };
  return names;
}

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
  const std::string userPassword =
      userName.empty() ? std::string() : ReadSecret(Args, cliopt::UserPassword());
  const bool digest = Args.Has("digest");
  const std::vector<std::string> addresses = Args.Values("address");
  const std::string action = Args.Value("action");
  const std::string signatureName = Args.Value("signature-method");
  const std::string digestName = Args.Value("digest-method");
  Args.CheckAllUsed();
  std::string signatureMethod =
      signatureName.empty() ? std::string()
                            : AlgorithmUri("signature-method", signatureName, SignatureMethods());
  const std::string digestMethod =
      AlgorithmUri("digest-method", digestName.empty() ? "sha256" : digestName, DigestMethods());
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
  // The tool's defaults follow the signer's key: ECDSA for an EC key, else RSA, both with SHA-256.
  if (signatureMethod.empty())
    signatureMethod = AlgorithmUri(
        "signature-method", signer->KeyType() == TkxKeyType::Ec ? "ecdsa-sha256" : "rsa-sha256",
        SignatureMethods());

  TkxSoapMessage message;
  message.LoadEnvelopeText(ReadFileBytes(in), action);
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
    if (equals == std::string::npos || equals == 0)
      throw ECliUsageError("--address takes NAME=VALUE");
    TkxSoapAddressItem* item = message.Addressing().Add();
    item->SetName(address.substr(0, equals));
    item->SetValue(address.substr(equals + 1));
  }
  TkxSoapSignatureInfo& info = *message.Signatures().Add();
  info.SetID(signatureId);
  if (!keyClass.empty()) info.SetKeyClassName(keyClass);
  info.SetSignatureMethod(signatureMethod);
  for (const std::string& ref : refs)
    info.References().AddReference(AsReference(ref))->SetDigestMethod(digestMethod);

  message.OnGetSigningCertificate = [signer](TkxSoapMessage&, TkxXmlKeyInfo*,
                                             TkxCertificate*& ACertificate, TkxCertificateList&,
                                             bool& Handled) {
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
    "         [--address NAME=VALUE ...] [--action A]\n"
    "         [--signature-method NAME] [--digest-method NAME]",
    "Loads the envelope (its lines joined with CR LF), writes the WS-Security header and one XML\n"
    "signature (exclusive canonicalization; by default RSA-SHA256, or ECDSA-SHA256 for an EC\n"
    "key, with SHA-256 digests) over the referenced elements, and prints the signed message.\n",
    {
        cliopt::In().WithHelp("the SOAP envelope"),
        cliopt::P12().WithHelp("the signer's PKCS #12 file; its certificate with a private key"),
        cliopt::SecretEnv(cliopt::Password(), "the PKCS #12 password"),
        cliopt::SecretFile(cliopt::Password(), "the PKCS #12 password"),
        cliopt::Ref().WithHelp(
            "an element to sign, by its Id (with or without '#'); the reference URI is "
            "written as '#' and the Id"),
        ValueOption("body-id", TCliValueType::Text, "ID",
                    "puts wsu:Id=ID on the Body unless it has one"),
        ValueOption("signature-id", TCliValueType::Text, "ID",
                    "the Id of the ds:Signature element"),
        ValueOption(
            "key-class", TCliValueType::Text, "NAME",
            "the key info class (default TkxXmlX509CertificateKeyInfo: the certificate as a binary "
            "security token); also TkxXmlSKIKeyInfo, TkxXmlThumbprintKeyInfo, "
            "TkxXmlX509DataKeyInfo, TkxXmlX509KeyInfo"),
        FlagOption("must-understand", "a new Security header carries mustUnderstand=\"1\""),
        ValueOption(
            "timestamp", TCliValueType::Number, "TTL",
            "writes a wsu:Timestamp valid for TTL seconds from now, with wsu:Id TS-1 (--ref TS-1 "
            "signs it)"),
        ValueOption("username", TCliValueType::Text, "U",
                    "writes a UsernameToken for user U with a nonce and a creation time"),
        cliopt::SecretEnv(cliopt::UserPassword(), "the UsernameToken's password"),
        cliopt::SecretFile(cliopt::UserPassword(), "the UsernameToken's password"),
        FlagOption("digest", "the token carries the password digest instead of the text"),
        RepeatableOption(
            "address", TCliValueType::Text, "NAME=VALUE",
            "a WS-Addressing header element (To, Action, MessageID, ...), written in the order "
            "given"),
        ValueOption("action", TCliValueType::Text, "A", "the SOAPAction of a SOAP 1.1 message"),
        AlgorithmOption("signature-method", SignatureMethods(),
                        "the signature method (default rsa-sha256, ecdsa-sha256 for an EC key)"),
        AlgorithmOption("digest-method", DigestMethods(),
                        "the digest method of every reference (default sha256)"),
    },
    "",
    RunSign,
});

}  // namespace
}  // namespace kx::cli
