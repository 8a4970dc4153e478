// Reading a stop-word list.
#include "app/rules/stop_list.h"

#include "app/rules/converted_input.h"
#include "app/rules/run_files.h"
#include "runtime/error.h"
#include "runtime/os_file.h"

namespace zb {

// The list counts as loaded before the file opens, so even one that yields no key turns on the
// number rule of stopped_word(). Keys add to those already held.
Status StopList::load(const std::string& name, void (*poll)()) {
  loaded_ = true;
  int err = 0;
  const int fd = os::open(name, os::Access::Read, os::Share::DenyNone, &err);
  if (fd < 0) return ErrorBuilder("BASE", fail::kInputUnreadable).file(name).dos_code(err);
  // Keeping kStopWidth bytes loses nothing: stop_word_key() cuts each line to that width first.
  ConvertedInput in(fd, 64 << 10, kStopWidth, poll);
  std::string chunk;
  while (in.next(chunk)) {
    if (poll) poll();
    for_each_import_line(chunk, [&](std::string_view line) {
      std::string v = stop_word_key(line, rules_, tweet_);
      if (!v.empty()) keys_.insert(std::move(v));
    });
  }
  int cerr = 0;
  os::close(fd, &cerr);
  // next() returns false both at the end and on a read error; only error() tells them apart.
  if (in.error() != 0) {
    return ErrorBuilder("BASE", fail::kInputRead)
        .file(name)
        .dos_code(os::dos_code(in.error(), os::Op::Read));
  }
  return Status::OK();
}

bool StopList::applies() const { return stop_rules_apply(loaded_, rules_, tweet_); }

// The word is looked up byte for byte, so outside the tweet rules it must come upper-cased, as the
// keys are.
bool StopList::stopped(std::string_view w) const {
  return applies() &&
         stopped_word(
             w, rules_, loaded_, [this](std::string_view s) { return keys_.count(std::string(s)) > 0; },
             tweet_);
}

}  // namespace zb
