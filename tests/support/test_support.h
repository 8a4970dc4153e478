// Helpers shared by the test programs.
#pragma once
#include <string>
#include <vector>

namespace zbtest {

// Creates a fresh empty directory under the system temporary directory,
// makes it the current directory and removes it again on destruction.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  const std::string& path() const { return path_; }

 private:
  std::string path_;
  std::string old_cwd_;
};

// Whole-file helpers on the current directory.
std::string read_file(const std::string& name);
void write_file(const std::string& name, const std::string& bytes);
bool file_exists(const std::string& name);
// The names in the current directory, sorted.
std::vector<std::string> dir_entries();

}  // namespace zbtest
