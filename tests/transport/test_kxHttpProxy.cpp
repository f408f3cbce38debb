// The transport through a real forward proxy started by the test: Apache httpd with mod_proxy,
// mod_proxy_http and mod_proxy_connect, one port per kind of proxy authorization (none, Basic,
// Digest, NTLM through mod_auth_gssapi), in front of an Apache origin of the test's own (plain
// http and TLS, with the echo endpoint soap.cgi beside this file and a Digest location).
#include <kxsoap/transport/kxHttpTransport.h>

#include <kxsoap/platform/rtl/rtlStreams.h>
#include <kxsoap/platform/rtl/rtlSysUtils.h>
#include <kxsoap/soap/kxSoapMessage.h>

#include <kxtest/kxFixtures.h>
#include <kxtest/kxHttpd.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace kx {
namespace {

const std::string Envelope =
    "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>"
    "<k:Ping xmlns:k=\"urn:kx\">through the proxy</k:Ping></s:Body></s:Envelope>";

// The text of <k:Name> in an echo answer.
std::string EchoField(const TkxSoapMessage& Response, const std::string& Name) {
  const TkxXmlItem* part = Response.FirstXmlPart();
  return part ? kxtest::EchoField(part->XmlText(), Name) : "(no XML part)";
}

// The length of the body a message is sent with.
std::string BodyLength(TkxSoapMessage& Message) {
  TStringList lines;
  return std::to_string(Message.ComposeRequest(lines)->Size());
}

// The proxy variables libcurl reads, unset for the life of the object (set again as they were
// when it goes), so that the machine's own proxy settings play no part; Set sets one of them.
class TProxyEnvironment {
 public:
  TProxyEnvironment() {
    for (const char* name : Names) {
      if (const char* value = std::getenv(name)) FSaved[name] = value;
      unsetenv(name);
    }
  }
  TProxyEnvironment(const TProxyEnvironment&) = delete;
  TProxyEnvironment& operator=(const TProxyEnvironment&) = delete;
  ~TProxyEnvironment() {
    for (const char* name : Names) {
      const auto saved = FSaved.find(name);
      if (saved != FSaved.end())
        setenv(name, saved->second.c_str(), 1);
      else
        unsetenv(name);
    }
  }
  static void Set(const std::string& Name, const std::string& Value) {
    setenv(Name.c_str(), Value.c_str(), 1);
  }

 private:
  static constexpr const char* Names[] = {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy",
                                          "ALL_PROXY",  "no_proxy",    "NO_PROXY"};
  std::map<std::string, std::string> FSaved;
};

class HttpProxy : public testing::Test {
 protected:
  static inline std::unique_ptr<kxtest::THttpd> Origin, Proxy;
  static inline int Http = 0, Https = 0;
  static inline int OpenProxy = 0, BasicProxy = 0, DigestProxy = 0, TunnelProxy = 0, NtlmProxy = 0;
  static inline std::string Fixtures;

