// The estimate of the work tables' size.
#include "app/full/disk_estimate.h"

#include <cstring>
#include <vector>

#include "app/rules/run_files.h"
#include "runtime/console.h"
#include "runtime/env.h"
#include "runtime/number_text.h"

namespace zb {

// Column and word state carry over between calls, so a line or word split across two pieces counts
// once: "ab" followed by "c d\n" gives one line and two words.
void LineWordCount::feed(const char* p, size_t n) {
  const char* const end = p + n;
  while (p < end) {
    if (column_ >= kLineWidth) {
      // The rest of a long line is not read by the run.
      const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
      // column_ stays at the limit here, so the next piece goes on skipping until the line end
      // turns up.
      if (nl == nullptr) return;
      p = static_cast<const char*>(nl);
    }
    // Read as unsigned, bytes from 0x80 up compare above the blank and count as parts of words.
    const unsigned char c = static_cast<unsigned char>(*p++);
    if (c == '\n') {
      ++lines_;
      column_ = 0;
      in_word_ = partial_ = false;
      continue;
    }
    ++column_;
    partial_ = true;
    const bool blank = c <= ' ';
    if (!blank && !in_word_) ++words_;
    in_word_ = !blank;
  }
}

namespace {

uint64_t need_of(uint64_t lines, uint64_t words) {
  return lines * kWorkBytesPerLine + words * kWorkBytesPerWord;
}

}  // namespace

bool disk_short(const std::string& input, DiskNeed* need) {
  if (!os::is_regular_file(input) || !os::free_disk_space(".", &need->free)) return false;
  // A line takes a byte at least, a word and its gap two.
  const uint64_t size = os::regular_file_size(input);
  // The bound for 1000 bytes is 1001 lines and 501 words, or 1,678,482 bytes; with that much free
  // the input is never opened.
  if (need_of(size + 1, size / 2 + 1) <= need->free) return false;
  return measure_disk_need(input, need) && need->bytes > need->free;
}

bool measure_disk_need(const std::string& input, DiskNeed* need) {
  if (!os::is_regular_file(input)) return false;
  int fd = -1;
  if (os::open_file(input, &fd) != 0) return false;
  LineWordCount count;
  std::vector<char> buf(1 << 20);
  int err = 0;
  // A read error leaves err nonzero and the end of the file leaves got at 0; both come out at the
  // close below, and *need is filled only after the error test.
  for (size_t got = 0; (err = os::read_some(fd, buf.data(), buf.size(), &got)) == 0 && got > 0;) {
    count.feed(buf.data(), got);
    poll_keys();
  }
  os::close_file(fd);
  if (err != 0) return false;
  need->lines = count.lines();
  need->words = count.words();
  need->bytes = need_of(need->lines, need->words);
  return true;
}

std::string disk_need_text(const DiskNeed& need, bool with_counts) {
  // Rounding the two figures apart keeps a small shortage visible: 1,500,000 bytes needed against
  // 1,400,000 free reads as 2 MB and 1 MB.
  std::string t = "about " + grouped((need.bytes + 999999) / 1000000) + " MB of disk space";
  if (with_counts) {
    t += " (" + grouped(need.lines) + (need.lines == 1 ? " line, " : " lines, ") +
         grouped(need.words) + (need.words == 1 ? " word)" : " words)");
  }
  return t + "; " + grouped(need.free / 1000000) + " MB are free";
}

}  // namespace zb
