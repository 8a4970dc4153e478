// The disk space a full run's work tables take, estimated before the run
// from its input's lines and words.
//
// Measured with bench/run_bench.sh: records.dbf takes 1371 bytes for every
// line of the input (blank ones too) and words.dbf 611 bytes for every
// word occurrence; the other work files and the results are small beside
// them, and the lean run writes neither table.  The words are counted as
// runs of bytes above the blank in each line's first kLineWidth bytes, so
// the estimate errs on the large side for punctuation and on the small
// side for text without spaces.
#pragma once

#include <cstdint>
#include <string>

namespace zb {

inline constexpr uint64_t kWorkBytesPerLine = 1371;
inline constexpr uint64_t kWorkBytesPerWord = 611;

struct DiskNeed {
  uint64_t lines = 0;
  uint64_t words = 0;
  uint64_t bytes = 0;  // kWorkBytesPerLine a line plus kWorkBytesPerWord a word
  uint64_t free = 0;   // free in the current directory (the output folder)
};

// The lines and words of the bytes, as the estimate counts them, fed in
// pieces of any size.
class LineWordCount {
 public:
  void feed(const char* p, size_t n);
  // The counts, a last line without its line end included.
  uint64_t lines() const { return lines_ + (partial_ ? 1 : 0); }
  uint64_t words() const { return words_; }

 private:
  uint64_t lines_ = 0, words_ = 0;
  size_t column_ = 0;  // bytes of the current line seen so far
  bool in_word_ = false, partial_ = false;
};

// True, with *need filled, when the current directory has less free space
// than the work tables of a full run on the input need.  False when there
// is room, or when nothing can be known (no regular file, no free-space
// figure, a read failure).  The input is read only when its size leaves
// room for doubt (the most lines and words it could hold need more than
// is free), so a run with room reads nothing here.
bool disk_short(const std::string& input, DiskNeed* need);

// Counts the lines and words of the input and fills need's lines, words
// and bytes; false when the input is no regular file or cannot be read.
bool measure_disk_need(const std::string& input, DiskNeed* need);

// "about 1,234 MB of disk space (5,000 lines, 20,000 words); 900 MB are
// free", or without the counts "about 1,234 MB of disk space; 900 MB are
// free" (the need rounded up, the free space down).
std::string disk_need_text(const DiskNeed& need, bool with_counts = true);

}  // namespace zb
