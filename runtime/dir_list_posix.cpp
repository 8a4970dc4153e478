// Directory listing on POSIX systems.
#include "runtime/dir_list.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace zb::os {

// Each name from readdir is looked up twice by path, as lstat sees a link itself while stat sees
// what it leads to; is_directory() needs only the second view.
std::string list_directory(const std::string& dir, std::vector<DirEntry>* out) {
  out->clear();
  DIR* d = ::opendir(dir.c_str());
  if (d == nullptr) return std::strerror(errno);
  const std::string base = dir.empty() || dir.back() == '/' ? dir : dir + "/";
  while (const dirent* e = ::readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    DirEntry entry;
    entry.name = name;
    entry.hidden = name[0] == '.';
    struct stat st {};
    const std::string path = base + name;
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) entry.is_link = true;
    // Reuses st, as is_link is already taken from it. When stat fails, both flags stay false but
    // the entry is still listed.
    if (::stat(path.c_str(), &st) == 0) {
      entry.is_regular = S_ISREG(st.st_mode);
      entry.is_directory = S_ISDIR(st.st_mode);
    }
    out->push_back(std::move(entry));
  }
  ::closedir(d);
  return {};
}

bool is_directory(const std::string& name) {
  struct stat st {};
  return ::stat(name.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace zb::os