  static void SetUpTestSuite() {
    Fixtures = kxtest::FixtureDir("transport");
    Http = kxtest::FreePort();
    Https = kxtest::FreePort();
    OpenProxy = kxtest::FreePort();
    BasicProxy = kxtest::FreePort();
    DigestProxy = kxtest::FreePort();
    TunnelProxy = kxtest::FreePort();
    NtlmProxy = kxtest::FreePort();

    // The origin: the echo endpoint, plain and through a Digest location, over http and TLS;
    // its log shows both authorization fields of every request it got.
    Origin = std::make_unique<kxtest::THttpd>("kxsoap-origin", std::vector<int>{Http, Https});
    const std::string dir = Origin->Dir();
    mkdir((dir + "/cgi").c_str(), 0755);
    kxtest::RunChecked(
        {"cp", std::string(KX_SOURCE_DIR) + "/tests/transport/soap.cgi", dir + "/cgi/soap.cgi"});
    chmod((dir + "/cgi/soap.cgi").c_str(), 0755);
    WriteDigestFile(dir + "/digest.pw", "bob", "kx realm", "Circle Of Life");
    std::string conf =
        "LogFormat \"%m %U|%{Authorization}i|%{Proxy-Authorization}i\" auth\nCustomLog " + dir +
        "/access.log auth\nKeepAlive On\nSSLSessionCache none\n";
    for (const char* loc : {"/plain", "/digest"})
      conf += std::string("ScriptAlias ") + loc + " " + dir + "/cgi/soap.cgi\n";
    conf +=
        "<Location /digest>\n AuthType Digest\n AuthName \"kx realm\"\n"
        " AuthDigestDomain /digest/\n AuthDigestProvider file\n AuthUserFile " +
        dir + "/digest.pw\n Require valid-user\n</Location>\n";
    conf += "<VirtualHost 127.0.0.1:" + std::to_string(Https) + ">\n SSLEngine on\n" +
            " SSLCertificateFile " + Fixtures + "/server.pem\n SSLCertificateKeyFile " + Fixtures +
            "/server.key\n</VirtualHost>\n";
    Origin->Start(conf, {"authz_core", "authz_user", "authn_core", "authn_file", "auth_digest",
                         "alias", "cgi", "socache_shmcb", "ssl"});

    // The forward proxy: CONNECT only to the origin's TLS port; Via on what it forwards.
    Proxy = std::make_unique<kxtest::THttpd>(
        "kxsoap-proxy",
        std::vector<int>{OpenProxy, BasicProxy, DigestProxy, TunnelProxy, NtlmProxy});
    const std::string pdir = Proxy->Dir();
    kxtest::RunProgram({"htpasswd", "-b", "-c", "-s", pdir + "/basic.pw", "pat", "Proxy Basic"});
    chmod((pdir + "/basic.pw").c_str(), 0644);
    WriteDigestFile(pdir + "/digest.pw", "pia", "kx proxy", "Proxy Digest");
    // The NTLM acceptor's users (gss-ntlmssp reads the file named by NTLM_USER_FILE).
    std::ofstream(pdir + "/ntlm.users") << "KXDOM:carol:Tr0ub4dor&3\n";
    chmod((pdir + "/ntlm.users").c_str(), 0644);
    setenv("NTLM_USER_FILE", (pdir + "/ntlm.users").c_str(), 1);
    std::string pconf =
        "LogFormat \"%r|%>s|%{Authorization}i|%{Proxy-Authorization}i\" proxy\nGlobalLog " + pdir +
        "/access.log proxy\nKeepAlive On\nProxyRequests On\nProxyVia On\nAllowCONNECT " +
        std::to_string(Https) + "\n";
    // Each proxy port with its own log file besides the common one: a tunnel is logged when it
    // closes, which may be after the next test began.
    auto guarded = [&](int Port, const std::string& Auth) {
      pconf += "<VirtualHost 127.0.0.1:" + std::to_string(Port) + ">\n CustomLog " + pdir +
               "/access-" + std::to_string(Port) + ".log proxy\n <Proxy \"*\">\n" + Auth +
               "  Require valid-user\n </Proxy>\n</VirtualHost>\n";
    };
    guarded(BasicProxy,
            "  AuthType Basic\n  AuthName \"kx proxy\"\n  AuthBasicProvider file\n"
            "  AuthUserFile " +
                pdir + "/basic.pw\n");
    for (int port : {DigestProxy, TunnelProxy})
      guarded(port,
              "  AuthType Digest\n  AuthName \"kx proxy\"\n  AuthDigestProvider file\n"
              "  AuthUserFile " +
                  pdir + "/digest.pw\n");
    guarded(NtlmProxy,
            "  AuthType GSSAPI\n  AuthName \"kx proxy ntlm\"\n  GssapiAllowedMech ntlmssp\n"
            "  GssapiConnectionBound On\n");
    Proxy->Start(pconf, {"authz_core", "authz_user", "authn_core", "authn_file", "auth_basic",
                         "auth_digest", "auth_gssapi", "proxy", "proxy_http", "proxy_connect"});
  }

  static void TearDownTestSuite() {
    Proxy.reset();
    Origin.reset();
  }

