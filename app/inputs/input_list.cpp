// Expanding folders into files.
#include "app/inputs/input_list.h"

#include <algorithm>

#include "runtime/dir_list.h"
#include "runtime/env.h"

namespace zb {

namespace {

std::string joined(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  const char last = dir.back();
  return last == '/' || last == '\\' ? dir + name : dir + "/" + name;
}

// Appends the files of dir to *out and calls itself for sub-folders. The folder named by the user
// has depth 0; at depth 64 files are still taken, but sub-folders are passed over without an
// error. After a failure *out keeps what was added so far.
bool add_folder(const std::string& dir, bool recursive, int depth, std::vector<InputFile>* out,
                std::string* why) {
  std::vector<os::DirEntry> entries;
  if (std::string e = os::list_directory(dir, &entries); !e.empty()) {
    *why = "cannot read the folder " + dir + ": " + e;
    return false;
  }
  // Sorting makes the order of the inputs independent of the order the listing comes in. Names
  // compare as unsigned bytes, so "B" comes before "a".
  std::sort(entries.begin(), entries.end(),
            [](const os::DirEntry& a, const os::DirEntry& b) { return a.name < b.name; });
  for (const os::DirEntry& e : entries) {
    if (e.hidden) continue;
    const std::string path = joined(dir, e.name);
    if (e.is_regular) {
      out->push_back({path, false, {}});
    } else if (e.is_directory && recursive && !e.is_link && depth < 64) {
      if (!add_folder(path, recursive, depth + 1, out, why)) return false;
    }
  }
  return true;
}

}  // namespace

bool expand_inputs(const std::vector<std::string>& names, bool recursive,
                   std::vector<InputFile>* out, std::string* why) {
  out->clear();
  bool stdin_taken = false;
  for (const std::string& name : names) {
    if (name == "-") {
      if (stdin_taken) {
        *why = "the standard input (-) is named twice";
        return false;
      }
      stdin_taken = true;
      out->push_back({name, true, {}});
      continue;
    }
    if (os::is_directory(name)) {
      if (!add_folder(name, recursive, 0, out, why)) return false;
      continue;
    }
    if (const std::string e = os::why_unreadable(name); !e.empty()) {
      *why = "cannot read " + name + ": " + e;
      return false;
    }
    // Repeats are not looked for: a file named twice, or named beside its own folder, is listed
    // twice.
    out->push_back({name, false, {}});
  }
  return true;
}

}  // namespace zb
