// The transport against a real Apache httpd started by the test: plain http and https with a
// certificate chain made by openssl, a client certificate from a PKCS #12 store, Basic and
// Digest locations, NTLM and Negotiate through mod_auth_gssapi with gss-ntlmssp, and a CGI
// endpoint (soap.cgi beside this file) that echoes, faults, blocks or answers too much.
#include <kxsoap/transport/kxHttpTransport.h>

#include <kxsoap/crypto/kxCertificateStore.h>
#include <kxsoap/crypto/kxCryptUtils.h>
#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxtest/kxFixtures.h>
#include <kxtest/kxHttpd.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace kx {
namespace {

const std::string Envelope11 =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<k:Ping xmlns:k=\"urn:kx\">hello</k:Ping></s:Body></s:Envelope>";
const std::string Envelope12 =
    "<e:Envelope xmlns:e=\"http://www.w3.org/2003/05/soap-envelope\"><e:Body>"
    "<k:Ping xmlns:k=\"urn:kx\">hello</k:Ping></e:Body></e:Envelope>";

// The text of <k:Name> in an echo answer.
std::string EchoField(const TkxSoapMessage& Response, const std::string& Name) {
  const TkxXmlItem* part = Response.FirstXmlPart();
  return part ? kxtest::EchoField(part->XmlText(), Name) : "(no XML part)";
}

std::string Sha256Hex(const std::string& Bytes) {
  return Trim(kxtest::RunChecked({"openssl", "sha256", "-r"}, {.Input = Bytes}).substr(0, 64));
}

// A request with one XML part.
void LoadRequest(TkxSoapMessage& Message, const std::string& Envelope, const std::string& Action) {
  TStringList lines;
  lines.SetText(Envelope);
  Message.LoadEnvelope(lines, Action);
  Message.Header().SetSoapAction(Action);
}

std::string Body(TkxSoapMessage& Message) {
  TStringList lines;
  std::unique_ptr<TStream> body = Message.ComposeRequest(lines);
  std::string bytes(static_cast<size_t>(body->Size()), '\0');
  body->ReadBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  return bytes;
}

class HttpTransport : public testing::Test {
 protected:
  static inline std::unique_ptr<kxtest::THttpd> Server;
  static inline int Http = 0, Https = 0, HttpsClient = 0;
  static inline std::string Fixtures;

  static void SetUpTestSuite() {
    Fixtures = kxtest::FixtureDir("transport");
    Http = kxtest::FreePort();
    Https = kxtest::FreePort();
    HttpsClient = kxtest::FreePort();
    Server = std::make_unique<kxtest::THttpd>("kxsoap-transport",
                                              std::vector<int>{Http, Https, HttpsClient});
    const std::string dir = Server->Dir();
    mkdir((dir + "/cgi").c_str(), 0755);
    kxtest::RunChecked(
        {"cp", std::string(KX_SOURCE_DIR) + "/tests/transport/soap.cgi", dir + "/cgi/soap.cgi"});
    chmod((dir + "/cgi/soap.cgi").c_str(), 0755);
    kxtest::RunChecked({"mkfifo", "-m", "0644", dir + "/cgi/never.fifo"});
    kxtest::RunProgram({"htpasswd", "-b", "-c", "-s", dir + "/basic.pw", "alice", "Open Sesame"});
    const std::string md5 =
        kxtest::RunChecked({"openssl", "md5", "-r"}, {.Input = "bob:kx realm:Circle Of Life"});
    std::ofstream(dir + "/digest.pw")
        << "bob:kx realm:" << Trim(md5.substr(0, md5.find(' '))) << "\n";
    // The NTLM acceptor's users (gss-ntlmssp reads the file named by NTLM_USER_FILE).
    std::ofstream(dir + "/ntlm.users") << "KXDOM:carol:Tr0ub4dor&3\n";
    for (const char* f : {"/basic.pw", "/digest.pw", "/ntlm.users"}) chmod((dir + f).c_str(), 0644);
    setenv("NTLM_USER_FILE", (dir + "/ntlm.users").c_str(), 1);

    const std::string cgi = dir + "/cgi/soap.cgi";
    std::string conf;
    conf += "Timeout 30\nKeepAlive On\nMaxKeepAliveRequests 100\n";
    conf += "SSLSessionCache none\n";
    for (const char* loc : {"/plain", "/basic", "/digest", "/ntlm", "/negotiate"})
      conf += std::string("ScriptAlias ") + loc + " " + cgi + "\n";
    conf +=
        "<Location /basic>\n AuthType Basic\n AuthName \"kx basic\"\n AuthBasicProvider file\n"
        " AuthUserFile " +
        dir + "/basic.pw\n Require valid-user\n</Location>\n";
    conf +=
        "<Location /digest>\n AuthType Digest\n AuthName \"kx realm\"\n"
        " AuthDigestDomain /digest/\n AuthDigestProvider file\n AuthUserFile " +
        dir + "/digest.pw\n Require valid-user\n CGIPassAuth On\n</Location>\n";
    conf +=
        "<Location /ntlm>\n AuthType GSSAPI\n AuthName \"kx ntlm\"\n"
        " GssapiAllowedMech ntlmssp\n GssapiConnectionBound On\n Require valid-user\n"
        "</Location>\n";
    conf +=
        "<Location /negotiate>\n AuthType GSSAPI\n AuthName \"kx negotiate\"\n"
        " GssapiConnectionBound On\n Require valid-user\n</Location>\n";
    const std::string tls = " SSLEngine on\n SSLCertificateFile " + Fixtures +
                            "/server.pem\n SSLCertificateKeyFile " + Fixtures + "/server.key\n";
    conf += "<VirtualHost 127.0.0.1:" + std::to_string(Https) + ">\n" + tls + "</VirtualHost>\n";
    conf += "<VirtualHost 127.0.0.1:" + std::to_string(HttpsClient) + ">\n" + tls +
            " SSLCACertificateFile " + Fixtures +
            "/root.pem\n SSLVerifyClient require\n SSLVerifyDepth 2\n SSLOptions +StdEnvVars\n"
            "</VirtualHost>\n";
    Server->Start(conf, {"authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
                         "auth_digest", "auth_gssapi", "alias", "cgi", "socache_shmcb", "ssl"});
  }

