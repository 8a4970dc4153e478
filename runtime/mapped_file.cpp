// Read-only whole-file mappings.
#include "runtime/mapped_file.h"

#include <cstring>

#include "runtime/env.h"

namespace zb {

MappedFile::~MappedFile() { close(); }

void MappedFile::close() {
  os::unmap_whole(data_, size_);
  // Reset so that a repeated close() does not unmap the old view again.
  data_ = nullptr;
  size_ = 0;
}

bool MappedFile::open(const std::string& name, std::string* message) {
  // The earlier mapping is gone even when the new one fails.
  close();
  if (const int e = os::map_whole(name, &data_, &size_); e != 0) {
    if (message) *message = name + ": " + std::strerror(e);
    return false;
  }
  return true;
}

}  // namespace zb
