// The entries of a directory, for inputs given as folders.
//
// list_directory() gives the names in a directory (never "." or "..")
// with what each is: a regular file or a directory, following symbolic
// links; a link that leads nowhere, and anything else, is neither.  A
// name is hidden when it starts with '.' or, on Windows, carries the
// hidden attribute.  The order is the system's: callers sort.
// runtime/dir_list_posix.cpp and runtime/dir_list_windows.cpp implement it.
#pragma once

#include <string>
#include <vector>

namespace zb::os {

struct DirEntry {
  std::string name;
  bool is_regular = false;
  bool is_directory = false;
  bool is_link = false;  // the entry itself is a symbolic link
  bool hidden = false;
};

// Empty on success, else the system's reason.
std::string list_directory(const std::string& dir, std::vector<DirEntry>* out);
// True when the name reaches a directory (through links).
bool is_directory(const std::string& name);

}  // namespace zb::os