  static void TearDownTestSuite() { Server.reset(); }

  static std::string Url(const std::string& Path, const std::string& Host = "127.0.0.1") {
    return "http://" + Host + ":" + std::to_string(Http) + Path;
  }
  static std::string SecureUrl(int Port, const std::string& Path,
                               const std::string& Host = "localhost") {
    return "https://" + Host + ":" + std::to_string(Port) + Path;
  }
};

TEST_F(HttpTransport, Soap11PostIsEchoed) {
  TkxSoapMessage request, response;
  LoadRequest(request, Envelope11, "urn:kx:ping");
  TkxHttpTransport transport({.Url = Url("/plain/echo")});
  const TkxHttpResult r = transport.Send(request, response);
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.Reason, "OK");
  EXPECT_NE(r.Field("content-type").find("text/xml"), std::string::npos);
  EXPECT_FALSE(r.Fault.Present);
  EXPECT_EQ(r.Requests, 1);
  EXPECT_EQ(r.Connections, 1);
  EXPECT_EQ(EchoField(response, "Sha256"), Sha256Hex(Body(request)));
  EXPECT_EQ(EchoField(response, "Action"), "urn:kx:ping");
  EXPECT_EQ(EchoField(response, "ContentType"), "text/xml; charset=utf-8");
  // The response went through the parsing of received messages.
  EXPECT_EQ(response.SoapVersion(), svSoap1_1);
  // A second request reuses the connection.
  const TkxHttpResult again = transport.Send(request, response);
  EXPECT_EQ(again.Connections, 0);
  EXPECT_EQ(again.LocalPort, r.LocalPort);
}

TEST_F(HttpTransport, Soap12ActionIsAContentTypeParameter) {
  TkxSoapMessage request, response;
  LoadRequest(request, Envelope12, "urn:kx:ping12");
  ASSERT_EQ(request.SoapVersion(), svSoap1_2);
  TkxHttpTransport transport({.Url = Url("/plain/echo")});
  EXPECT_EQ(transport.Send(request, response).Status, 200);
  EXPECT_EQ(EchoField(response, "Action"), "");
  EXPECT_EQ(EchoField(response, "ContentType"),
            "application/soap+xml; charset=utf-8; action=\"urn:kx:ping12\"");
}

