// Files and scratch folders of the tests.
#include <kxtest/kxFiles.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>

#include <stdlib.h>
#include <unistd.h>

namespace kxtest {

std::string ReadFile(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<uint8_t> ReadBytes(const std::string& Path) {
  const std::string bytes = ReadFile(Path);
  return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

void WriteFile(const std::string& Path, std::string_view Bytes) {
  std::ofstream out(Path, std::ios::binary | std::ios::trunc);
  out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
  out.close();
  if (!out) throw std::runtime_error("cannot write " + Path);
}

void WriteFile(const std::string& Path, const std::vector<uint8_t>& Bytes) {
  WriteFile(Path, std::string_view(reinterpret_cast<const char*>(Bytes.data()), Bytes.size()));
}

TPipeFile::TPipeFile(std::string Bytes) {
  int ends[2];
  if (::pipe(ends) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  FReadEnd = ends[0];
  FPath = "/dev/fd/" + std::to_string(FReadEnd);
  FWriter = std::thread([WriteEnd = ends[1], Bytes = std::move(Bytes)] {
    for (size_t done = 0; done < Bytes.size();) {
      const ssize_t n = ::write(WriteEnd, Bytes.data() + done, Bytes.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
    ::close(WriteEnd);
  });
}

TPipeFile::~TPipeFile() {
  char buffer[4096];
  while (::read(FReadEnd, buffer, sizeof buffer) > 0) {
  }
  FWriter.join();
  ::close(FReadEnd);
}

TScratchDir::TScratchDir(const std::string& Prefix, const std::string& Parent) {
  const std::filesystem::path parent = Parent.empty()
                                           ? std::filesystem::path(KX_BINARY_DIR) / "test-scratch"
                                           : std::filesystem::path(Parent);
  std::filesystem::create_directories(parent);
  std::string pattern = (parent / (Prefix + "-XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) {
    throw std::runtime_error("cannot make a folder like " + pattern + ": " + std::strerror(errno));
  }
  FPath = pattern;
}

TScratchDir::~TScratchDir() {
  std::error_code ignored;
  std::filesystem::remove_all(FPath, ignored);
}

std::string ScratchDir(const std::string& Name) {
  static const TScratchDir root("process");
  const std::string dir = root.File(Name);
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace kxtest
