// Basic and Digest values against a real Apache httpd on loopback: the test writes its own
// configuration, starts the server, takes its challenges, answers them with our classes through
// curl, and expects 200 (401 with a wrong password).
#include <kxsoap/auth/kxHttpAuth.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <thread>

namespace kx {
namespace {

std::string Shell(const std::string& Command) {
  std::string out;
  FILE* p = popen(Command.c_str(), "r");
  if (!p) return out;
  std::array<char, 4096> buf;
  size_t n;
  while ((n = fread(buf.data(), 1, buf.size(), p)) > 0) out.append(buf.data(), n);
  pclose(p);
  return out;
}

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  close(s);
  return port;
}

bool PortOpen(int Port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(Port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  close(s);
  return ok;
}

class ApacheServer : public testing::Test {
 protected:
  static inline std::string Dir;
  static inline int Port = 0;
  static inline pid_t Pid = -1;

  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/kxsoap-apache-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    Dir = tmpl;
    chmod(Dir.c_str(), 0755);  // the server's worker user must read it
    mkdir((Dir + "/htdocs").c_str(), 0755);
    mkdir((Dir + "/htdocs/basic").c_str(), 0755);
    mkdir((Dir + "/htdocs/digest").c_str(), 0755);
    std::ofstream(Dir + "/htdocs/basic/index.html") << "basic ok\n";
    std::ofstream(Dir + "/htdocs/digest/index.html") << "digest ok\n";
    // Password files: Basic with {SHA}, Digest with user:realm:MD5(user:realm:password).
    Shell("htpasswd -b -c -s " + Dir + "/basic.pw alice 'Open Sesame' 2>/dev/null");
    std::string ha1 = Trim(Shell("printf '%s' 'bob:kx realm:Circle Of Life' | openssl md5 -r | cut -d' ' -f1"));
    std::ofstream(Dir + "/digest.pw") << "bob:kx realm:" << ha1 << "\n";
    for (const char* f : {"/basic.pw", "/digest.pw", "/htdocs/basic/index.html", "/htdocs/digest/index.html"})
      chmod((Dir + f).c_str(), 0644);
    Port = FreePort();
    std::string m = "/usr/lib/apache2/modules/";
    std::ofstream conf(Dir + "/httpd.conf");
    conf << "ServerRoot " << Dir << "\nListen 127.0.0.1:" << Port << "\nServerName 127.0.0.1\n"
         << "LogLevel info\nPidFile " << Dir << "/httpd.pid\nErrorLog " << Dir << "/error.log\nUser nobody\nGroup nogroup\n"
         << "LoadModule mpm_prefork_module " << m << "mod_mpm_prefork.so\n"
         << "LoadModule authz_core_module " << m << "mod_authz_core.so\n"
         << "LoadModule authz_user_module " << m << "mod_authz_user.so\n"
         << "LoadModule authn_core_module " << m << "mod_authn_core.so\n"
         << "LoadModule authn_file_module " << m << "mod_authn_file.so\n"
         << "LoadModule auth_basic_module " << m << "mod_auth_basic.so\n"
         << "LoadModule auth_digest_module " << m << "mod_auth_digest.so\n"
         << "DocumentRoot " << Dir << "/htdocs\n"
         << "<Location /basic>\n AuthType Basic\n AuthName \"kx basic\"\n AuthBasicProvider file\n"
         << " AuthUserFile " << Dir << "/basic.pw\n Require valid-user\n</Location>\n"
         << "<Location /digest>\n AuthType Digest\n AuthName \"kx realm\"\n AuthDigestDomain /digest/\n"
         << " AuthDigestProvider file\n AuthUserFile " << Dir << "/digest.pw\n Require valid-user\n</Location>\n";
    conf.close();
    Pid = fork();
    if (Pid == 0) {
      setpgid(0, 0);  // the server signals its whole process group when it stops
      execl("/usr/sbin/apache2", "apache2", "-f", (Dir + "/httpd.conf").c_str(), "-DFOREGROUND",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    for (int i = 0; i < 200 && !PortOpen(Port); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(PortOpen(Port)) << "apache2 did not start: " << Shell("cat " + Dir + "/error.log");
  }

  static void TearDownTestSuite() {
    if (Pid > 0) {
      kill(Pid, SIGTERM);
      waitpid(Pid, nullptr, 0);
    }
    if (!Dir.empty()) Shell("rm -rf " + Dir);
  }

  static std::string Url(const std::string& Path) { return "http://127.0.0.1:" + std::to_string(Port) + Path; }

  // The server's WWW-Authenticate lines for a request without credentials.
  static void Challenges(const std::string& Path, TStringList& Result) {
    TStringList lines;
    lines.SetText(Shell("curl -s -D - -o /dev/null '" + Url(Path) + "'"));
    for (int i = 0; i < lines.Count(); ++i) {
      if (StartsText("WWW-Authenticate:", lines[i])) Result.Add(Trim(lines[i].substr(17)));
    }
  }

  // The status code of a request carrying the Authorization value.
  static std::string StatusWith(const std::string& Path, const std::string& Value) {
    std::string file = Dir + "/auth-header";
    std::ofstream(file) << "Authorization: " << Value << "\n";
    return Shell("curl -s -o /dev/null -w '%{http_code}' -H @" + file + " '" + Url(Path) + "'");
  }
};

TEST_F(ApacheServer, BasicIsAccepted) {
  TStringList challenges;
  Challenges("/basic/index.html", challenges);
  ASSERT_EQ(challenges.Count(), 1) << challenges.Text();
  TkxHttpBasicAuthorization basic;
  basic.Authorize(ParseUrl(Url("/basic/index.html")), "GET", "alice", "Open Sesame", challenges, 0);
  EXPECT_EQ(StatusWith("/basic/index.html", basic.AuthorizationValue()), "200");
  basic.Authorize(ParseUrl(Url("/basic/index.html")), "GET", "alice", "wrong", challenges, 0);
  EXPECT_EQ(StatusWith("/basic/index.html", basic.AuthorizationValue()), "401");
}

TEST_F(ApacheServer, DigestIsAccepted) {
  TStringList challenges;
  Challenges("/digest/index.html", challenges);
  ASSERT_EQ(challenges.Count(), 1) << challenges.Text();
  EXPECT_NE(challenges[0].find("qop=\"auth\""), std::string::npos) << challenges[0];
  TkxHttpDigestAuthorization digest;
  digest.Authorize(ParseUrl(Url("/digest/index.html")), "GET", "bob", "Circle Of Life", challenges, 0);
  EXPECT_EQ(StatusWith("/digest/index.html", digest.AuthorizationValue()), "200") << digest.AuthorizationValue();
  digest.Authorize(ParseUrl(Url("/digest/index.html")), "GET", "bob", "wrong", challenges, 0);
  EXPECT_EQ(StatusWith("/digest/index.html", digest.AuthorizationValue()), "401");
}

TEST_F(ApacheServer, CommandLineDigest) {
  TStringList challenges;
  Challenges("/digest/index.html", challenges);
  ASSERT_EQ(challenges.Count(), 1);
  std::string cli = std::string(KX_BINARY_DIR) + "/bin/kxsoap";
  std::string cmd = "KX_TEST_PW='Circle Of Life' " + cli + " auth --scheme digest --url '" + Url("/digest/index.html") +
                    "' --method GET --user bob --password-env KX_TEST_PW --challenge '" + challenges[0] + "'";
  std::string value = Trim(Shell(cmd));
  EXPECT_EQ(value.rfind("Digest ", 0), 0u) << value;
  EXPECT_EQ(StatusWith("/digest/index.html", value), "200") << value;
}

}  // namespace
}  // namespace kx
