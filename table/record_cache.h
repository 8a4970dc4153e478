// The record cache of one open table file: a write-behind block that
// collects consecutive record writes and an adaptive read-ahead block for
// walks in record order.
//
// A RecordCache owns no file: it is given the descriptor and the layout
// (header length, record length) of the table that holds it.  Records in
// the write-behind block are newer than the file; the read-ahead block is
// always as new as the latest store.  Neither changes what the file holds
// once the cache is flushed.  The cache raises no error itself: a failed
// transfer returns false (or nullptr) with the platform's error code in
// *err, and the table reports it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zb {

class RecordCache {
 public:
  // Bytes of the write-behind block; also the size of the blocks a pack
  // moves records in.
  static constexpr size_t kBlockBytes = 1024 * 1024;

  // Sets the file and its layout; the blocks start empty.
  void attach(int fd, uint32_t header_length, uint32_t record_length);

  // The file offset of record n (1-based).
  uint64_t offset_of(uint32_t n) const {
    return static_cast<uint64_t>(hdr_len_) + static_cast<uint64_t>(n - 1) * rec_len_;
  }

  // Stores the bytes of record n as the file will hold them.  False when
  // the write-behind block had to be written and the write failed; the
  // block is then empty.
  bool store(uint32_t n, const char* data, int* err);

  // The bytes of record n of a table of `count` records: a slot of the
  // read-ahead block, or `into` (record length bytes) when the record was
  // copied or read there.  Valid until the next call.  nullptr when the
  // read failed.
  const char* fetch(uint32_t n, uint32_t count, char* into, int* err);

  // Writes the write-behind block to the file.  False when the write
  // failed; the block is empty either way.
  bool flush(int* err);

  // Forgets the read-ahead block and the walk that led to it (after the
  // file was rewritten under it).
  void forget_reads();

 private:
  char* ra_slot(uint32_t n) {
    return ra_.data() + ra_skip_ + static_cast<size_t>(n - ra_first_) * rec_len_;
  }
  char* wb_slot(uint32_t n) {
    return wb_.data() + static_cast<size_t>(n - wb_first_) * rec_len_;
  }
  bool in_wb(uint32_t n) const { return wb_n_ && n >= wb_first_ && n < wb_first_ + wb_n_; }
  bool in_ra(uint32_t n) const { return ra_n_ && n >= ra_first_ && n < ra_first_ + ra_n_; }
  void start_writeback(uint64_t at, uint64_t bytes);
  void fill_gap(uint32_t n);

  int fd_ = -1;
  uint32_t hdr_len_ = 34;
  uint32_t rec_len_ = 1;

  // Write-behind: records wb_first_ .. wb_first_ + wb_n_ - 1.
  std::vector<char> wb_;
  uint32_t wb_first_ = 0;
  uint32_t wb_n_ = 0;
  uint32_t wb_cap_ = 1;
  // Bytes written since the last start of writeback: from .. to.
  uint64_t unsent_from_ = 0, unsent_to_ = 0;

  // Read-ahead: records ra_first_ .. ra_first_ + ra_n_ - 1, ra_skip_ bytes
  // into the block.
  std::vector<char> ra_;
  uint32_t ra_first_ = 0;
  uint32_t ra_n_ = 0;
  uint32_t ra_cap_ = 1;  // records in the next read-ahead block
  uint32_t ra_min_ = 1;
  uint32_t ra_max_ = 1;
  size_t ra_skip_ = 0;
  uint32_t last_read_ = 0;
  int seq_run_ = 0;
};

}  // namespace zb
