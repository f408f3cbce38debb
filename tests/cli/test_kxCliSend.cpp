// kxsoap send against a real Apache httpd started by the test: the transport tests' echo and
// fault endpoint (tests/transport/soap.cgi) over http, https and Digest authorization, and a
// WS-Security receiver written with python-xmlsec (wss_receiver.cgi beside this file) that
// verifies our signed requests with its own library and signs (and encrypts) its responses.
#include <kxtest/kxFiles.h>
#include <kxtest/kxFixtures.h>
#include <kxtest/kxHttpd.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kx {
namespace {

using kxtest::ShellQuote;

// Unlike a message signed by an explicit reference, this Body has no Id and there is no Header;
// Signed() and the pipe test run sign on it without --ref.
const std::string Envelope =
    "<soap:Envelope xmlns:soap=\"http://schemas.xmlsoap.org/soap/envelope/\"><soap:Body>"
    "<m:Ping xmlns:m=\"urn:m\">hello</m:Ping></soap:Body></soap:Envelope>";

// An empty Part is found in any text, so a caller that expects no output has to test for that
// separately.
bool Contains(const std::string& Text, const std::string& Part) {
  return Text.find(Part) != std::string::npos;
}

using kxtest::EchoField;

// One httpd serves all tests of the suite, since starting it is costly, while each test gets a
// scratch folder of its own. The static members are set in SetUpTestSuite and read by the URL
// helpers, so those work only once the suite is set up.
class CliSend : public testing::Test {
 protected:
  static inline std::unique_ptr<kxtest::THttpd> Server;
  // Both ports must be known before the configuration is written, as it names the TLS port in its
  // VirtualHost.
  static inline int Http = 0, Https = 0;
  static inline std::string Dir;

  // The order matters: the server object supplies the directory, the scripts, keys and password
  // file are put there, and the configuration that points to them is passed to Start last.
  static void SetUpTestSuite() {
    const std::string tests = std::string(KX_TEST_DATA_DIR) + "/..";
    const std::string transport = kxtest::FixtureDir("transport");
    const std::string send = kxtest::FixtureDir("send");
    Http = kxtest::FreePort();
    Https = kxtest::FreePort();
    Server = std::make_unique<kxtest::THttpd>("kxsoap-send", std::vector<int>{Http, Https});
    Dir = Server->Dir();
    // The CGIs and the receiver's keys where the server's worker user can read them.
    mkdir((Dir + "/cgi").c_str(), 0755);
    mkdir((Dir + "/keys").c_str(), 0755);
    kxtest::RunChecked(
        {"cp", tests + "/transport/soap.cgi", tests + "/cli/wss_receiver.cgi", Dir + "/cgi/"});
    // The receiver gets its own key but just the certificate of the client, which is enough to
    // verify the client's signatures and to encrypt to it.
    for (const char* f : {"client.pem", "responder.pem", "responder.key"})
      kxtest::RunChecked({"cp", send + "/" + f, Dir + "/keys/"});
    // The capital X gives search permission on directories and keeps scripts executable that
    // already were, without making the key files executable.
    kxtest::RunChecked({"chmod", "-R", "a+rX", Dir + "/cgi", Dir + "/keys"});
    // Digest password files hold the MD5 of "user:realm:password". The realm here must be the same
    // as AuthName in the configuration below, and the password the same as KX_AUTH in Kxsoap(), or
    // each login fails.
    const std::string md5 =
        kxtest::RunChecked({"openssl", "md5", "-r"}, {.Input = "bob:kx realm:Circle Of Life"});
    // With -r openssl prints the hash first and then the input name, so the text up to the first
    // space is the hash. The stream is a temporary and closes at the end of this statement, which
    // completes the file before the server reads it.
    std::ofstream(Dir + "/digest.pw") << "bob:kx realm:" << md5.substr(0, md5.find(' ')) << "\n";
    // Sets the mode explicitly, because the umask could have kept the server's worker user from
    // reading the file.
    chmod((Dir + "/digest.pw").c_str(), 0644);

    std::string conf;
    // SetEnv hands the key directory to the CGI scripts as an environment variable.
    conf += "KeepAlive On\nSSLSessionCache none\nSetEnv KX_SEND_FIXTURES " + Dir + "/keys\n";
    // The paths /plain and /digest run the same script. Only the second is covered by the Location
    // block, so the two differ in authorization alone.
    conf += "ScriptAlias /plain " + Dir + "/cgi/soap.cgi\n";
    conf += "ScriptAlias /digest " + Dir + "/cgi/soap.cgi\n";
    conf += "ScriptAlias /receiver " + Dir + "/cgi/wss_receiver.cgi\n";
    conf +=
        "<Location /digest>\n AuthType Digest\n AuthName \"kx realm\"\n AuthDigestDomain "
        "/digest/\n AuthDigestProvider file\n AuthUserFile " +
        Dir + "/digest.pw\n Require valid-user\n</Location>\n";
    // TLS is switched on for the second port alone; the first one keeps serving plain http.
    conf += "<VirtualHost 127.0.0.1:" + std::to_string(Https) +
            ">\n SSLEngine on\n SSLCertificateFile " + transport +
            "/server.pem\n SSLCertificateKeyFile " + transport + "/server.key\n</VirtualHost>\n";
    // The modules have to match the directives above: alias and cgi for ScriptAlias, env for
    // SetEnv, the auth modules for the Location block and ssl for the VirtualHost. A directive
    // whose module is not loaded stops httpd at startup.
    Server->Start(conf, {"authz_core", "authz_user", "authn_core", "authn_file", "auth_digest",
                         "alias", "cgi", "env", "socache_shmcb", "ssl"});
  }

