// A whole file mapped read-only into memory, for work files read back at
// random.  The pages are the system's to keep or drop, so a large file
// costs address space, not resident memory.  An empty file maps to an
// empty view.
#pragma once

#include <cstddef>
#include <string>

namespace zb {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // Maps the file (replacing any earlier mapping); false on a failure,
  // with *message "<name>: <reason>".
  bool open(const std::string& name, std::string* message);
  void close();

  const unsigned char* data() const { return data_; }
  size_t size() const { return size_; }

 private:
  const unsigned char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace zb
