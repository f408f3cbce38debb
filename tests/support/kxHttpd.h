// Apache httpd started by a test: its own folder, port and configuration, in the foreground in a
// process group of its own, stopped when the object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace kxtest {

class TChildProcess;
class TScratchDir;

// A free TCP port on the loopback address (bound once and released).
int FreePort();
// Whether something accepts connections on the loopback port.
bool PortOpen(int Port);

// The text of <k:Name> in an answer of the tests' SOAP echo endpoint (soap.cgi), or
// "(no Name)" when the answer has no such element.
std::string EchoField(const std::string& Xml, const std::string& Name);

// A server whose configuration is the common part (server root, pid and error log in the
// folder, worker user nobody, the prefork MPM, "Listen 127.0.0.1:<port>" for each port given)
// followed by Config; module lines name files of /usr/lib/apache2/modules. Dir is a folder the
// worker user can read (under /tmp, mode 0755): the constructor makes it.
class THttpd {
 public:
  THttpd(const std::string& Prefix, const std::vector<int>& Ports);
  THttpd(const THttpd&) = delete;
  THttpd& operator=(const THttpd&) = delete;
  ~THttpd();

  const std::string& Dir() const;
  // Writes httpd.conf, starts the server and waits until every port accepts connections;
  // throws std::runtime_error with the error log when it does not start.
  void Start(const std::string& Config, const std::vector<std::string>& Modules);
  // The text of a file of the folder (the error or access log).
  std::string Log(const std::string& Name) const;

 private:
  std::unique_ptr<TScratchDir> FScratch;
  std::vector<int> FPorts;
  std::unique_ptr<TChildProcess> FServer;
};

}  // namespace kxtest
