// Code-page files beside the tables.
#include "app/outputs/code_page.h"

#include <string>

#include "runtime/error.h"
#include "runtime/os_file.h"

namespace zb {

namespace {

constexpr char kUtf8[] = "UTF-8";

// One code-page file, written whole or an error raised.
void write_one(const std::string& name) {
  retry_through_handler([&name](RtError* error) {
    int err = 0;
    const int fd = os::create(name, os::Share::Exclusive, &err);
    Failure failure = fail::kCodePageCreate;
    if (fd >= 0) {
      const bool ok = os::write(fd, kUtf8, sizeof kUtf8 - 1, &err) ==
                      static_cast<int64_t>(sizeof kUtf8 - 1);
      int cerr = 0;
      const bool closed = os::close(fd, &cerr);
      if (ok && closed) return true;
      if (ok) err = cerr;
      failure = fail::kCodePageWrite;
    }
    *error = ErrorBuilder("BASE", failure)
                 .file(name)
                 .dos_code(os::dos_code(err))
                 .retry_allowed()
                 .default_allowed();
    return false;
  });
}

}  // namespace

void write_code_pages(WordRules rules) {
  for (const char* t : kLeftTables) {
    const std::string base(t);
    const std::string cpg = base + ".cpg";
    if (rules == WordRules::Unicode) {
      if (os::exists(base + ".dbf")) write_one(cpg);
    } else if (base != "emoji" && os::exists(cpg)) {
      // (An emoji table is never rewritten by these rules: it keeps its
      // file.)
      int err = 0;
      os::remove(cpg, &err);
    }
  }
}

}  // namespace zb
