// Files and scratch folders of the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace kxtest {

// Reads a whole file; throws std::runtime_error when it cannot be read.
std::string ReadFile(const std::string& Path);
std::vector<uint8_t> ReadBytes(const std::string& Path);
// Writes a whole file anew; throws std::runtime_error when it cannot be written.
void WriteFile(const std::string& Path, std::string_view Bytes);
void WriteFile(const std::string& Path, const std::vector<uint8_t>& Bytes);

// A new, empty folder named Prefix-XXXXXX, private to its owner and removed with everything in
// it when the owner goes. It is made in Parent, or in the build tree's test-scratch/ by default.
class TScratchDir {
 public:
  explicit TScratchDir(const std::string& Prefix, const std::string& Parent = {});
  TScratchDir(const TScratchDir&) = delete;
  TScratchDir& operator=(const TScratchDir&) = delete;
  ~TScratchDir();
  const std::string& Path() const { return FPath; }
  // The path of Name inside the folder.
  std::string File(const std::string& Name) const { return FPath + "/" + Name; }

 private:
  std::string FPath;
};

// A pipe whose read end has a file name (/dev/fd/N), fed Bytes by a thread of its own that then
// closes it: opened by name it is a stream without a size, of any length. What readers leave
// unread is drained when it goes, so that the thread always ends.
class TPipeFile {
 public:
  explicit TPipeFile(std::string Bytes);
  TPipeFile(const TPipeFile&) = delete;
  TPipeFile& operator=(const TPipeFile&) = delete;
  ~TPipeFile();
  const std::string& Path() const { return FPath; }

 private:
  int FReadEnd = -1;
  std::string FPath;
  std::thread FWriter;
};

// A fresh, empty folder Name inside this test process's scratch folder, which is removed when
// the process ends. Calling it again with the same name empties the folder.
std::string ScratchDir(const std::string& Name);

}  // namespace kxtest