  static void WriteDigestFile(const std::string& Path, const std::string& User,
                              const std::string& Realm, const std::string& Password) {
    const std::string md5 = kxtest::RunChecked({"openssl", "md5", "-r"},
                                               {.Input = User + ":" + Realm + ":" + Password});
    std::ofstream(Path) << User << ":" << Realm << ":" << Trim(md5.substr(0, md5.find(' ')))
                        << "\n";
    chmod(Path.c_str(), 0644);
  }

  static std::string Url(const std::string& Path) {
    return "http://127.0.0.1:" + std::to_string(Http) + Path;
  }
  static std::string SecureUrl(const std::string& Path) {
    return "https://localhost:" + std::to_string(Https) + Path;
  }
  static std::string ProxyAt(int Port) { return "http://127.0.0.1:" + std::to_string(Port); }

  // The lines of a server's log file written since the test began that start with Prefix (the
  // request line, or method and path), oldest first, without the prefix. A server writes its
  // log line just after the response, so this waits (a bounded poll) until Expected lines are
  // there.
  std::vector<std::string> Logged(const kxtest::THttpd& Server, const std::string& Prefix,
                                  size_t Expected, const std::string& File = "access.log") {
    const std::string key = Server.Dir() + "/" + File;
    if (!FMarks.contains(key)) FMarks[key] = 0;  // a log the test began without
    std::vector<std::string> found;
    for (int attempt = 0; attempt < 400; ++attempt) {
      found.clear();
      TStringList lines;
      lines.SetText(Server.Log(File));
      for (int i = static_cast<int>(FMarks[key]); i < lines.Count(); ++i) {
        if (lines[i].rfind(Prefix, 0) == 0) found.push_back(lines[i].substr(Prefix.size()));
      }
      if (found.size() >= Expected) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return found;
  }

  void Mark(const kxtest::THttpd& Server, const std::string& File) {
    TStringList lines;
    lines.SetText(Server.Log(File));
    FMarks[Server.Dir() + "/" + File] = static_cast<size_t>(lines.Count());
  }

  void SetUp() override {
    LoadRequestText(Request);
    Environment.emplace();
    Mark(*Origin, "access.log");
    Mark(*Proxy, "access.log");
    Mark(*Proxy, "access-" + std::to_string(TunnelProxy) + ".log");
  }
  void TearDown() override { Environment.reset(); }

  static void LoadRequestText(TkxSoapMessage& Message) {
    TStringList lines;
    lines.SetText(Envelope);
    Message.LoadEnvelope(lines, "urn:kx:ping");
    Message.Header().SetSoapAction("urn:kx:ping");
  }

  TkxSoapMessage Request, Response;
  std::optional<TProxyEnvironment> Environment;
  std::map<std::string, size_t> FMarks;  // lines of each log file when the test began
};

TEST_F(HttpProxy, PlainHttpThroughAnOpenProxy) {
  TkxHttpTransport transport({.Url = Url("/plain/open"), .ProxyUrl = ProxyAt(OpenProxy)});
  const TkxHttpResult r = transport.Send(Request, Response);
  ASSERT_EQ(r.Status, 200) << Proxy->Log("error.log");
  EXPECT_NE(r.Field("Via"), "");
  EXPECT_EQ(r.Requests, 1);
  EXPECT_EQ(r.ConnectStatus, 0);
  EXPECT_EQ(r.ProxyAuthScheme, "");
  EXPECT_EQ(EchoField(Response, "Action"), "urn:kx:ping");
  EXPECT_EQ(Logged(*Proxy, "POST " + Url("/plain/open") + " ", 1).size(), 1u);
}

TEST_F(HttpProxy, BasicToTheProxyOnlyWhenAllowed) {
  TkxHttpTransportSettings settings{.Url = Url("/plain/basic"),
                                    .Proxy = {"pat", "Proxy Basic", AnyAuthScheme},
                                    .ProxyUrl = ProxyAt(BasicProxy)};
  {
    TkxHttpTransport refused(settings);
    try {
      refused.Send(Request, Response);
      ADD_FAILURE() << "no error";
    } catch (const EkxTransportError& e) {
      EXPECT_EQ(e.ErrorCode(), -13) << e.what();
      EXPECT_NE(std::string(e.what()).find(ProxyAt(BasicProxy)), std::string::npos) << e.what();
    }
  }
  settings.AllowBasicToProxyOverHttp = true;
  TkxHttpTransport transport(settings);
  TkxHttpResult r = transport.Send(Request, Response);
  ASSERT_EQ(r.Status, 200) << Proxy->Log("error.log");
  EXPECT_EQ(r.ProxyAuthScheme, "Basic");
  EXPECT_EQ(r.AuthScheme, "");
  EXPECT_EQ(r.Requests, 2);
  EXPECT_EQ(EchoField(Response, "Length"), BodyLength(Request));
  // Known now: sent at once.
  EXPECT_EQ(transport.Send(Request, Response).Requests, 1);
  // The proxy kept its credentials: the origin never saw them.
  const std::vector<std::string> seen = Logged(*Origin, "POST /plain/basic|", 2);
  EXPECT_EQ(seen.size(), 2u);
  for (const std::string& line : seen) EXPECT_EQ(line, "-|-");
}

TEST_F(HttpProxy, DigestToTheProxyKeepsItsNonceCount) {
  TkxHttpTransport transport({.Url = Url("/plain/digest"),
                              .Proxy = {"pia", "Proxy Digest", AuthScheme(asDigest)},
                              .ProxyUrl = ProxyAt(DigestProxy)});
  TkxHttpResult r = transport.Send(Request, Response);
  ASSERT_EQ(r.Status, 200) << Proxy->Log("error.log");
  EXPECT_EQ(r.ProxyAuthScheme, "Digest");
  EXPECT_EQ(r.Requests, 2);
  r = transport.Send(Request, Response);
  EXPECT_EQ(r.Status, 200);
  EXPECT_EQ(r.Requests, 1);
  // The request line's absolute URL is what the proxy's Digest covers.
  const std::vector<std::string> lines = Logged(*Proxy, "POST " + Url("/plain/digest") + " ", 3);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_NE(lines[0].find("|407|-|-"), std::string::npos) << lines[0];
  EXPECT_NE(lines[1].find("nc=00000001"), std::string::npos) << lines[1];
  EXPECT_NE(lines[1].find("uri=\\\"" + Url("/plain/digest") + "\\\""), std::string::npos)
      << lines[1];
  EXPECT_NE(lines[2].find("nc=00000002"), std::string::npos) << lines[2];
  EXPECT_NE(lines[2].find("|200|"), std::string::npos) << lines[2];
  for (const std::string& line : Logged(*Origin, "POST /plain/digest|", 2)) EXPECT_EQ(line, "-|-");
}

TEST_F(HttpProxy, HttpsThroughAConnectTunnelWithDigest) {
  const std::string authority = "localhost:" + std::to_string(Https);
  TkxHttpTransportSettings settings{.Url = SecureUrl("/plain/tunnel"),
                                    .Proxy = {"pia", "Proxy Digest", AnyAuthScheme},
                                    .CAFile = Fixtures + "/root.pem",
                                    .ProxyUrl = ProxyAt(TunnelProxy)};
  {
    TkxHttpTransport transport(settings);
    TkxHttpResult r = transport.Send(Request, Response);
    ASSERT_EQ(r.Status, 200) << Proxy->Log("error.log");
    EXPECT_EQ(r.ConnectStatus, 200);
    EXPECT_EQ(r.ProxyAuthScheme, "Digest");
    EXPECT_EQ(r.Requests, 2);
    EXPECT_EQ(r.Connections, 2);  // libcurl closes the connection of a refused CONNECT
    EXPECT_EQ(EchoField(Response, "Length"), BodyLength(Request));
    // The proxy's answer to CONNECT is kept apart from the server's response.
    EXPECT_EQ(r.Field("Via"), "");
    EXPECT_NE(r.Field("Content-Type").find("text/xml"), std::string::npos);
    ASSERT_FALSE(r.ConnectFields.empty());
    for (const auto& [name, value] : r.ConnectFields) EXPECT_FALSE(SameText(name, "Content-Type"));
    // The next request goes on the tunnel: nothing to the proxy.
    TkxHttpResult again = transport.Send(Request, Response);
    EXPECT_EQ(again.Status, 200);
    EXPECT_EQ(again.Requests, 1);
    EXPECT_EQ(again.ConnectStatus, 0);
    EXPECT_EQ(again.ProxyAuthScheme, "");
  }

  // TLS is verified with the server, end to end: its certificate against the CA file.
  settings.CAFile = Fixtures + "/other-root.pem";
  {
    TkxHttpTransport untrusted(settings);
    try {
      untrusted.Send(Request, Response);
      ADD_FAILURE() << "no error";
    } catch (const EkxTransportError& e) {
      EXPECT_EQ(e.ErrorCode(), -5) << e.what();
    }
  }

  // Each transport's first CONNECT went without a value, the second with the proxy's for the
  // CONNECT's own target (the proxy logs a tunnel when it closes: the order varies, and this
  // port is this test's alone); the server never saw it.
  const std::vector<std::string> connects = Logged(
      *Proxy, "CONNECT " + authority + " ", 4, "access-" + std::to_string(TunnelProxy) + ".log");
  ASSERT_EQ(connects.size(), 4u);
  int refused = 0, authorized = 0;
  for (const std::string& line : connects) {
    if (line.find("|407|-|-") != std::string::npos) ++refused;
    if (line.find("|200|-|Digest ") != std::string::npos) {
      ++authorized;
      EXPECT_NE(line.find("uri=\\\"" + authority + "\\\""), std::string::npos) << line;
    }
  }
  EXPECT_EQ(refused, 2);
  EXPECT_EQ(authorized, 2);
  for (const std::string& line : Logged(*Origin, "POST /plain/tunnel|", 2)) EXPECT_EQ(line, "-|-");
}

TEST_F(HttpProxy, ProxyAndServerBothAsk) {
  for (const std::string& url : {Url("/digest/both"), SecureUrl("/digest/both")}) {
    SCOPED_TRACE(url);
    TkxHttpTransport transport({.Url = url,
                                .Server = {"bob", "Circle Of Life", AuthScheme(asDigest)},
                                .Proxy = {"pia", "Proxy Digest", AuthScheme(asDigest)},
                                .CAFile = Fixtures + "/root.pem",
                                .ProxyUrl = ProxyAt(DigestProxy)});
    const TkxHttpResult r = transport.Send(Request, Response);
    ASSERT_EQ(r.Status, 200) << Proxy->Log("error.log") << Origin->Log("error.log");
    EXPECT_EQ(r.Requests, 3);  // 407, 401, 200
    EXPECT_EQ(r.AuthScheme, "Digest");
    EXPECT_EQ(EchoField(Response, "User"), "bob");
  }
  // Each party got only its own value.
  const std::vector<std::string> seen = Logged(*Origin, "POST /digest/both|", 4);
  ASSERT_EQ(seen.size(), 4u);
  for (const std::string& line : seen) EXPECT_EQ(line.substr(line.size() - 2), "|-") << line;
  const std::vector<std::string> connects =
      Logged(*Proxy, "CONNECT localhost:" + std::to_string(Https) + " ", 2);
  EXPECT_GE(connects.size(), 2u);
  for (const std::string& line : connects) EXPECT_NE(line.find("|-|"), std::string::npos) << line;
}

TEST_F(HttpProxy, WrongProxyPasswordIsA407) {
  for (const std::string& url : {Url("/plain/wrong"), SecureUrl("/plain/wrong")}) {
    SCOPED_TRACE(url);
    TkxHttpTransport transport({.Url = url,
                                .Proxy = {"pia", "not it", AnyAuthScheme},
                                .CAFile = Fixtures + "/root.pem",
                                .ProxyUrl = ProxyAt(DigestProxy)});
    const TkxHttpResult r = transport.Send(Request, Response);
    EXPECT_EQ(r.Status, 407);
    EXPECT_EQ(r.Requests, 2);
    EXPECT_NE(r.Field("Proxy-Authenticate").find("Digest realm=\"kx proxy\""), std::string::npos)
        << r.Field("Proxy-Authenticate");
    EXPECT_EQ(r.ConnectStatus, url.rfind("https", 0) == 0 ? 407 : 0);
  }
  // Without proxy credentials the first 407 is the result.
  TkxHttpTransport none({.Url = Url("/plain/wrong"), .ProxyUrl = ProxyAt(DigestProxy)});
  const TkxHttpResult r = none.Send(Request, Response);
  EXPECT_EQ(r.Status, 407);
  EXPECT_EQ(r.Requests, 1);
}

TEST_F(HttpProxy, EnvironmentVariablesAndTheSettingsThatOverrideThem) {
  const std::string open = ProxyAt(OpenProxy), dead = "http://127.0.0.1:1";
  struct Case {
    const char* Name;
    std::vector<std::pair<std::string, std::string>> Environment;
    TkxHttpTransportSettings Settings;
    bool Proxied;
  } cases[] = {
      {"http_proxy", {{"http_proxy", open}}, {.Url = Url("/plain/env")}, true},
      {"https_proxy", {{"https_proxy", open}}, {.Url = SecureUrl("/plain/env")}, true},
      {"HTTPS_PROXY", {{"HTTPS_PROXY", open}}, {.Url = SecureUrl("/plain/env")}, true},
      {"setting over http_proxy",
       {{"http_proxy", dead}},
       {.Url = Url("/plain/env"), .ProxyUrl = open},
       true},
      {"setting over https_proxy",
       {{"https_proxy", dead}},
       {.Url = SecureUrl("/plain/env"), .ProxyUrl = open},
       true},
      {"direct connection",
       {{"http_proxy", dead}},
       {.Url = Url("/plain/env"), .ProxyUrl = dead, .DirectConnection = true},
       false},
      {"no_proxy",
       {{"http_proxy", dead}, {"no_proxy", "127.0.0.1"}},
       {.Url = Url("/plain/env")},
       false},
      {"NoProxy setting",
       {{"http_proxy", dead}},
       {.Url = Url("/plain/env"), .NoProxy = "127.0.0.1"},
       false},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TProxyEnvironment scope;
    for (const auto& [name, value] : c.Environment) TProxyEnvironment::Set(name, value);
    c.Settings.CAFile = Fixtures + "/root.pem";
    TkxHttpTransport transport(c.Settings);
    const TkxHttpResult r = transport.Send(Request, Response);
    ASSERT_EQ(r.Status, 200);
    if (c.Settings.Url.rfind("https", 0) == 0)
      EXPECT_EQ(r.ConnectStatus, c.Proxied ? 200 : 0);
    else
      EXPECT_EQ(r.Field("Via").empty(), !c.Proxied) << r.Field("Via");
  }
}

TEST_F(HttpProxy, NtlmToTheProxy) {
  TkxHttpTransportSettings settings{.Url = Url("/plain/ntlm"),
                                    .Proxy = {"KXDOM\\carol", "Tr0ub4dor&3", AuthScheme(asNtlm)},
                                    .CAFile = Fixtures + "/root.pem",
                                    .ProxyUrl = ProxyAt(NtlmProxy)};
  TkxHttpTransport transport(settings);
  TkxHttpResult r = transport.Send(Request, Response);
  ASSERT_EQ(r.Status, 200) << Proxy->Log("error.log");
  EXPECT_EQ(r.ProxyAuthScheme, "NTLM");
  EXPECT_EQ(r.Requests, 3);
  EXPECT_EQ(EchoField(Response, "Length"), BodyLength(Request));
  // The connection to the proxy stays authorized.
  const TkxHttpResult next = transport.Send(Request, Response);
  EXPECT_EQ(next.Status, 200);
  EXPECT_EQ(next.Requests, 1);
  EXPECT_EQ(next.Connections, 0);

  // Through CONNECT the second leg would go on a new connection: refused with its reason.
  settings.Url = SecureUrl("/plain/ntlm");
  TkxHttpTransport tunnel(settings);
  try {
    tunnel.Send(Request, Response);
    ADD_FAILURE() << "no error";
  } catch (const EkxTransportError& e) {
    EXPECT_EQ(e.ErrorCode(), -14) << e.what();
    EXPECT_NE(std::string(e.what()).find("NTLM"), std::string::npos) << e.what();
  }
}

}  // namespace
}  // namespace kx