  // The server is destroyed here rather than with the static variables at program exit.
  static void TearDownTestSuite() { Server.reset(); }

  void SetUp() override { Scratch = std::make_unique<kxtest::TScratchDir>("cli-send"); }

  static std::string Url(const std::string& Path) {
    return "http://127.0.0.1:" + std::to_string(Http) + Path;
  }
  // Host can be changed to reach the same server by a name that the certificate check does not
  // accept, as the --insecure row does with 127.0.0.1.
  static std::string SecureUrl(const std::string& Path, const std::string& Host = "localhost") {
    return "https://" + Host + ":" + std::to_string(Https) + Path;
  }
  static std::string Send(const std::string& Name) { return kxtest::Fixture("send", Name); }
  static std::string Transport(const std::string& Name) {
    return kxtest::Fixture("transport", Name);
  }

  // A file of the scratch folder with Content.
  std::string File(const std::string& Name, const std::string& Content) {
    // A second call with the same name replaces the content. The path is returned so that the call
    // can stand directly in an argument list.
    kxtest::WriteFile(Scratch->File(Name), Content);
    return Scratch->File(Name);
  }
  // The tool with Args; the passwords of the fixtures in KX_PW and KX_AUTH.
  static kxtest::TCommandResult Kxsoap(const std::vector<std::string>& Args,
                                       const std::string& Input = "") {
    std::vector<std::string> argv = {kxtest::KxsoapTool()};
    argv.insert(argv.end(), Args.begin(), Args.end());
    // Both variables are set for each run; a test chooses between them through its password
    // option. Input is empty unless the caller passes one.
    return kxtest::RunProgram(
        argv, {.Input = Input, .Env = {{"KX_PW", "kx-secret"}, {"KX_AUTH", "Circle Of Life"}}});
  }
  // A request signed by the client of the send fixtures (or by Signer).
  std::string Signed(const std::string& Signer = "client.p12") {
    // Writes in.xml again itself, so a test can call Signed() without preparing anything.
    const kxtest::TCommandResult r = Kxsoap({"sign", "--in", File("in.xml", Envelope), "--p12",
                                             Send(Signer), "--password-env", "KX_PW"});
    EXPECT_EQ(r.ExitCode, 0) << r.Error;
    // The name is the same for every signer: a path from an earlier call then refers to the newest
    // request. Tests that need the first one must use it before they call Signed() again.
    return File("signed.xml", r.Output);
  }

