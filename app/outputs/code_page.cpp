// Code-page files beside the tables.
#include "app/outputs/code_page.h"

#include <string>

#include "runtime/error.h"
#include "runtime/os_file.h"

namespace zb {

namespace {

constexpr char kUtf8[] = "UTF-8";

}  // namespace

Status write_code_page(const std::string& name) {
  int err = 0;
  const int fd = os::create(name, os::Share::Exclusive, &err);
  Failure failure = fail::kCodePageCreate;
  if (fd >= 0) {
    // The size less one leaves out the closing null, so five bytes go out; a short write counts as
    // failed.
    const bool ok =
        os::write(fd, kUtf8, sizeof kUtf8 - 1, &err) == static_cast<int64_t>(sizeof kUtf8 - 1);
    int cerr = 0;
    // Closed even after a failed write, so the descriptor is not left open.
    const bool closed = os::close(fd, &cerr);
    if (ok && closed) return Status::OK();
    // The close error is taken only when the write went well; otherwise the write's own, earlier
    // error is the one reported.
    if (ok) err = cerr;
    failure = fail::kCodePageWrite;
  }
  return ErrorBuilder("BASE", failure)
      .file(name)
      .dos_code(os::dos_code(err))
      .retry_allowed()
      .default_allowed();
}

void write_code_pages(WordRules rules) {
  for (const char* t : kLeftTables) {
    const std::string base(t);
    const std::string cpg = base + ".cpg";
    if (code_page_wanted(rules)) {
      if (os::exists(base + ".dbf")) retry_until_ok([&cpg] { return write_code_page(cpg); });
    } else if (left_table_in_use(t, rules) && os::exists(cpg)) {
      // (An emoji or cashtag table is never rewritten by these rules: it
      // keeps its file.)
      int err = 0;
      // The error is not looked at: a file that cannot be removed raises nothing here.
      os::remove(cpg, &err);
    }
  }
}

}  // namespace zb
