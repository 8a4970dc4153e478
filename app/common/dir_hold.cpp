#include "app/common/dir_hold.h"

#include <string>

#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/os_file.h"

namespace zb {

namespace {

std::string current_directory() {
  const std::string cwd = os::current_directory();
  return cwd.empty() ? "." : cwd;
}

}  // namespace

DirectoryHold::~DirectoryHold() { os::unlock_directory(handle_); }

bool DirectoryHold::acquire(const std::string& dir) {
  return retry_until_ok([&] { return try_acquire(dir); });
}

Status DirectoryHold::try_acquire(const std::string& dir) {
  int err = 0;
  handle_ = os::lock_directory(dir, &err);
  // Not a sharing violation (the directory cannot be opened at all): the
  // run goes on unheld, and its own opens report what is wrong.
  if (handle_ >= 0 || err != 32) return Status::OK();
  return ErrorBuilder("BASE", fail::kInputUnreadable)
      .file(dir == "." ? current_directory() : dir)
      .dos_code(err)
      .description("Directory in use by another run")
      .retry_allowed();
}

}  // namespace zb