  std::unique_ptr<kxtest::TScratchDir> Scratch;
};

TEST_F(CliSend, PostsOverHttpAndHttps) {
  const std::string in = File("in.xml", Envelope);
  // Args begins with the URL, followed by the options of the case; the loop puts "send" before
  // them and the message and action after them.
  struct Row {
    const char* Name;
    std::vector<std::string> Args;
    int ExitCode;
    const char* Error;  // a part of standard error
  } rows[] = {
      {"http", {Url("/plain/echo")}, 0, "HTTP 200 OK\n"},
      {"https with --cacert",
       {SecureUrl("/plain/echo"), "--cacert", Transport("root.pem")},
       0,
       "HTTP 200 OK\n"},
      {"https, the CA from standard input",
       {SecureUrl("/plain/echo"), "--cacert", "-"},
       0,
       "HTTP 200 OK\n"},
      {"https without the CA", {SecureUrl("/plain/echo")}, 1, "The TLS connection to"},
      {"https, wrong CA",
       {SecureUrl("/plain/echo"), "--cacert", Transport("other-root.pem")},
       1,
       "The TLS connection to"},
      {"https, wrong host, --insecure",
       {SecureUrl("/plain/echo", "127.0.0.1"), "--insecure"},
       0,
       "warning: --insecure"},
      {"no server", {"http://127.0.0.1:1/x"}, 1, "Cannot connect to"},
      {"not found", {Url("/nowhere")}, 1, "the server answered 404 Not Found"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::vector<std::string> args = {"send"};
    args.insert(args.end(), row.Args.begin(), row.Args.end());
    // The same action is sent in each row, so that the echo can prove that the request itself
    // arrived and not just that some answer came back.
    args.insert(args.end(), {"--in", in, "--action", "urn:kx:ping"});
    // The CA certificate is on standard input in all rows, but the tool is pointed to it by
    // "--cacert -" alone. The row without a CA still has to fail with it there.
    const kxtest::TCommandResult r = Kxsoap(args, kxtest::ReadFile(Transport("root.pem")));
    EXPECT_EQ(r.ExitCode, row.ExitCode) << r.Error;
    EXPECT_TRUE(Contains(r.Error, row.Error)) << r.Error;
    // Rows that fail are judged by exit code and message; an echo exists only where the server
    // accepted the request.
    if (row.ExitCode == 0) {
      EXPECT_EQ(EchoField(r.Output, "Action"), "urn:kx:ping");
      EXPECT_TRUE(Contains(r.Output, "<s:Envelope")) << r.Output;
    }
  }
}

TEST_F(CliSend, FaultIsExitCode4WithTheFaultOnStandardError) {
  const std::string out = Scratch->File("response.xml");
  // The URL stands before the options here, and --out takes the response away from standard output
  // so that it can be read back from a file.
  const kxtest::TCommandResult r =
      Kxsoap({"send", Url("/plain/fault11"), "--in", File("in.xml", Envelope), "--out", out});
  EXPECT_EQ(r.ExitCode, 4) << r.Error;
  // The whole of standard error is compared, so the order is fixed: the HTTP status line, code and
  // text of the Fault, then the indented role and detail.
  EXPECT_EQ(r.Error,
            "HTTP 500 Internal Server Error\nSOAP Fault: s:Server: Out of coffee\n"
            "  Role: urn:kx:kitchen\n  Detail: <k:Pot xmlns:k=\"urn:kx\">empty</k:Pot>\n");
  // The fault is the command's verdict: --out holds the response.
  EXPECT_TRUE(Contains(kxtest::ReadFile(out), "<faultstring>Out of coffee</faultstring>"));
}

TEST_F(CliSend, DigestAuthorization) {
  const std::string in = File("in.xml", Envelope);
  kxtest::TCommandResult r = Kxsoap({"send", Url("/digest/echo"), "--in", in, "--auth", "digest",
                                     "--user", "bob", "--auth-password-env", "KX_AUTH"});
  EXPECT_EQ(r.ExitCode, 0) << r.Error;
  // The name comes from the server's echo, so it shows that httpd accepted the login, not merely
  // that the tool sent one.
  EXPECT_EQ(EchoField(r.Output, "User"), "bob");

  // A wrong password: the server's 401 is the result.
  r = Kxsoap({"send", Url("/digest/echo"), "--in", in, "--user", "bob", "--auth-password-file",
              File("wrong", "not it\n")});
  // A refused login counts as an ordinary failure with 1, unlike a SOAP Fault, which gives 4.
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_TRUE(Contains(r.Error, "the server answered 401 Unauthorized")) << r.Error;
}

TEST_F(CliSend, HeaderFieldsAndActionReachTheServer) {
  // The value has spaces around it on purpose: the server must see "one two", with the outer
  // spaces gone and the inner one kept. CGI passes header fields in upper case with underscores,
  // so X-Kx-Test comes back as HTTP_X_KX_TEST.
  const kxtest::TCommandResult r =
      Kxsoap({"send", Url("/receiver/fields"), "--in", File("in.xml", Envelope), "--header",
              "X-Kx-Test:  one two ", "--action", "urn:kx:act"});
  EXPECT_EQ(r.ExitCode, 0) << r.Error;
  EXPECT_TRUE(Contains(r.Output, "<r:HTTP_SOAPACTION>urn:kx:act</r:HTTP_SOAPACTION>")) << r.Output;
  EXPECT_TRUE(Contains(r.Output, "<r:HTTP_X_KX_TEST>one two</r:HTTP_X_KX_TEST>")) << r.Output;
}

TEST_F(CliSend, ComposedMultipartMessageIsSentAsItIs) {
  // The length is given for the attachment because its first byte is zero, where a C string would
  // end. With its control and non-ASCII bytes the data would be changed by any treatment as text.
  const std::string composed =
      Kxsoap({"compose", "--xml", File("in.xml", Envelope), "--attach",
              File("data.bin", std::string("\0\x01\xff attachment\r\n", 15)) +
                  ":application/octet-stream"})
          .Output;
  // The composed message starts with its MIME header, which ends at the first empty line; the 4
  // skips CR LF CR LF. What follows is the part expected as the HTTP body.
  const std::string body = composed.substr(composed.find("\r\n\r\n") + 4);
  const kxtest::TCommandResult r = Kxsoap({"send", Url("/plain/echo"), "--in", "-"}, composed);
  ASSERT_EQ(r.ExitCode, 0) << r.Error;
  // The content type must come from the header of the composed message, as the command gives none.
  EXPECT_TRUE(Contains(EchoField(r.Output, "ContentType"), "multipart/related")) << r.Output;
  EXPECT_EQ(EchoField(r.Output, "Length"), std::to_string(body.size()));
  // Length and hash together show that no byte of the body changed on the way. The first 64
  // characters of the openssl output are the SHA-256 value in hexadecimal.
  EXPECT_EQ(EchoField(r.Output, "Sha256"),
            kxtest::RunChecked({"openssl", "sha256", "-r"}, {.Input = body}).substr(0, 64));
}

TEST_F(CliSend, PipeFromSignToAPythonXmlsecReceiver) {
  // The two tools are joined by a real shell pipe. Paths and URL are quoted because the shell
  // would otherwise split or interpret special characters in them.
  const std::string command =
      ShellQuote(kxtest::KxsoapTool()) + " sign --in " + ShellQuote(File("in.xml", Envelope)) +
      " --p12 " + ShellQuote(Send("client.p12")) + " --password-env KX_PW | " +
      ShellQuote(kxtest::KxsoapTool()) + " send " + ShellQuote(Url("/receiver/signed")) +
      " --in - --trust-ca " + ShellQuote(Send("root.pem"));
  // The variable is set for the shell, and sign inherits it from there; the command line contains
  // just its name.
  const kxtest::TCommandResult r = kxtest::RunShell(command, {.Env = {{"KX_PW", "kx-secret"}}});
  EXPECT_EQ(r.ExitCode, 0) << r.Error;
  // The answer is written by the receiver after its own check, so this covers our signature, while
  // the signer lines on standard error cover the one in the response.
  EXPECT_TRUE(Contains(r.Output, ">request verified</r:Answer>")) << r.Output;
  EXPECT_TRUE(Contains(r.Error,
                       "Signer: C=DE, O=kxsoap send tests, CN=Send responder\n"
                       "  Trust: trusted\n"))
      << r.Error;
}

// The rows differ in what the receiver does to its response and in what the tool is told to trust;
// the request is the same for all of them. The second loop turns to requests that the receiver
// itself refuses.
TEST_F(CliSend, ResponsesOfThePythonXmlsecReceiver) {
  const std::string request = Signed();
  // The second certificate did not issue the responder's, so it stands for a CA that is valid but
  // the wrong one.
  const std::string root = Send("root.pem"), other = Send("other-root.pem");
  // An untrusted signer and a broken signature end differently: the wrong CA gives 3 and still
  // prints the response, a tampered response gives 1 and prints nothing. With no trust option
  // nothing is verified, so the same tampered response passes with 0. Without a decryption key the
  // encrypted response also gives 1 and no output.
  struct Row {
    const char* Name;
    // Chooses the behaviour of the receiver script; it is appended to /receiver.
    std::string Path;
    std::vector<std::string> Args;
    int ExitCode;
    const char* Error;   // a part of standard error
    const char* Output;  // a part of standard output; empty: none
  } rows[] = {
      {"trusted", "/signed", {"--trust-ca", root}, 0, "Trust: trusted", "request verified"},
      {"pinned", "/signed", {"--cert", Send("responder.pem")}, 0, "Trust: trusted", "verified"},
      {"wrong CA",
       "/signed",
       {"--trust-ca", other},
       3,
       "not trusted: the chain does not end at a trusted anchor",
       "request verified"},
      {"tampered", "/tampered", {"--trust-ca", root}, 1, "HTTP 200 OK", ""},
      {"not verified", "/tampered", {}, 0, "HTTP 200 OK", "request forged!!"},
      {"encrypted, decrypted and verified",
       "/encrypted",
       {"--trust-ca", root, "--decrypt-p12", Send("client.p12"), "--decrypt-password-env", "KX_PW"},
       0,
       "Trust: trusted",
       ">request verified</r:Answer>"},
      {"encrypted, no key", "/encrypted", {"--trust-ca", root}, 1, "HTTP 200 OK", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    std::vector<std::string> args = {"send", Url("/receiver" + row.Path), "--in", request};
    args.insert(args.end(), row.Args.begin(), row.Args.end());
    const kxtest::TCommandResult r = Kxsoap(args);
    EXPECT_EQ(r.ExitCode, row.ExitCode) << r.Error;
    EXPECT_TRUE(Contains(r.Error, row.Error)) << r.Error;
    // An empty Output means that standard output must be empty. It needs its own branch because
    // Contains() would accept any text for an empty part.
    if (*row.Output)
      EXPECT_TRUE(Contains(r.Output, row.Output)) << r.Output;
    else
      EXPECT_EQ(r.Output, "");
  }

  // A request the receiver cannot verify: its Fault, exit code 4.
  for (const std::string& refused : {Signed("stranger.p12"), File("plain.xml", Envelope)}) {
    // One request is signed by a signer the receiver does not know, the other has no signature.
    // The two files have different names, so both exist when the loop starts.
    const kxtest::TCommandResult r =
        Kxsoap({"send", Url("/receiver/signed"), "--in", refused, "--trust-ca", root});
    // The trust options change nothing here: the Fault decides the exit code even though a trusted
    // CA was given.
    EXPECT_EQ(r.ExitCode, 4) << r.Error;
    EXPECT_TRUE(Contains(r.Error, "SOAP Fault: s:Client: python-xmlsec refused the request"))
        << r.Error;
  }
}

// Each row leaves out or misuses one option and must end with exit code 2. The envelope file also
// stands in where a certificate or key file is expected, as the messages are about the combination
// of options and not about the content of the files.
TEST_F(CliSend, UsageErrors) {
  const std::string in = File("in.xml", Envelope);
  struct Row {
    std::vector<std::string> Args;
    // A part of the message is compared, without the usage text around it.
    const char* Error;
  } rows[] = {
      {{"--in", in}, "kxsoap send takes one URL"},
      {{Url("/"), "--in", in, "--auth", "digest"}, "--auth needs --user USER"},
      {{Url("/"), "--in", in, "--user", "bob"}, "--auth-password-env VAR or"},
      {{Url("/"), "--in", in, "--header", "no colon"}, "--header takes \"Name: value\""},
      {{Url("/"), "--in", in, "--header", "SOAPAction: x"}, "(use --action)"},
      {{Url("/"), "--in", in, "--timeout", "soon"}, "--timeout takes a number of seconds"},
      {{Url("/"), "--in", in, "--subject", "CN=x"}, "give --trust-ca, --trust-system"},
      {{Url("/"), "--in", in, "--client-cert", in}, "--client-cert FILE needs --client-key FILE"},
      {{Url("/"), "--in", in, "--decrypt-p12", in, "--decrypt-key", in},
       "give --decrypt-p12 FILE or --decrypt-key FILE --decrypt-cert FILE, not both"},
  };
  for (const Row& row : rows) {
    std::vector<std::string> args = {"send"};
    args.insert(args.end(), row.Args.begin(), row.Args.end());
    const kxtest::TCommandResult r = Kxsoap(args);
    // The expected message is printed on failure, which tells the rows apart without a name field.
    EXPECT_EQ(r.ExitCode, 2) << row.Error;
    EXPECT_TRUE(Contains(r.Error, row.Error)) << r.Error;
  }
}

}  // namespace
}  // namespace kx
