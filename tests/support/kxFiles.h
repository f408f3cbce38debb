// Files and scratch folders of the tests.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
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

// A fresh, empty folder Name inside this test process's scratch folder, which is removed when
// the process ends. Calling it again with the same name empties the folder.
std::string ScratchDir(const std::string& Name);

}  // namespace kxtest
