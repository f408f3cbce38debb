// Apache httpd for the tests that talk HTTP to a real server.
#include <kxtest/kxHttpd.h>

#include <kxtest/kxFiles.h>
#include <kxtest/kxProcess.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace kxtest {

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

THttpd::THttpd(const std::string& Prefix, const std::vector<int>& Ports)
    : FScratch(std::make_unique<TScratchDir>(Prefix, "/tmp")), FPorts(Ports) {
  chmod(FScratch->Path().c_str(), 0755);  // the server's worker user must read it
}

THttpd::~THttpd() {
  FServer.reset();
  FScratch.reset();
}

const std::string& THttpd::Dir() const { return FScratch->Path(); }

void THttpd::Start(const std::string& Config, const std::vector<std::string>& Modules) {
  const std::string& dir = Dir();
  std::ofstream conf(dir + "/httpd.conf");
  conf << "ServerRoot " << dir << "\nServerName localhost\nLogLevel info\nPidFile " << dir
       << "/httpd.pid\nErrorLog " << dir << "/error.log\nUser nobody\nGroup nogroup\n";
  for (int port : FPorts) conf << "Listen 127.0.0.1:" << port << "\n";
  conf << "LoadModule mpm_prefork_module /usr/lib/apache2/modules/mod_mpm_prefork.so\n";
  for (const std::string& m : Modules)
    conf << "LoadModule " << m << "_module /usr/lib/apache2/modules/mod_" << m << ".so\n";
  conf << Config;
  conf.close();
  // In a process group of its own: the server signals its whole group when it stops.
  FServer = std::make_unique<TChildProcess>(
      std::vector<std::string>{"/usr/sbin/apache2", "-f", dir + "/httpd.conf", "-DFOREGROUND"},
      true);
  for (int port : FPorts) {
    for (int i = 0; i < 400 && !PortOpen(port); ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (!PortOpen(port)) throw std::runtime_error("apache2 did not start: " + Log("error.log"));
  }
}

std::string THttpd::Log(const std::string& Name) const {
  try {
    return ReadFile(Dir() + "/" + Name);
  } catch (const std::runtime_error&) {
    return std::string();
  }
}

std::string EchoField(const std::string& Xml, const std::string& Name) {
  const std::string open = "<k:" + Name + ">";
  const size_t a = Xml.find(open);
  if (a == std::string::npos) return "(no " + Name + ")";
  const size_t b = Xml.find("</k:" + Name + ">", a);
  return Xml.substr(a + open.size(), b - a - open.size());
}

}  // namespace kxtest
