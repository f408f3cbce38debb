// Running commands: posix_spawn with pipes for standard output and error, and an in-memory file
// for standard input (a file as `< file` gives, and no writer that can block on a reader that
// stopped reading).
#include <kxtest/kxProcess.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace kxtest {
namespace {

// A file descriptor closed when it goes out of scope.
class TFd {
 public:
  TFd() = default;
  explicit TFd(int Fd) : FFd(Fd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() { Reset(); }
  int Get() const { return FFd; }
  int Release() { return std::exchange(FFd, -1); }
  void Reset(int Fd = -1) {
    if (FFd >= 0) ::close(FFd);
    FFd = Fd;
  }

 private:
  int FFd = -1;
};

struct TPipe {
  TFd Read, Write;
};

[[noreturn]] void Fail(const std::string& What, int Error) {
  throw std::runtime_error(What + ": " + std::strerror(Error));
}

void OpenPipe(TPipe& Pipe) {
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) Fail("pipe", errno);
  Pipe.Read.Reset(fds[0]);
  Pipe.Write.Reset(fds[1]);
}

// An unlinked in-memory file holding Bytes, positioned at its start.
int InputFile(const std::string& Bytes) {
  const int fd = ::memfd_create("kxtest-stdin", MFD_CLOEXEC);
  if (fd < 0) Fail("memfd_create", errno);
  TFd file(fd);
  for (size_t done = 0; done < Bytes.size();) {
    const ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) Fail("write", errno);
    done += static_cast<size_t>(n);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) Fail("lseek", errno);
  return file.Release();
}

class TSpawnActions {
 public:
  TSpawnActions() { posix_spawn_file_actions_init(&FActions); }
  TSpawnActions(const TSpawnActions&) = delete;
  TSpawnActions& operator=(const TSpawnActions&) = delete;
  ~TSpawnActions() { posix_spawn_file_actions_destroy(&FActions); }
  posix_spawn_file_actions_t* Get() { return &FActions; }

 private:
  posix_spawn_file_actions_t FActions;
};

// The environment of this process with Overrides added or replaced ("NAME=value" words).
std::vector<std::string> Environment(
    const std::vector<std::pair<std::string, std::string>>& Overrides) {
  std::vector<std::string> env;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    bool replaced = false;
    for (const auto& [name, value] : Overrides)
      replaced = replaced || entry.rfind(name + "=", 0) == 0;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& [name, value] : Overrides) env.push_back(name + "=" + value);
  return env;
}

std::vector<char*> Pointers(std::vector<std::string>& Words) {
  std::vector<char*> out;
  for (std::string& w : Words) out.push_back(w.data());
  out.push_back(nullptr);
  return out;
}

int ExitCodeOf(int Status) {
  if (WIFEXITED(Status)) return WEXITSTATUS(Status);
  if (WIFSIGNALED(Status)) return 128 + WTERMSIG(Status);
  return -1;
}

}  // namespace

TCommandResult RunProgram(const std::vector<std::string>& Argv, const TRunOptions& Options) {
  if (Argv.empty()) throw std::invalid_argument("RunProgram: no program");
  TPipe out, err;
  OpenPipe(out);
  if (!Options.MergeError) OpenPipe(err);
  TFd input(InputFile(Options.Input));

  TSpawnActions actions;
  posix_spawn_file_actions_adddup2(actions.Get(), input.Get(), 0);
  posix_spawn_file_actions_adddup2(actions.Get(), out.Write.Get(), 1);
  posix_spawn_file_actions_adddup2(actions.Get(),
                                   Options.MergeError ? out.Write.Get() : err.Write.Get(), 2);

  std::vector<std::string> args = Argv;
  std::vector<std::string> env = Environment(Options.Env);
  std::vector<char*> argp = Pointers(args);
  std::vector<char*> envp = Pointers(env);
  pid_t pid = 0;
  const int spawned =
      ::posix_spawnp(&pid, argp[0], actions.Get(), nullptr, argp.data(), envp.data());
  if (spawned != 0) Fail("cannot start " + Argv[0], spawned);
  out.Write.Reset();
  err.Write.Reset();
  input.Reset();

  // Both pipes are drained together, so a child filling one of them never waits on us.
  TCommandResult result;
  pollfd fds[2] = {{out.Read.Get(), POLLIN, 0}, {err.Read.Get(), POLLIN, 0}};
  std::string* sinks[2] = {&result.Output, &result.Error};
  int open = Options.MergeError ? 1 : 2;
  char buffer[65536];
  while (open > 0) {
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      Fail("poll", errno);
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n < 0 && errno == EINTR) continue;
      if (n > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(n));
      } else {
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) Fail("waitpid", errno);
  }
  result.ExitCode = ExitCodeOf(status);
  return result;
}

TChildProcess::TChildProcess(const std::vector<std::string>& Argv, bool NewGroup) {
  if (Argv.empty()) throw std::invalid_argument("TChildProcess: no program");
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  if (NewGroup) {
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  std::vector<std::string> args = Argv;
  std::vector<char*> argp = Pointers(args);
  const int spawned = ::posix_spawnp(&FPid, argp[0], nullptr, &attributes, argp.data(), environ);
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    FPid = -1;
    Fail("cannot start " + Argv[0], spawned);
  }
}

TChildProcess::~TChildProcess() { Stop(); }

int TChildProcess::Wait() {
  if (FPid < 0) return FExitCode;
  int status = 0;
  while (::waitpid(FPid, &status, 0) < 0) {
    if (errno != EINTR) {
      FPid = -1;
      return FExitCode;
    }
  }
  FPid = -1;
  FExitCode = ExitCodeOf(status);
  return FExitCode;
}

int TChildProcess::Stop() {
  if (FPid > 0) ::kill(FPid, SIGTERM);
  return Wait();
}

TCommandResult RunShell(const std::string& Command, const TRunOptions& Options) {
  return RunProgram({"/bin/sh", "-c", Command}, Options);
}

namespace {
std::string Checked(TCommandResult R, const std::string& What) {
  if (R.ExitCode != 0) {
    throw std::runtime_error("command failed (" + std::to_string(R.ExitCode) + "): " + What + "\n" +
                             R.Error);
  }
  return ChompLineBreaks(std::move(R.Output));
}
}  // namespace

std::string RunChecked(const std::vector<std::string>& Argv, const TRunOptions& Options) {
  std::string what;
  for (const std::string& word : Argv) what += (what.empty() ? "" : " ") + ShellQuote(word);
  return Checked(RunProgram(Argv, Options), what);
}

std::string RunShellChecked(const std::string& Command, const TRunOptions& Options) {
  return Checked(RunShell(Command, Options), Command);
}

const std::string& KxsoapTool() {
  static const std::string path = std::string(KX_BINARY_DIR) + "/bin/kxsoap";
  if (::access(path.c_str(), X_OK) != 0)
    throw std::runtime_error("the command-line tool was not built: " + path);
  return path;
}

std::string ShellQuote(const std::string& Word) {
  std::string quoted = "'";
  for (char c : Word) {
    if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::vector<std::string> SplitWords(const std::string& Text) {
  std::vector<std::string> words;
  std::string word;
  for (char c : Text) {
    if (c == ' ' || c == '\t' || c == '\n') {
      if (!word.empty()) words.push_back(std::move(word));
      word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) words.push_back(std::move(word));
  return words;
}

std::string ChompLineBreaks(std::string Text) {
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r')) Text.pop_back();
  return Text;
}

}  // namespace kxtest
