// kxsoap send: posts a SOAP message to an HTTP(S) endpoint with the library's transport and
// prints the response; optionally decrypts the response and verifies its signatures with the
// checks of kxsoap verify.
#include <kxsoap/cli/kxCliCommand.h>
#include <kxsoap/cli/kxCliFiles.h>
#include <kxsoap/cli/kxCliKeys.h>
#include <kxsoap/cli/kxCliRequest.h>
#include <kxsoap/cli/kxCliSharedOptions.h>
#include <kxsoap/cli/kxCliVerify.h>
#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/platform/dom/domDocument.h>
#include <kxsoap/platform/rtl/rtlExceptions.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapMessage.h>
#include <kxsoap/transport/kxHttpTransport.h>
#include <kxsoap/xml/kxXmlUtils.h>
#include <kxsoap/xmlsec/kxXmlSecurityConfig.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

namespace kx::cli {
namespace {

// Built on the first call and kept for the whole run. SendOptions() calls this and the two
// functions after it while Registration is being initialized, and RunSend() passes the same
// objects to the code that reads the secrets, so the registered option names and the names looked
// up come from one definition.
const TCliSecret& AuthPassword() {
  static const TCliSecret secret{"auth-password", "the user's password",
                                 "--auth-password-env VAR or --auth-password-file FILE is needed"};
  return secret;
}

const TCliSecret& ClientPassword() {
  static const TCliSecret secret{
      "client-password", "the client key's password",
      "--client-password-env VAR or --client-password-file FILE is needed"};
  return secret;
}

const TCliSecret& DecryptPassword() {
  static const TCliSecret secret{
      "decrypt-password", "the decryption key's password",
      "--decrypt-password-env VAR or --decrypt-password-file FILE is needed"};
  return secret;
}

// The schemes of --auth, by name; "any" is every one, in the transport's order.
TkxAuthSchemes AuthSchemes(const std::string& Name) {
  // The match is exact, and the first name that fits returns. An empty name fits none and ends in
  // the usage error, which is why RunSend() passes "any" when --user comes without --auth.
  if (Name == "basic") return AuthScheme(asBasic);
  if (Name == "digest") return AuthScheme(asDigest);
  if (Name == "ntlm") return AuthScheme(asNtlm);
  if (Name == "negotiate") return AuthScheme(asNegotiate);
  if (Name == "any") return AnyAuthScheme;
  throw ECliUsageError("--auth is basic, digest, ntlm, negotiate or any");
}

// The fields a --header line may not set: the message writes them (use --action for the
// action), or the transport does.
constexpr const char* ReservedFields[] = {
    "Content-Type", "Content-Length", "Transfer-Encoding", "SOAPAction",          "Host",
    "Connection",   "Expect",         "Authorization",     "Proxy-Authorization",
};

// A --header value, "Name: value", checked and returned as the header line to send.
std::string HeaderLine(const std::string& Value) {
  // Only the first colon separates, so the value may hold more of them: "X-Time: 10:30" has the
  // name X-Time and the value 10:30. Without a colon the name stays empty and the check below
  // refuses the text.
  const size_t colon = Value.find(':');
  const std::string name = colon == std::string::npos ? std::string() : Value.substr(0, colon);
  // A blank is among the forbidden characters, so "X-A : 1" is refused for the space before its
  // colon, and so is a line that starts with a blank.
  const bool token =
      !name.empty() && name.find_first_of(" \t\r\n()<>@,;\\\"/[]?={}") == std::string::npos;
  // The whole text is searched for CR and LF, not just the name, because a line break in the value
  // would end this field and turn the rest into another header line. Past this check the name is
  // not empty, so colon is a real position and colon + 1 below is within the string.
  if (!token || Value.find_first_of("\r\n") != std::string::npos)
    throw ECliUsageError("--header takes \"Name: value\", not \"" + Value + "\"");
  for (const char* reserved : ReservedFields) {
    // SOAPAction gets its own hint because --action sets it. The other reserved names have no
    // replacement to point to, so they share the general explanation.
    if (SameText(name, reserved))
      throw ECliUsageError("--header cannot set " + name +
                           (SameText(name, "SOAPAction") ? " (use --action)"
                                                         : ": the message or the "
                                                           "transport writes it"));
  }
  // The line is rebuilt with one space after the colon, so "X-A:1" and "X-A:   1" both give "X-A:
  // 1". A field with nothing after its colon is accepted and has an empty value.
  return name + ": " + Trim(Value.substr(colon + 1));
}

// Seconds as given to --timeout (a positive number, fractions allowed), in milliseconds.
int64_t TimeoutMs(const std::string& Value) {
  // Receives the number of characters that std::stod consumed. The conversion stops quietly at the
  // first character that does not belong to the number, so "5s" yields 5 with used at 1 while the
  // text has 2 characters; comparing the two is what refuses it.
  size_t used = 0;
  double seconds = 0;
  try {
    seconds = std::stod(Value, &used);
  } catch (const std::exception&) {
    // Text without a number ("abc") and a number beyond the range of double ("1e999") both throw.
    // Zero makes them fail the same check as the other bad values, with the same message.
    used = 0;
  }
  // Written as !(seconds > 0) so that it also catches NaN, which std::stod accepts as "nan" and
  // for which a test of seconds <= 0 would be false. The upper limit refuses infinity and keeps
  // the product below at 1e12 or less, well inside int64_t.
  if (used == 0 || used != Value.size() || !(seconds > 0) || seconds > 1e9)
    throw ECliUsageError("--timeout takes a number of seconds greater than 0");
  // A value of 1.5 becomes 1500. A very small one such as 0.0001 rounds to 0 and is raised to 1,
  // so a timeout that was asked for never turns into zero milliseconds.
  return std::max<int64_t>(1, std::llround(seconds * 1000));
}

// The CA file of --cacert as a path the TLS library can open: a regular file as it is; standard
// input, a pipe or a FIFO copied into a temporary file of its own, removed when this goes.
class TCaFile {
 public:
  TCaFile(TCliIO& IO, const std::string& FileName) {
    // Without --cacert the path stays empty and nothing is created; RunSend() then hands that
    // empty path to the transport settings.
    if (FileName.empty()) return;
    const TCliInput input{"--cacert", FileName, "CA certificates"};
    struct stat st {};
    // The name "-" is excluded before stat(), since it means standard input even where a file of
    // that name exists. stat() follows symbolic links, so a link to a regular file is used in
    // place too. A name that stat() cannot resolve goes on to the read below.
    if (FileName != "-" && stat(FileName.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      ReadInput(IO, input);  // an unreadable file is named now, not by the TLS library later
      FPath = FileName;
      return;
    }
    // A pipe gives its bytes only once, so they are kept in memory for the copy. Reading comes
    // before the temporary file is created, so a failed read leaves no file behind.
    const std::string bytes = ReadInput(IO, input);
    // A TMPDIR that is set but empty counts as unset. Otherwise the name would start with
    // "/kxsoap-cacert-" and the file would land in the root directory.
    const char* dir = std::getenv("TMPDIR");
    std::string name = std::string(dir && *dir ? dir : "/tmp") + "/kxsoap-cacert-XXXXXX";
    // mkstemp() replaces the six X characters in place, which is why it gets the writable buffer
    // of name, and creates and opens the file in one step. Afterwards name holds the real path,
    // which is the one to keep.
    const int fd = mkstemp(name.data());
    if (fd < 0) {
      // Saved at once, because building the arguments of the exception makes further calls that
      // may change errno.
      const int error = errno;
      RaiseWithCode(rtl_err::FCreateError, error, name, SysErrorMessage(error));
    }
    FTemporary = true;
    FPath = name;
    const bool written =
        write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    // Taken before close(), which may set errno itself and hide the reason of the write error.
    const int error = errno;
    close(fd);
    if (!written) RaiseWithCode(rtl_err::WriteError, error);
  }
  // Two copies would hold the same path, and the first one destroyed would remove the file under
  // the other.
  TCaFile(const TCaFile&) = delete;
  TCaFile& operator=(const TCaFile&) = delete;
  // The flag separates the two kinds of path: a file the user named is left in place, and only the
  // copy made here is deleted.
  ~TCaFile() {
    if (FTemporary) unlink(FPath.c_str());
  }
  const std::string& Path() const { return FPath; }

 private:
  std::string FPath;
  bool FTemporary = false;
};

// Whether the first Security header of Envelope lists a ds:Signature before any
// xenc:EncryptedKey: the sender encrypted first and signed the result, so the receiver verifies
// first. Otherwise (signed, then encrypted) it decrypts first.
bool SignatureComesFirst(const std::string& Envelope) {
  // The text is parsed into a document of its own, apart from the response message. Text that does
  // not parse gives false, which selects decrypting first.
  IXMLDOMDocument document = IXMLDOMDocument::Create();
  if (!document.loadXML(Envelope)) return false;
  const std::vector<IXMLDOMElement> security =
      FindElementsByNameNS(document, kxns::WsseExtension, {"Security"});
  if (security.empty()) return false;
  // Only the direct children count, and the first of the two element kinds decides. Timestamp,
  // Signature, EncryptedKey gives true; EncryptedKey, Signature gives false. An EncryptedKey
  // nested deeper, for example inside a key info, is not looked at.
  for (IXMLDOMNode child = security[0].firstChild(); child; child = child.nextSibling()) {
    // White space between the elements shows up as text nodes, and comments are nodes too; neither
    // says anything about the order.
    if (child.nodeType() != NODE_ELEMENT) continue;
    if (child.namespaceURI() == kxns::XmlDsig && child.baseName() == "Signature") return true;
    if (child.namespaceURI() == kxns::XmlEnc && child.baseName() == "EncryptedKey") return false;
  }
  return false;
}

// Goes to the error stream, so that standard output carries nothing but the response. The first
// line is written even when the code is empty; the node, role and detail appear only when the
// fault has them.
void PrintFault(std::ostream& Err, const TkxSoapFault& Fault) {
  Err << "SOAP Fault: " << Fault.Code << (Fault.Reason.empty() ? "" : ": " + Fault.Reason) << "\n";
  for (const std::string& subcode : Fault.Subcodes) Err << "  Subcode: " << subcode << "\n";
  if (!Fault.Node.empty()) Err << "  Node: " << Fault.Node << "\n";
  if (!Fault.Role.empty()) Err << "  Role: " << Fault.Role << "\n";
  if (!Fault.Detail.empty()) Err << "  Detail: " << Fault.Detail << "\n";
}

// The response as received: the envelope's text, or the body of a response that is no SOAP
// message (an error page) byte for byte.
void PrintResponse(std::ostream& Out, TkxSoapMessage& Response) {
  // A response with an XML part prints only that part's text; attachments of a multipart response
  // are not written. After DecryptMessage() this is the place where the decrypted envelope comes
  // out.
  if (const TkxXmlItem* part = Response.FirstXmlPart()) {
    Out << part->XmlText();
    return;
  }
  std::unique_ptr<TStream> body = Response.CreateBodyStream();
  char buffer[64 * 1024];
  // Copies in pieces of up to 64 KB until Read() returns 0 or less. The count goes to write(), so
  // zero bytes in a binary body are kept and a short last piece does not bring along old buffer
  // content.
  for (int64_t n; (n = body->Read(buffer, sizeof buffer)) > 0;)
    Out.write(buffer, static_cast<std::streamsize>(n));
}

// Works in a fixed order: read the options, check their combinations, load certificates and the
// message, send, then check and print the response. Wrong options are thrown as ECliUsageError
// before the request goes out; the return value is the exit code.
int RunSend(TCliArgs& Args, TCliIO& IO) {
  const std::vector<std::string> urls = Args.Positional();
  const std::string in = Args.Value("in");
  const std::string action = Args.Value("action");
  const std::vector<std::string> headers = Args.Values("header");
  const std::string auth = Args.Value("auth");
  const std::string user = Args.Value("user");
  const std::string cacert = Args.Value("cacert");
  const bool insecure = Args.Has("insecure");
  const std::string proxy = Args.Value("proxy");
  const std::string timeout = Args.Value("timeout");
  if (urls.size() != 1) throw ECliUsageError("kxsoap send takes one URL");
  if (in.empty()) throw ECliUsageError("--in FILE is needed");
  // Checked here, before an input file is opened, and kept until the request is loaded. The lines
  // then go to the message's header exactly as HeaderLine() built them.
  std::vector<std::string> headerLines;
  for (const std::string& header : headers) headerLines.push_back(HeaderLine(header));

  TkxHttpTransportSettings settings;
  settings.Url = urls[0];
  // The reverse is allowed: --user without --auth selects "any".
  if (!auth.empty() && user.empty()) throw ECliUsageError("--auth needs --user USER");
  if (!user.empty()) {
    settings.Server.User = user;
    settings.Server.Schemes = AuthSchemes(auth.empty() ? "any" : auth);
    settings.Server.Password = ReadSecret(Args, AuthPassword(), IO);
    // Basic asked for by name may go over plain http; "any" keeps the transport's refusal.
    settings.AllowBasicOverHttp = auth == "basic";
  } else if (SecretGiven(Args, AuthPassword())) {
    // Without a user the password would have no effect, so giving one is reported instead of being
    // ignored.
    throw ECliUsageError("--auth-password-env and --auth-password-file go with --user USER");
  }
  settings.InsecureSkipVerify = insecure;
  settings.ProxyUrl = proxy;
  // Without --timeout the value that the settings object starts with stays in force.
  if (!timeout.empty()) settings.TimeoutMs = TimeoutMs(timeout);
  // The prefix has to agree with the names that SendOptions() registers, here client-p12,
  // client-key and client-cert; the same goes for "decrypt-" two lines further down.
  const TCliKeyFiles clientFiles = ReadKeyFiles(Args, IO, {"client-", ClientPassword(), false});
  const TCliReceiverSettings receiver = ReadReceiverSettings(Args, IO);
  const TCliKeyFiles decryptFiles = ReadKeyFiles(Args, IO, {"decrypt-", DecryptPassword(), false});
  // Stands after the last read from Args. An option added to this command has to be read above
  // this line as well.
  Args.CheckAllUsed();
  // The signatures are verified only when a trust option is given, so these two options alone
  // would judge nothing.
  if (!receiver.TrustGiven() && receiver.SignerOptionGiven())
    throw ECliUsageError(
        "--subject and --min-key-bits judge the response's signers: give --trust-ca, "
        "--trust-system, --cert or --p12 too");
  if (insecure)
    IO.Err << "kxsoap send: warning: --insecure: the server's certificate and host name are not "
              "verified\n";
  // The colon matters: an "https:" address does not start with "http:". The warning is limited to
  // basic asked for by name, since with "any" the transport refuses basic over plain http.
  if (auth == "basic" && StartsText("http:", settings.Url))
    IO.Err << "kxsoap send: warning: Basic authorization sends the password in clear text over "
              "http\n";
  WarnAboutTrust(IO, "send", receiver);

  // Has to live until Send() is done, because the settings hold only the path. As a local declared
  // before the transport it is destroyed after it, on a return as well as on an exception.
  const TCaFile caFile(IO, cacert);
  settings.CAFile = caFile.Path();
  // Declared at function level and not inside the conditions, because the pointers taken from the
  // two loads are used until the response is decrypted. The TLS client certificate and the
  // decryption key each get their own store.
  TkxCertificateStore clientStore, decryptStore;
  if (!clientFiles.P12.empty() || !clientFiles.Key.empty())
    settings.ClientCertificate = &LoadKeyCertificate(IO, clientFiles, clientStore);
  // Null means that no decryption was asked for; the steps after the exchange test this pointer
  // instead of the options.
  TkxCertificate* recipient = nullptr;
  if (!decryptFiles.P12.empty() || !decryptFiles.Key.empty())
    recipient = &LoadKeyCertificate(IO, decryptFiles, decryptStore);
  TCliReceiverChecks checks(IO, receiver);

  TCliRequestMessage request;
  request.Load(IO, {"--in", in, "a SOAP message"}, action);
  for (const std::string& line : headerLines) request.Message().Header().ExtraFields().Add(line);

  TkxSoapMessage response;
  // The receiver's checks and the recipient are set on the response before Send() fills it.
  checks.Apply(response);
  if (recipient) SetRecipient(response, *recipient);
  // Comes after the last change to settings: by now the address, credentials, CA path and client
  // certificate are all in place.
  TkxHttpTransport transport(settings);
  const TkxHttpResult result = transport.Send(request.Message(), response);
  // Printed before the response is examined, so the status is visible even when decryption or
  // verification throws later.
  IO.Err << "HTTP " << result.Status << (result.Reason.empty() ? "" : " " + result.Reason) << "\n";

  // Tested before the status, because a SOAP fault usually arrives with HTTP 500: such an answer
  // returns ecSoapFault and not ecFailure. The response is printed as received, neither decrypted
  // nor verified.
  if (result.Fault.Present) {
    PrintFault(IO.Err, result.Fault);
    PrintResponse(IO.Out, response);
    return ecSoapFault;
  }
  // Only 200 to 299 goes on: 202 passes, while 302 and 404 print their body and return ecFailure.
  if (result.Status < 200 || result.Status > 299) {
    PrintResponse(IO.Out, response);
    IO.Err << "kxsoap send: the server answered " << result.Status
           << (result.Reason.empty() ? "" : " " + result.Reason) << "\n";
    return ecFailure;
  }

  // The response's protection is undone in the order its Security header lists it.
  const bool verify = receiver.TrustGiven();
  // The order matters only when both steps are asked for, so the envelope is parsed for it only
  // then. The && chain also guarantees that FirstXmlPart() is not null before its text is taken.
  const bool verifyFirst = verify && recipient && response.FirstXmlPart() &&
                           SignatureComesFirst(response.FirstXmlPart()->XmlText());
  int exitCode = ecSuccess;
  // Captures by reference, since it reports its result through exitCode. The verdicts are read
  // after VerifyMessage(), and a bad one changes only the exit code: the steps after it still run
  // and the response is still printed.
  auto verifyResponse = [&] {
    response.VerifyMessage();
    const std::vector<TCliSignerVerdict> verdicts = checks.Verdicts(response);
    PrintSignatures(IO.Err, response, verdicts);
    exitCode = VerdictExitCode(verdicts);
  };
  // When verification is asked for, exactly one of the two calls runs. With the signature listed
  // first the steps are verify, decrypt; otherwise decrypt, verify. Swapping them would check the
  // signature over content in another state than the one that was signed.
  if (verifyFirst) verifyResponse();
  if (recipient) response.DecryptMessage();
  if (verify && !verifyFirst) verifyResponse();
  // Reached only if neither step threw, so a response that is refused leaves standard output
  // empty.
  PrintResponse(IO.Out, response);
  return exitCode;
}

// Options of the response's checks, with help texts about the response.
std::vector<TCliOption> ResponseOptions() {
  std::vector<TCliOption> options;
  // The options are picked by name, and one that matches none of the names keeps its help text. A
  // renamed option would therefore fall back silently to the wording of the shared list. Their
  // order is kept.
  for (TCliOption& option : ReceiverOptions()) {
    if (option.Name == "cert")
      option = option.WithHelp(
          "the response signer's certificate (PEM, the first certificate, or DER): every "
          "signature of the response must verify with it, and it is trusted");
    else if (option.Name == "p12")
      option = option.WithHelp("the same with the certificate of a PKCS #12 file");
    else if (option.Name == "trust-ca")
      option = option.WithHelp(
          "verify the response: CA certificates (PEM, one or many, or DER) that its signers' "
          "chains may end at");
    else if (option.Name == "profile")
      option = option.WithHelp(
          "the receiver's profile for the response, as kxsoap verify and kxsoap decrypt have it");
    options.push_back(std::move(option));
  }
  return options;
}

std::vector<TCliOption> SendOptions() {
  std::vector<TCliOption> options{
      cliopt::In().WithHelp(
          "the message to send: a SOAP envelope, or a composed message with its header lines "
          "(kxsoap compose, multipart with attachments too)"),
      ValueOption("action", TCliValueType::Text, "URI",
                  "the SOAP action (SOAPAction field for SOAP 1.1, the content type's action "
                  "parameter for SOAP 1.2); replaces a composed message's"),
      RepeatableOption("header", TCliValueType::Text, "'NAME: VALUE'",
                       "a further header field of the request"),
      ChoiceOption("auth", "SCHEME", {"basic", "digest", "ntlm", "negotiate", "any"},
                   "the authorization scheme to answer the server's challenge with; any (the "
                   "default with --user): the first the server offers of negotiate, ntlm, digest "
                   "and basic, where basic is refused over plain http"),
      ValueOption("user", TCliValueType::Text, "USER",
                  "the user to authorize as (DOMAIN\\user for ntlm and negotiate)"),
      cliopt::SecretEnv(AuthPassword()),
      cliopt::SecretFile(AuthPassword()),
      ValueOption("cacert", TCliValueType::Path, "FILE",
                  "the CA certificates (PEM) that the server's certificate must chain to, "
                  "instead of the system's"),
      FlagOption("insecure", "do not verify the server's certificate and host name (warned)"),
      ValueOption("client-p12", TCliValueType::Path, "FILE",
                  "the TLS client certificate with its key, a PKCS #12 file"),
      ValueOption("client-key", TCliValueType::Path, "FILE",
                  "the TLS client key (PEM or DER), instead of --client-p12"),
      ValueOption("client-cert", TCliValueType::Path, "FILE",
                  "the TLS client certificate of --client-key (PEM or DER)"),
      cliopt::SecretEnv(ClientPassword()),
      cliopt::SecretFile(ClientPassword()),
      ValueOption("proxy", TCliValueType::Text, "URL",
                  "the proxy to send through (default: the http_proxy and https_proxy "
                  "environment variables)"),
      ValueOption("timeout", TCliValueType::Number, "S",
                  "give up when the exchange takes longer than S seconds"),
  };
  // These are the options that ReadReceiverSettings() relies on, so they come from the shared list
  // and are not written out again here.
  for (TCliOption& option : ResponseOptions()) options.push_back(std::move(option));
  options.push_back(ValueOption("decrypt-p12", TCliValueType::Path, "FILE",
                                "decrypt the response with the key of this PKCS #12 file"));
  options.push_back(ValueOption("decrypt-key", TCliValueType::Path, "FILE",
                                "decrypt the response with this key (PEM or DER)"));
  options.push_back(ValueOption("decrypt-cert", TCliValueType::Path, "FILE",
                                "the certificate of --decrypt-key (PEM or DER)"));
  options.push_back(cliopt::SecretEnv(DecryptPassword()));
  options.push_back(cliopt::SecretFile(DecryptPassword()));
  return options;
}

// Constructed during static initialization, which registers the command; RunSend() is reached only
// through the pointer handed over here. The unnamed namespace lets other commands use the same
// object name.
TCliCommandRegistration Registration({
    "send",
    "send a SOAP message over HTTP or HTTPS and check the response",
    "kxsoap send URL --in FILE [--action URI] [--header 'NAME: VALUE']...\n"
    "       [--auth basic|digest|ntlm|negotiate|any] [--user USER (--auth-password-env VAR |\n"
    "       --auth-password-file FILE)] [--cacert FILE] [--insecure]\n"
    "       [--client-p12 FILE | --client-key FILE --client-cert FILE]\n"
    "       [--client-password-env VAR | --client-password-file FILE] [--proxy URL]\n"
    "       [--timeout S] [--trust-ca FILE]... [--trust-system] [--cert FILE | --p12 FILE]\n"
    "       [--subject REGEX]... [--min-key-bits N] [--profile default|strict] [--actor URI]\n"
    "       [--decrypt-p12 FILE | --decrypt-key FILE --decrypt-cert FILE]\n"
    "       [--decrypt-password-env VAR | --decrypt-password-file FILE]",
    "Posts the message of --in, as it is (a signed message stays signed), to URL and prints\n"
    "the response's envelope (or the body of a response that is no SOAP message) on standard\n"
    "output, and the status line and any SOAP Fault on standard error. With --trust-ca,\n"
    "--trust-system, --cert or --p12 the response's signatures are verified as kxsoap verify\n"
    "verifies a message (the same options, the verdict per signature on standard error); with\n"
    "--decrypt-p12 or --decrypt-key it is decrypted first (or after verification when its\n"
    "Security header lists the signature before the encrypted key).\n",
    SendOptions(),
    "Exit codes: 0 the server answered with a 2xx status (and the response verified and its\n"
    "signers are trusted, when asked); 1 a transport error, another HTTP status, or a response\n"
    "that is refused (its signature does not verify, it cannot be decrypted); 2 wrong options;\n"
    "3 the response's signatures verified, but a signer is not trusted; 4 the server answered\n"
    "with a SOAP Fault.\n",
    RunSend,
});

}  // namespace
}  // namespace kx::cli