TEST_F(HttpTransport, FaultsAreReadIntoFields) {
  TkxSoapMessage request, response;
  LoadRequest(request, Envelope11, "urn:kx:ping");
  TkxHttpTransport transport({.Url = Url("/plain/fault11")});
  TkxHttpResult r = transport.Send(request, response);
  EXPECT_EQ(r.Status, 500);
  ASSERT_TRUE(r.Fault.Present);
  EXPECT_EQ(r.Fault.Version, svSoap1_1);
  EXPECT_EQ(r.Fault.Code, "s:Server");
  EXPECT_EQ(r.Fault.Reason, "Out of coffee");
  EXPECT_EQ(r.Fault.Role, "urn:kx:kitchen");
  EXPECT_EQ(r.Fault.Detail, "<k:Pot xmlns:k=\"urn:kx\">empty</k:Pot>");

  transport.Settings().Url = Url("/plain/fault12");
  r = transport.Send(request, response);
  EXPECT_EQ(r.Status, 500);
  ASSERT_TRUE(r.Fault.Present);
  EXPECT_EQ(r.Fault.Version, svSoap1_2);
  EXPECT_EQ(r.Fault.Code, "e:Sender");
  EXPECT_EQ(r.Fault.Subcodes, (std::vector<std::string>{"k:NoCoffee", "k:PotEmpty"}));
  EXPECT_EQ(r.Fault.Reason, "Out of coffee");
  EXPECT_EQ(r.Fault.ReasonLang, "en");
  EXPECT_EQ(r.Fault.Node, "urn:kx:node");
  EXPECT_EQ(r.Fault.Role, "urn:kx:kitchen");
  EXPECT_NE(r.Fault.Detail.find(">empty</k:Pot>"), std::string::npos) << r.Fault.Detail;

  // A response that is no envelope carries no fault.
  TkxSoapFault none;
  EXPECT_FALSE(none.Read("<notsoap/>"));
  EXPECT_FALSE(none.Read("not xml at all"));
  EXPECT_FALSE(none.Read(Envelope11));
}

TEST_F(HttpTransport, ErrorsNameTheUrlAndTheCause) {
  TkxSoapMessage request, response;
  LoadRequest(request, Envelope11, "urn:kx:ping");
  struct Case {
    const char* Name;
    TkxHttpTransportSettings Settings;
    int32_t Code;
    const char* Text;
  } cases[] = {
      // The CGI waits on a FIFO nobody writes; the client gives up after a second.
      {"timeout", {.Url = Url("/plain/block"), .TimeoutMs = 1000}, -4, "timed out"},
      {"response too large",
       {.Url = Url("/plain/big"), .MaxResponseSize = 64 * 1024},
       -6,
       "size limit of 65536 bytes"},
      {"header too large",
       {.Url = Url("/plain/echo"), .MaxHeaderSize = 40},
       -7,
       "limit of 40 bytes"},
      {"refused connection", {.Url = "http://127.0.0.1:1/x"}, -3, "Cannot connect"},
      {"not http", {.Url = "ftp://127.0.0.1/x"}, -1, "Not an http:// or https:// URL"},
      {"basic over http",
       {.Url = Url("/basic/echo"), .Server = {"alice", "Open Sesame", AuthScheme(asBasic)}},
       -8,
       "AllowBasicOverHttp"},
      {"no allowed scheme",
       {.Url = Url("/basic/echo"), .Server = {"alice", "Open Sesame", AuthScheme(asDigest)}},
       -9,
       "(Basic)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TkxHttpTransport transport(c.Settings);
    try {
      transport.Send(request, response);
      ADD_FAILURE() << "no error";
    } catch (const EkxTransportError& e) {
      EXPECT_EQ(e.ErrorCode(), c.Code) << e.what();
      EXPECT_NE(std::string(e.what()).find(c.Text), std::string::npos) << e.what();
      if (c.Code != -8 && c.Code != -9) {
        EXPECT_NE(std::string(e.what()).find(c.Settings.Url), std::string::npos) << e.what();
      }
    }
  }
}

TEST_F(HttpTransport, BasicAuthorization) {
  TkxSoapMessage request, response;
  LoadRequest(request, Envelope11, "urn:kx:ping");
  TkxHttpTransport transport({.Url = Url("/basic/echo"),
                              .Server = {"alice", "Open Sesame", AnyAuthScheme},
                              .AllowBasicOverHttp = true});
  TkxHttpResult r = transport.Send(request, response);
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.AuthScheme, "Basic");
  EXPECT_EQ(r.Requests, 2);
  EXPECT_EQ(EchoField(response, "User"), "alice");
  EXPECT_EQ(EchoField(response, "Sha256"), Sha256Hex(Body(request)));
  // Known to the transport now: sent at once.
  EXPECT_EQ(transport.Send(request, response).Requests, 1);

  TkxHttpTransport wrong({.Url = Url("/basic/echo"),
                          .Server = {"alice", "wrong", AuthScheme(asBasic)},
                          .AllowBasicOverHttp = true});
  r = wrong.Send(request, response);
  EXPECT_EQ(r.Status, 401);
  EXPECT_EQ(r.Requests, 2);
}

