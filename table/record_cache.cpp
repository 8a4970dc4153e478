// The write-behind and read-ahead blocks of a table file.
#include "table/record_cache.h"

#include <algorithm>
#include <cstring>

#include "runtime/os_file.h"

namespace zb {

namespace {

// Written bytes are handed to the disk in pieces of this size as they
// accumulate, so that the commit at close waits only for the last piece.
constexpr uint64_t kWritebackBytes = 8 * 1024 * 1024;
// Read-ahead starts small once reads run in record order and doubles with
// every block of an unbroken run.
constexpr size_t kReadAheadFirst = 64 * 1024;
constexpr size_t kReadAheadMax = 1024 * 1024;
constexpr size_t kPage = 4096;
constexpr size_t kGapBytes = 32 * 1024;  // unchanged bytes worth rewriting
constexpr int kSequentialRun = 2;        // reads in a row before read-ahead

}  // namespace

void RecordCache::attach(int fd, uint32_t header_length, uint32_t record_length) {
  fd_ = fd;
  hdr_len_ = header_length;
  rec_len_ = record_length;
  wb_n_ = 0;
  ra_n_ = 0;
  wb_cap_ = std::max<uint32_t>(1, static_cast<uint32_t>(kBlockBytes / rec_len_));
  ra_min_ = std::max<uint32_t>(1, static_cast<uint32_t>(kReadAheadFirst / rec_len_));
  ra_max_ = std::max<uint32_t>(1, static_cast<uint32_t>(kReadAheadMax / rec_len_));
  ra_cap_ = ra_min_;
  last_read_ = 0;
  seq_run_ = 0;
}

bool RecordCache::flush(int* err) {
  if (wb_n_ == 0) return true;
  const size_t bytes = static_cast<size_t>(wb_n_) * rec_len_;
  const uint64_t at = offset_of(wb_first_);
  const int64_t w = os::write_at(fd_, wb_.data(), bytes, at, err);
  wb_n_ = 0;
  if (w != static_cast<int64_t>(bytes)) return false;
  start_writeback(at, bytes);
  return true;
}

void RecordCache::start_writeback(uint64_t at, uint64_t bytes) {
  if (unsent_to_ == unsent_from_ || at < unsent_from_ || at > unsent_to_) {
    unsent_from_ = at;
    unsent_to_ = at;
  }
  unsent_to_ = std::max(unsent_to_, at + bytes);
  if (unsent_to_ - unsent_from_ < kWritebackBytes) return;
  os::start_writeback(fd_, unsent_from_, unsent_to_ - unsent_from_);
  unsent_from_ = unsent_to_;
}

// A short run of unchanged records between the write-behind block and
// record n is copied in from the read-ahead block, so that a walk that
// changes every few records still writes in large blocks.  Rewriting them
// leaves the file as it was.
void RecordCache::fill_gap(uint32_t n) {
  const uint32_t from = wb_first_ + wb_n_;
  if (static_cast<uint64_t>(n - from) * rec_len_ > kGapBytes) return;
  if (!ra_n_ || from < ra_first_ || n > ra_first_ + ra_n_) return;
  for (uint32_t r = from; r < n; ++r) {
    std::memcpy(wb_.data() + static_cast<size_t>(wb_n_) * rec_len_, ra_slot(r), rec_len_);
    ++wb_n_;
  }
}

bool RecordCache::store(uint32_t n, const char* data, int* err) {
  if (in_ra(n)) std::memcpy(ra_slot(n), data, rec_len_);
  if (in_wb(n)) {
    std::memcpy(wb_slot(n), data, rec_len_);
    return true;
  }
  if (wb_n_ && n > wb_first_ + wb_n_ && n < wb_first_ + wb_cap_) fill_gap(n);
  if (wb_n_ && (n != wb_first_ + wb_n_ || wb_n_ >= wb_cap_)) {
    if (!flush(err)) return false;
  }
  if (wb_n_ == 0) {
    if (wb_.size() < static_cast<size_t>(wb_cap_) * rec_len_) {
      wb_.resize(static_cast<size_t>(wb_cap_) * rec_len_);
    }
    wb_first_ = n;
  }
  std::memcpy(wb_.data() + static_cast<size_t>(wb_n_) * rec_len_, data, rec_len_);
  ++wb_n_;
  return true;
}

const char* RecordCache::fetch(uint32_t n, uint32_t count, char* into, int* err) {
  // Forward in small steps counts as sequential: a walk that reads only
  // some of the records still gains from the block.
  const bool sequential =
      n > last_read_ && static_cast<uint64_t>(n - last_read_) * rec_len_ <= kGapBytes;
  seq_run_ = sequential ? seq_run_ + 1 : 0;
  last_read_ = n;
  if (in_wb(n)) {
    std::memcpy(into, wb_slot(n), rec_len_);
    return into;
  }
  if (in_ra(n)) return ra_slot(n);
  if (seq_run_ < kSequentialRun) ra_cap_ = ra_min_;
  if (seq_run_ < kSequentialRun || ra_max_ <= 1) {
    const int64_t got = os::read_at(fd_, into, rec_len_, offset_of(n), err);
    return got == static_cast<int64_t>(rec_len_) ? into : nullptr;
  }
  // The block starts on a page boundary (the kernel copies aligned blocks
  // faster); ra_skip_ bytes before record n are not used.
  const uint32_t want = std::min<uint32_t>(ra_cap_, count - n + 1);
  const uint64_t start = offset_of(n);
  const uint64_t aligned = start & ~static_cast<uint64_t>(kPage - 1);
  const size_t skip = static_cast<size_t>(start - aligned);
  const size_t bytes = skip + static_cast<size_t>(want) * rec_len_;
  if (ra_.size() < bytes) ra_.resize(bytes);
  ra_cap_ = std::min(ra_max_, ra_cap_ * 2);
  const int64_t got = os::read_at(fd_, ra_.data(), bytes, aligned, err);
  ra_first_ = n;
  ra_n_ = got > static_cast<int64_t>(skip)
              ? static_cast<uint32_t>((static_cast<uint64_t>(got) - skip) / rec_len_)
              : 0;
  ra_skip_ = skip;
  // Records still waiting in the write-behind block are newer.
  if (ra_n_ && wb_n_) {
    const uint32_t lo = std::max(ra_first_, wb_first_);
    const uint32_t hi = std::min(ra_first_ + ra_n_, wb_first_ + wb_n_);
    for (uint32_t r = lo; r < hi; ++r) std::memcpy(ra_slot(r), wb_slot(r), rec_len_);
  }
  return ra_n_ ? ra_slot(n) : nullptr;
}

void RecordCache::forget_reads() {
  ra_n_ = 0;
  last_read_ = 0;
  seq_run_ = 0;
}

}  // namespace zb
