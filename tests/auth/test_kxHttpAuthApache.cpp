// Basic and Digest values against a real Apache httpd on loopback: the test writes its own
// configuration, starts the server, takes its challenges, answers them with our classes through
// curl, and expects 200 (401 with a wrong password).
#include <kxsoap/auth/kxHttpAuth.h>

#include <kxsoap/platform/rtl/rtlSysUtils.h>

#include <kxtest/kxFiles.h>
#include <kxtest/kxHttpd.h>
#include <kxtest/kxProcess.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace kx {
namespace {

using kxtest::FreePort;
using kxtest::PortOpen;

class ApacheServer : public testing::Test {
 protected:
  static inline std::unique_ptr<kxtest::TScratchDir> Scratch;
  static inline std::string Dir;
  static inline int Port = 0;
  static inline std::unique_ptr<kxtest::TChildProcess> Server;

  static void SetUpTestSuite() {
    // Under /tmp: the server's worker user must reach the folder.
    Scratch = std::make_unique<kxtest::TScratchDir>("kxsoap-apache", "/tmp");
    Dir = Scratch->Path();
    chmod(Dir.c_str(), 0755);  // the server's worker user must read it
    mkdir((Dir + "/htdocs").c_str(), 0755);
    mkdir((Dir + "/htdocs/basic").c_str(), 0755);
    mkdir((Dir + "/htdocs/digest").c_str(), 0755);
    std::ofstream(Dir + "/htdocs/basic/index.html") << "basic ok\n";
    std::ofstream(Dir + "/htdocs/digest/index.html") << "digest ok\n";
    // Password files: Basic with {SHA}, Digest with user:realm:MD5(user:realm:password).
    kxtest::RunProgram({"htpasswd", "-b", "-c", "-s", Dir + "/basic.pw", "alice", "Open Sesame"});
    const std::string md5 =
        kxtest::RunChecked({"openssl", "md5", "-r"}, {.Input = "bob:kx realm:Circle Of Life"});
    std::string ha1 = Trim(md5.substr(0, md5.find(' ')));
    std::ofstream(Dir + "/digest.pw") << "bob:kx realm:" << ha1 << "\n";
    for (const char* f :
         {"/basic.pw", "/digest.pw", "/htdocs/basic/index.html", "/htdocs/digest/index.html"})
      chmod((Dir + f).c_str(), 0644);
    Port = FreePort();
    std::string m = "/usr/lib/apache2/modules/";
    std::ofstream conf(Dir + "/httpd.conf");
    conf << "ServerRoot " << Dir << "\nListen 127.0.0.1:" << Port << "\nServerName 127.0.0.1\n"
         << "LogLevel info\nPidFile " << Dir << "/httpd.pid\nErrorLog " << Dir
         << "/error.log\nUser nobody\nGroup nogroup\n"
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
         << "<Location /digest>\n AuthType Digest\n AuthName \"kx realm\"\n AuthDigestDomain "
            "/digest/\n"
         << " AuthDigestProvider file\n AuthUserFile " << Dir
         << "/digest.pw\n Require valid-user\n</Location>\n";
    conf.close();
    // In a process group of its own: the server signals its whole group when it stops.
    Server = std::make_unique<kxtest::TChildProcess>(
        std::vector<std::string>{"/usr/sbin/apache2", "-f", Dir + "/httpd.conf", "-DFOREGROUND"},
        true);
    for (int i = 0; i < 200 && !PortOpen(Port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    ASSERT_TRUE(PortOpen(Port)) << "apache2 did not start: "
                                << kxtest::RunProgram({"cat", Dir + "/error.log"}).Output;
  }

  static void TearDownTestSuite() {
    Server.reset();
    Scratch.reset();
  }

  static std::string Url(const std::string& Path) {
    return "http://127.0.0.1:" + std::to_string(Port) + Path;
  }

  // The server's WWW-Authenticate lines for a request without credentials.
  static void Challenges(const std::string& Path, TStringList& Result) {
    TStringList lines;
    lines.SetText(
        kxtest::RunProgram({"curl", "-s", "-D", "-", "-o", "/dev/null", Url(Path)}).Output);
    for (int i = 0; i < lines.Count(); ++i) {
      if (StartsText("WWW-Authenticate:", lines[i])) Result.Add(Trim(lines[i].substr(17)));
    }
  }

  // The status code of a request carrying the Authorization value.
  static std::string StatusWith(const std::string& Path, const std::string& Value) {
    std::string file = Dir + "/auth-header";
    std::ofstream(file) << "Authorization: " << Value << "\n";
    return kxtest::RunProgram(
               {"curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-H", "@" + file, Url(Path)})
        .Output;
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
  digest.Authorize(ParseUrl(Url("/digest/index.html")), "GET", "bob", "Circle Of Life", challenges,
                   0);
  EXPECT_EQ(StatusWith("/digest/index.html", digest.AuthorizationValue()), "200")
      << digest.AuthorizationValue();
  digest.Authorize(ParseUrl(Url("/digest/index.html")), "GET", "bob", "wrong", challenges, 0);
  EXPECT_EQ(StatusWith("/digest/index.html", digest.AuthorizationValue()), "401");
}

TEST_F(ApacheServer, CommandLineDigest) {
  TStringList challenges;
  Challenges("/digest/index.html", challenges);
  ASSERT_EQ(challenges.Count(), 1);
  const kxtest::TCommandResult r =
      kxtest::RunProgram({kxtest::KxsoapTool(), "auth", "--scheme", "digest", "--url",
                          Url("/digest/index.html"), "--method", "GET", "--user", "bob",
                          "--password-env", "KX_TEST_PW", "--challenge", challenges[0]},
                         {.Env = {{"KX_TEST_PW", "Circle Of Life"}}});
  std::string value = Trim(r.Output);
  EXPECT_EQ(value.rfind("Digest ", 0), 0u) << value;
  EXPECT_EQ(StatusWith("/digest/index.html", value), "200") << value;
}

}  // namespace
}  // namespace kx