TEST_F(HttpTransport, DigestKeepsItsNonceCount) {
  TkxSoapMessage request, response;
  LoadRequest(request, Envelope11, "urn:kx:ping");
  TkxHttpTransport transport(
      {.Url = Url("/digest/echo"), .Server = {"bob", "Circle Of Life", AuthScheme(asDigest)}});
  TkxHttpResult r = transport.Send(request, response);
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.AuthScheme, "Digest");
  EXPECT_EQ(r.Requests, 2);
  EXPECT_EQ(EchoField(response, "User"), "bob");
  // The endpoint echoes the Authorization value it was called with (CGIPassAuth).
  const std::string first = EchoField(response, "Authorization");
  EXPECT_NE(first.find("nc=00000001"), std::string::npos) << first;
  r = transport.Send(request, response);
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.Requests, 1);
  const std::string second = EchoField(response, "Authorization");
  EXPECT_NE(second.find("nc=00000002"), std::string::npos) << second;
}

TEST_F(HttpTransport, NtlmAndNegotiateKeepOneConnection) {
  // /ntlm offers Negotiate and NTLM: with NTLM alone allowed the raw NTLM scheme is used.
  struct Case {
    const char* Path;
    TkxAuthSchemes Schemes;
    const char* Scheme;
  } cases[] = {{"/ntlm/echo", AuthScheme(asNtlm), "NTLM"},
               {"/negotiate/echo", AnyAuthScheme, "Negotiate"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    TkxSoapMessage request, response;
    LoadRequest(request, Envelope11, "urn:kx:ping");
    TkxHttpTransport transport(
        {.Url = Url(c.Path), .Server = {"KXDOM\\carol", "Tr0ub4dor&3", c.Schemes}});
    TkxHttpResult r = transport.Send(request, response);
    ASSERT_EQ(r.Status, 200) << Server->Log("error.log");
    EXPECT_EQ(r.AuthScheme, c.Scheme);
    EXPECT_NE(EchoField(response, "User").find("carol"), std::string::npos);
    EXPECT_EQ(EchoField(response, "Sha256"), Sha256Hex(Body(request)));
    // The connection stays authenticated: further requests go at once, on it.
    for (int i = 0; i < 2; ++i) {
      const TkxHttpResult next = transport.Send(request, response);
      EXPECT_EQ(next.Status, 200);
      EXPECT_EQ(next.Requests, 1);
      EXPECT_EQ(next.Connections, 0);
      EXPECT_EQ(next.LocalPort, r.LocalPort);
    }
  }
}

TEST_F(HttpTransport, TlsVerification) {
  TkxSoapMessage request, response;
  LoadRequest(request, Envelope11, "urn:kx:ping");
  const std::string root = Fixtures + "/root.pem", other = Fixtures + "/other-root.pem";
  TkxHttpTransport good({.Url = SecureUrl(Https, "/plain/echo"), .CAFile = root});
  TkxHttpResult r = good.Send(request, response);
  EXPECT_EQ(r.Status, 200);
  EXPECT_FALSE(r.InsecureSkipVerify);
  EXPECT_EQ(EchoField(response, "Sha256"), Sha256Hex(Body(request)));

  struct Case {
    const char* Name;
    TkxHttpTransportSettings Settings;
  } refused[] = {
      {"wrong host name", {.Url = SecureUrl(Https, "/plain/echo", "127.0.0.1"), .CAFile = root}},
      {"unknown CA", {.Url = SecureUrl(Https, "/plain/echo"), .CAFile = other}},
      {"not in the system store", {.Url = SecureUrl(Https, "/plain/echo")}},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.Name);
    TkxHttpTransport transport(c.Settings);
    try {
      transport.Send(request, response);
      ADD_FAILURE() << "no error";
    } catch (const EkxTransportError& e) {
      EXPECT_EQ(e.ErrorCode(), -5) << e.what();
    }
  }
  TkxHttpTransport insecure({.Url = SecureUrl(Https, "/plain/echo", "127.0.0.1"),
                             .CAFile = other,
                             .InsecureSkipVerify = true});
  r = insecure.Send(request, response);
  EXPECT_EQ(r.Status, 200);
  EXPECT_TRUE(r.InsecureSkipVerify);
}

