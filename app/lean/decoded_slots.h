// The decoded chunks of records between the counting threads, so that no
// thread waits for another's chunk before it goes on.
//
// A counting thread takes a free Slot, decodes a chunk of records into it
// and deposits it.  Slots are settled by the readers' filter strictly in
// the order of their chunks (filter_seq 0, 1, 2, ...): the thread whose
// deposit is next in turn settles it and every deposited slot after it
// that is next in turn too; the others' deposits just wait in the table.
// A settled slot is ready: any thread counts its posts and gives it back.
// At most `limit` slots exist; take_free() waits while none is free and
// none is ready to count (a thread with nothing to decode into counts
// instead).  finish() tells that no chunk will come any more; take_ready
// then returns null once every slot taken is counted.  A filter that
// stops the reading (--strict) makes deposit() false; abandon() wakes
// everyone and makes every call return null or false.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "app/inputs/post_batch.h"
#include "app/inputs/post_filter.h"
#include "app/inputs/record_reader.h"

namespace zb {

struct Slot {
  uint64_t seq = 0;         // the chunk's place among all chunks (line ids)
  uint64_t filter_seq = 0;  // its place among the chunks of records
  std::shared_ptr<const InputInfo> input;
  PostBatch posts;
  DecodeCounts counts;
};

class DecodedSlots {
 public:
  DecodedSlots(PostFilter& filter, size_t limit) : filter_(filter), limit_(limit) {}

  // A free slot, or a ready one to count first (*ready true); null when
  // abandoned.
  Slot* take(bool* ready);
  // The decoded slot goes in; false when the filter stopped the reading.
  bool deposit(Slot* s);
  // A ready slot to count; waits when nothing is ready but some slot is
  // still being decoded or waits its turn; null when all are counted.
  Slot* take_ready();
  // A slot counted (or never used) comes back.
  void give_back(Slot* s);
  void finish();
  void abandon();

 private:
  Slot* ready_one();

  PostFilter& filter_;
  size_t limit_;
  std::mutex mu_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Slot>> owned_;
  std::vector<Slot*> free_, ready_;
  std::map<uint64_t, Slot*> waiting_;  // deposited, not yet in turn
  uint64_t next_ = 0;
  size_t out_ = 0;  // slots taken and not given back
  bool finished_ = false;
  bool abandoned_ = false;
};

}  // namespace zb
