// Sorting the (key, record number) entries of an index build.
//
// Entries are added in ascending record number.  They are collected in a
// run, each with the trailing blanks of its key cut off (they are put back
// on the way out); a run is sorted by key (ties keep their order of
// addition).  Once a run fills half the memory budget, a worker thread
// sorts it and writes it to a temporary file in the current directory
// while the next run fills the other half.  next() then yields all entries in key order, merging
// the runs so that on equal keys the earlier run wins: the result equals
// one stable sort by key.  The temporary file is removed as soon as it is
// created, so nothing is left behind whatever happens to the build.
//
// Failures writing or reading the temporary file ("Write error" / "Read
// error", DBFNTX) make add() / finish() / next() return false with
// failed() set, and status() holding the error record for the caller to
// raise; the sorter asks no one.  A worker's failure reaches status() on
// the caller's thread when the worker is joined (at the next full run or
// at finish()).  A run found damaged on reading back fails without a
// record.  The worker takes no signals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/status.h"

namespace zb {

// The memory a sort may hold for its runs (the engine state's budget,
// 32 MB unless lowered).
size_t ntx_sort_budget();

class KeySorter {
 public:
  // expected: the number of entries that will be added when known (0 when
  // not); it keeps the run buffers of small builds small.
  explicit KeySorter(int key_len, uint64_t expected = 0);
  ~KeySorter();
  KeySorter(const KeySorter&) = delete;
  KeySorter& operator=(const KeySorter&) = delete;

  // key points at key_len bytes.
  bool add(const char* key, uint32_t recno);
  // Ends the input; afterwards next() yields the entries in order.
  bool finish();
  // The next entry; false at the end or after a failure.  The key pointer
  // stays valid until the following call.
  bool next(const char*& key, uint32_t& recno);

  bool failed() const { return failed_; }
  // The failure's error record; OK when none (or for a damaged run).
  const Status& status() const { return status_; }
  bool spilled() const;       // runs went to a temporary file
  size_t run_count() const;
  uint64_t entry_count() const { return total_; }
  // The temporary file's name while one exists (for tests).
  const std::string& temp_name() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
  bool failed_ = false;
  Status status_;
  uint64_t total_ = 0;
};

}  // namespace zb