TEST_F(HttpTransport, ClientCertificateFromAStore) {
  TkxSoapMessage request, response;
  LoadRequest(request, Envelope11, "urn:kx:ping");
  TkxCertificateStore store;
  store.ImportFromFile(Fixtures + "/client.p12", "kx-secret");
  ASSERT_EQ(store.Items().Count(), 1);
  TkxHttpTransportSettings settings{.Url = SecureUrl(HttpsClient, "/plain/echo"),
                                    .CAFile = Fixtures + "/root.pem"};
  {
    TkxHttpTransport without(settings);
    EXPECT_THROW(without.Send(request, response), EkxTransportError);
  }
  settings.ClientCertificate = &store.Items().Items(0);
  TkxHttpTransport with(settings);
  EXPECT_EQ(with.Send(request, response).Status, 200);
  EXPECT_EQ(EchoField(response, "Client"), "Transport client");

  TkxCertificateStore locked;
  locked.ImportFromFile(Fixtures + "/client.p12", "kx-secret", 0);
  settings.ClientCertificate = &locked.Items().Items(0);
  TkxHttpTransport notExportable(settings);
  try {
    notExportable.Send(request, response);
    ADD_FAILURE() << "no error";
  } catch (const EkxTransportError& e) {
    EXPECT_EQ(e.ErrorCode(), -11);
    EXPECT_STREQ(e.what(),
                 "The private key of the client certificate \"Transport client\" cannot be "
                 "exported: Key not valid for use in specified state");
  }
}

// A body stream that makes its bytes as they are read (a pattern of Size bytes), counting
// the reads and the largest one: it never holds the body, and hands out one piece at a time.
class TPatternStream : public TStream {
 public:
  TPatternStream(int64_t Size, int* Reads, int64_t* Largest)
      : FSize(Size), FReads(Reads), FLargest(Largest) {}
  int64_t Read(void* Buffer, int64_t Count) override {
    const int64_t n = std::min(Count, FSize - FPos);
    auto* out = static_cast<uint8_t*>(Buffer);
    for (int64_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((FPos + i) * 7 % 251);
    FPos += n;
    ++*FReads;
    *FLargest = std::max(*FLargest, n);
    return n;
  }
  int64_t Write(const void*, int64_t) override { return 0; }
  int64_t Seek(int64_t Offset, TSeekOrigin Origin) override {
    FPos = Origin == TSeekOrigin::soBeginning ? Offset
           : Origin == TSeekOrigin::soCurrent ? FPos + Offset
                                              : FSize + Offset;
    return FPos;
  }
  int64_t GetSize() override { return FSize; }

 private:
  int64_t FSize, FPos = 0;
  int* FReads;
  int64_t* FLargest;
};

TEST_F(HttpTransport, AttachmentIsStreamedInChunks) {
  constexpr int64_t size = 20 * 1024 * 1024;
  TkxSoapMessage request, response;
  request.AddXmlPart(Envelope11);
  request.AddAttachmentPart();
  int reads = 0;
  int64_t largest = 0;
  request.OnLoadAttachment = [&](TkxSoapMessage&, TkxAttachmentItem&, const std::string&,
                                 std::unique_ptr<TStream>& Data) {
    Data = std::make_unique<TPatternStream>(size, &reads, &largest);
  };
  ASSERT_TRUE(request.IsMultipart());
  TkxHttpTransport transport({.Url = Url("/plain/echo")});
  ASSERT_EQ(transport.Send(request, response).Status, 200);
  EXPECT_GT(reads, 100);
  EXPECT_LE(largest, 1024 * 1024);
  // The same composition, hashed here: the server got exactly these bytes.
  reads = 0;
  const std::string body = Body(request);
  EXPECT_EQ(EchoField(response, "Length"), std::to_string(body.size()));
  EXPECT_GT(body.size(), static_cast<size_t>(size));
  EXPECT_EQ(EchoField(response, "Sha256"), Sha256Hex(body));
  EXPECT_NE(EchoField(response, "ContentType").find("multipart/related"), std::string::npos);
}

}  // namespace
}  // namespace kx
