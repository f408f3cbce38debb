// kxsoap sign: signs a SOAP envelope with the certificate of a PKCS #12 file or of a key and
// certificate file (PEM or DER), as the workbench does, with the optional header items of the
// Security header (timestamp, username token, WS-Addressing), and prints the signed message.
// Without --ref it signs the Body; the timestamp it writes is always signed, and the addressing
// headers it writes with --sign-addressing.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliKeys.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapEnvelopeIds.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/soap/kxSoapStreamSigner.h>
#include <kxsoap/xmlsec/kxXmlAlgorithms.h>
#include <kxsoap/xmlsec/kxXmlKeyInfo.h>
#include <kxsoap/xmlsec/kxXmlSignature.h>
#include <kxsoap/xmlsec/kxXmlX509DataKeyInfo.h>

#include <algorithm>
#include <ostream>
#include <typeinfo>

namespace kx::cli {
namespace {

std::string AsReference(const std::string& Id) {
  return !Id.empty() && Id[0] == '#' ? Id : "#" + Id;
}

using TKeyReference = TkxKeyReferenceForm;

const std::vector<TKeyReference>& KeyReferences() { return KeyReferenceForms(); }

std::vector<std::string> KeyReferenceNames() {
  std::vector<std::string> names;
  for (const TKeyReference& ref : KeyReferences()) names.push_back(ref.Name);
  return names;
}

const TKeyReference& FindKeyReference(const std::string& Name) {
  for (const TKeyReference& ref : KeyReferences()) {
    if (ref.Name == Name) return ref;
  }
  std::string list;
  for (const std::string& name : KeyReferenceNames()) list += (list.empty() ? "" : ", ") + name;
  throw ECliUsageError("--key-ref takes one of " + list);
}

const std::vector<TCliAlgorithmName>& SignatureMethods() { return SignatureMethodNames(); }
const std::vector<TCliAlgorithmName>& DigestMethods() { return DigestMethodNames(); }

int RunSign(TCliArgs& Args, TCliIO& IO) {
  const std::string in = Args.Value("in");
  const std::vector<std::string> givenRefs = Args.Values("ref");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  const TCliKeyFiles keyFiles = ReadKeyFiles(Args, IO);
  const std::string bodyId = Args.Value("body-id");
  const std::string signatureId = Args.Value("signature-id");
  const std::string keyRefName = Args.Value("key-ref");
  const std::string keyClass = Args.Value("key-class");
  const bool mustUnderstand = Args.Has("must-understand");
  const std::string ttl = Args.Value("timestamp");
  const std::string userName = Args.Value("username");
  const std::string userPassword =
      userName.empty() ? std::string() : ReadSecret(Args, cliopt::UserPassword(), IO);
  const bool digest = Args.Has("digest");
  const std::vector<std::string> addresses = Args.Values("address");
  const bool signAddressing = Args.Has("sign-addressing");
  const std::string action = Args.Value("action");
  const std::string signatureName = Args.Value("signature-method");
  const std::string digestName = Args.Value("digest-method");
  const bool stream = Args.Has("stream") || Args.Has("preserve-bytes");
  Args.CheckAllUsed();
  std::string signatureMethod =
      signatureName.empty() ? std::string()
                            : AlgorithmUri("signature-method", signatureName, SignatureMethods());
  const std::string digestMethod =
      AlgorithmUri("digest-method", digestName.empty() ? "sha256" : digestName, DigestMethods());
  if (!keyRefName.empty() && !keyClass.empty())
    throw ECliUsageError("give --key-ref or --key-class, not both");
  const TKeyReference* keyRef = keyRefName.empty() ? nullptr : &FindKeyReference(keyRefName);
  if (digest && userName.empty()) throw ECliUsageError("--digest needs --username");
  if (signAddressing && addresses.empty())
    throw ECliUsageError("--sign-addressing needs --address");
  int32_t lifetime = 0;
  if (!ttl.empty() && (!TryStrToInt(ttl, lifetime) || lifetime <= 0))
    throw ECliUsageError("--timestamp takes a lifetime in seconds");

  TkxCertificateStore store;
  TkxCertificate* signer = &LoadKeyCertificate(IO, keyFiles, store);
  // The tool's defaults follow the signer's key: ECDSA for an EC key, else RSA, both with SHA-256.
  if (signatureMethod.empty())
    signatureMethod = AlgorithmUri(
        "signature-method", signer->KeyType() == TkxKeyType::Ec ? "ecdsa-sha256" : "rsa-sha256",
        SignatureMethods());

  const TCliInput input{"--in", in, "a SOAP envelope"};
  if (stream) {
    // One pass that keeps the envelope's bytes: the options that write more than the Security
    // header, or another key reference than the token, belong to the DOM path.
    std::vector<std::string> unsupported;
    if (!userName.empty()) unsupported.push_back("--username");
    if (!addresses.empty()) unsupported.push_back("--address");
    if (!action.empty()) unsupported.push_back("--action");
    if (!keyClass.empty()) unsupported.push_back("--key-class");
    if (keyRef && keyRef->Name != "bst") unsupported.push_back("--key-ref " + keyRef->Name);
    if (!unsupported.empty()) {
      std::string list;
      for (const std::string& name : unsupported) list += (list.empty() ? "" : ", ") + name;
      throw ECliUsageError("--stream does not take " + list);
    }
    TkxStreamSignOptions options;
    for (const std::string& ref : givenRefs) options.References.push_back(ref);
    options.BodyId = bodyId;
    options.SignatureId = signatureId;
    options.SignatureMethod = signatureMethod;
    options.DigestMethod = digestMethod;
    options.TimestampTTL = lifetime;
    options.MustUnderstand = mustUnderstand;
    const std::string source = ReadInput(IO, input);
    const TkxSoapMessage defaults;  // the message's configuration, as the DOM path signs with
    WithInputContext(input, [&] {
      SignEnvelopeStream(source, *signer, options, defaults.SecurityConfig(),
                         [&IO](std::string_view Bytes) { IO.Out << Bytes; });
    });
    return ecSuccess;
  }

  TkxSoapMessage message;
  std::string source = ReadInput(IO, input);
  // What the envelope already has decides the default references, the timestamp's and the
  // addressing headers'; an explicit --ref list alone needs none of it (and no second parse).
  const bool needIds = givenRefs.empty() || lifetime > 0 || signAddressing;
  const TkxSoapEnvelopeIds ids =
      needIds ? ReadSoapEnvelopeIds(source, message.SecurityConfig()) : TkxSoapEnvelopeIds();
  WithInputContext(input, [&] { message.LoadEnvelopeText(std::move(source), action); });

  // Without --ref the Body is signed, by the Id it has, else by the one it gets here.
  std::vector<std::string> refs;
  for (const std::string& ref : givenRefs) refs.push_back(AsReference(ref));
  std::string newBodyId = bodyId;
  if (givenRefs.empty()) {
    if (!ids.BodyUtilityId.empty()) {
      refs.push_back(AsReference(ids.BodyUtilityId));
    } else if (!bodyId.empty() || ids.BodyPlainId.empty()) {
      if (newBodyId.empty()) newBodyId = DefaultSoapBodyId;
      refs.push_back(AsReference(newBodyId));
    } else {
      refs.push_back(AsReference(ids.BodyPlainId));
    }
  }
  auto addReference = [&refs](const std::string& Id) {
    const std::string uri = AsReference(Id);
    if (std::find(refs.begin(), refs.end(), uri) == refs.end()) refs.push_back(uri);
  };

  message.SetBodyID(newBodyId);
  message.SetMustUnderstandSecurity(mustUnderstand);
  if (lifetime > 0) {
    message.Timestamp().SetMode(tmAutoCreate);
    message.Timestamp().SetAutoCreateTTL(lifetime);
    message.Timestamp().SetID(DefaultSoapTimestampId);
    // An envelope that has a timestamp keeps it, and there is no new one to sign.
    if (!ids.HasTimestamp) addReference(DefaultSoapTimestampId);
  }
  if (!userName.empty()) {
    TkxSoapUsernameToken& token = message.UsernameToken();
    token.SetMode(tmAutoCreate);
    token.SetUserName(userName);
    token.SetPassword(userPassword);
    token.SetPasswordType(digest ? kxwsse::PasswordDigest : kxwsse::PasswordText);
  }
  std::vector<std::string> given;
  for (size_t i = 0; i < addresses.size(); ++i) {
    const std::string& address = addresses[i];
    const size_t equals = address.find('=');
    if (equals == std::string::npos || equals == 0)
      throw ECliUsageError("--address takes NAME=VALUE");
    TkxSoapAddressItem* item = message.Addressing().Add();
    item->SetName(address.substr(0, equals));
    item->SetValue(address.substr(equals + 1));
    if (!signAddressing) continue;
    // The message writes no header that the envelope or an earlier item already has, nor any
    // after it; what it does not write cannot be signed.
    const std::string& name = item->Name();
    if (std::find(given.begin(), given.end(), name) != given.end())
      throw ECliUsageError("--address gives wsa:" + name +
                           " twice; with --sign-addressing each header is written once");
    given.push_back(name);
    const std::vector<std::string>& present = ids.AddressingHeaders;
    if (std::find(present.begin(), present.end(), name) != present.end())
      throw Exception("The envelope already has a wsa:" + name +
                      " header; --sign-addressing signs only the headers --address writes");
    item->SetID(DefaultSoapAddressingIdPrefix + std::to_string(i + 1));
    addReference(item->ID());
  }
  TkxSoapSignatureInfo& info = *message.Signatures().Add();
  info.SetID(signatureId);
  if (keyRef) {
    info.SetKeyClassName(keyRef->KeyClass);
    if (keyRef->X509Data != 0) info.KeyParameters().SetX509DataIncludeFlags(keyRef->X509Data);
  } else if (!keyClass.empty()) {
    info.SetKeyClassName(keyClass);
  }
  info.SetSignatureMethod(signatureMethod);
  for (const std::string& ref : refs)
    info.References().AddReference(ref)->SetDigestMethod(digestMethod);

  message.OnGetSigningCertificate = [signer](TkxSoapMessage&, TkxXmlKeyInfo*,
                                             TkxCertificate*& ACertificate, TkxCertificateList&,
                                             bool& Handled) {
    ACertificate = signer;
    Handled = true;
  };
  message.SignMessage();
  IO.Out << message.RequestSource().Text();
  return ecSuccess;
}

TCliCommandRegistration Registration({
    "sign",
    "sign a SOAP envelope with the certificate of a PKCS #12 file or a key and certificate file",
    "kxsoap sign --in FILE (--p12 FILE | --key FILE --cert FILE [--chain FILE])\n"
    "         [--password-env VAR | --password-file FILE]\n"
    "         [--ref ID ...] [--body-id ID] [--signature-id ID]\n"
    "         [--key-ref NAME | --key-class NAME] [--must-understand] [--timestamp TTL]\n"
    "         [--username U (--user-password-env VAR | --user-password-file FILE) [--digest]]\n"
    "         [--address NAME=VALUE ... [--sign-addressing]] [--action A]\n"
    "         [--signature-method NAME] [--digest-method NAME] [--stream | --preserve-bytes]",
    "Loads the envelope (its lines joined with CR LF), writes the WS-Security header and one XML\n"
    "signature (exclusive canonicalization; by default RSA-SHA256, or ECDSA-SHA256 for an EC\n"
    "key, with SHA-256 digests) over the referenced elements, and prints the signed message.\n"
    "Without --ref the Body is signed: by its wsu:Id, else by --body-id, else by its plain Id,\n"
    "else it gets wsu:Id Body-1. The timestamp of --timestamp is always signed, once, and with\n"
    "--sign-addressing so are the WS-Addressing headers of --address.\n"
    "With --stream (or --preserve-bytes) the envelope is read in one pass and printed byte for\n"
    "byte as it came, with only the Security header (first in the Header, or in a new Header)\n"
    "and the Body's new wsu:Id added; an envelope with a Security header is refused.\n",
    {
        cliopt::In().WithHelp("the SOAP envelope"),
        cliopt::P12().WithHelp("the signer's PKCS #12 file; its certificate with a private key"),
        cliopt::Key().WithHelp("the signer's private key (PEM or DER), instead of --p12; an "
                               "encrypted one needs a password option"),
        cliopt::Cert().WithHelp(
            "the signer's certificate (PEM or DER; of several, the one of the --key)"),
        cliopt::Chain().WithHelp("further certificates for --key/--cert (PEM or DER)"),
        cliopt::SecretEnv(cliopt::Password(), KeyPasswordNoun),
        cliopt::SecretFile(cliopt::Password(), KeyPasswordNoun),
        cliopt::Ref().WithHelp(
            "an element to sign, by its Id (with or without '#'); the reference URI is "
            "written as '#' and the Id. Without --ref the Body is signed"),
        ValueOption("body-id", TCliValueType::Text, "ID",
                    "puts wsu:Id=ID on the Body unless it has a wsu:Id (without --ref and "
                    "--body-id, a Body without any Id gets wsu:Id Body-1)"),
        ValueOption("signature-id", TCliValueType::Text, "ID",
                    "the Id of the ds:Signature element"),
        ChoiceOption(
            "key-ref", "NAME", KeyReferenceNames(),
            "how the key info names the signer's certificate: bst (the default) the certificate "
            "as a binary security token, x509 the same token form, ski its subject key identifier, "
            "thumbprint its SHA-1 thumbprint, or a ds:X509Data with its issuer and serial number "
            "(issuer-serial), subject key identifier (x509-ski), subject name (x509-subject) or "
            "the certificate itself (x509-cert). Only bst, x509 and x509-cert carry the "
            "certificate: for the others the receiver must know it (verify --cert)"),
        ValueOption(
            "key-class", TCliValueType::Text, "NAME",
            "the key info class instead of --key-ref (default TkxXmlX509CertificateKeyInfo: the "
            "certificate as a binary security token); also TkxXmlSKIKeyInfo, "
            "TkxXmlThumbprintKeyInfo, TkxXmlX509DataKeyInfo, TkxXmlX509KeyInfo"),
        FlagOption("must-understand", "a new Security header carries mustUnderstand=\"1\""),
        ValueOption(
            "timestamp", TCliValueType::Number, "TTL",
            "writes a wsu:Timestamp valid for TTL seconds from now, with wsu:Id TS-1, and signs "
            "it (an envelope that has a timestamp keeps it, unsigned)"),
        ValueOption("username", TCliValueType::Text, "U",
                    "writes a UsernameToken for user U with a nonce and a creation time"),
        cliopt::SecretEnv(cliopt::UserPassword(), "the UsernameToken's password"),
        cliopt::SecretFile(cliopt::UserPassword(), "the UsernameToken's password"),
        FlagOption("digest", "the token carries the password digest instead of the text"),
        RepeatableOption(
            "address", TCliValueType::Text, "NAME=VALUE",
            "a WS-Addressing header element (To, Action, MessageID, ...), written in the order "
            "given"),
        FlagOption("sign-addressing",
                   "the headers of --address get wsu:Id WSA-1, WSA-2, ... in that order and are "
                   "signed; the envelope's own WS-Addressing headers are not (sign those with "
                   "--ref), and one that --address names too is an error"),
        ValueOption("action", TCliValueType::Text, "A", "the SOAPAction of a SOAP 1.1 message"),
        AlgorithmOption("signature-method", SignatureMethods(),
                        "the signature method (default rsa-sha256, ecdsa-sha256 for an EC key)"),
        AlgorithmOption("digest-method", DigestMethods(),
                        "the digest method of every reference (default sha256)"),
        FlagOption("stream",
                   "signs in one streaming pass and keeps the envelope's bytes; the key info is "
                   "the token (--key-ref bst); not with --username, --address, --action or "
                   "--key-class"),
        FlagOption("preserve-bytes", "the same as --stream"),
    },
    "",
    RunSign,
});

}  // namespace
}  // namespace kx::cli
