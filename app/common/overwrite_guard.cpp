// The overwrite check and the removal of leftovers.
#include "app/common/overwrite_guard.h"

#include "runtime/error.h"
#include "runtime/os_file.h"
#include "runtime/path.h"

namespace zb {

namespace {

// A name in dir, where "." is the current directory too.
std::string in_dir(const std::string& dir, const std::string& name) {
  // Turns "." into the empty folder name, so both ways of naming the current directory build the
  // same paths.
  return path::in_folder(dir == "." ? std::string() : dir, name);
}

// The existing files in dir that the leftover names and patterns match.
std::vector<std::string> leftover_files(const RunNames& names, const std::string& dir) {
  std::vector<std::string> found;
  for (const std::string& pattern : names.leftovers) {
    // Patterns are searched one by one, so a file that two of them match is listed twice.
    for (std::string& f : os::matching_files(in_dir(dir, pattern))) found.push_back(std::move(f));
  }
  return found;
}

}  // namespace

std::string overwritten_input(const std::vector<std::string>& users, const RunNames& names,
                              const std::string& dir) {
  std::vector<std::string> touched;
  // Written names go in whether or not the file exists yet, leftovers only as files found now.
  for (const std::string& w : names.written) touched.push_back(in_dir(dir, w));
  for (std::string& f : leftover_files(names, dir)) touched.push_back(std::move(f));
  for (const std::string& user : users) {
    if (user.empty()) continue;
    os::FileIdentity id;
    // A path that yields no identity gives nothing to compare, so it counts as no clash.
    if (!os::file_identity(user, &id)) continue;
    for (const std::string& t : touched) {
      if (os::overwrites(t, user)) return t;
    }
  }
  return "";
}

bool inputs_safe(const std::vector<std::string>& users, const RunNames& names,
                 const std::string& dir) {
  // Each retry runs the whole check again and lists the files afresh, so a clash cleared in the
  // meantime lets the run go on.
  return retry_through_handler([&](RtError* error) {
    const std::string clash = overwritten_input(users, names, dir);
    if (clash.empty()) return true;
    *error = ErrorBuilder("BASE", fail::kInputOverwritten)
                 .file(clash)
                 .description("Input file would be overwritten")
                 .retry_allowed();
    return false;
  });
}

std::vector<std::string> remove_leftovers(const RunNames& names, const std::string& dir) {
  std::vector<std::string> removed;
  for (std::string& f : leftover_files(names, dir)) {
    int err = 0;
    // The name is moved out only after the removal worked, so the result lists just the files
    // removed; a failure does not stop the loop.
    if (os::remove(f, &err)) removed.push_back(std::move(f));
  }
  return removed;
}

}  // namespace zb
