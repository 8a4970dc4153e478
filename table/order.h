// The controlling order of a work area as the work-area layer sees it.  The
// index layer implements it; the work area calls it for key-order
// navigation and for key maintenance around write back, and never needs to
// know the index format.
#pragma once

#include <cstdint>
#include <string>

namespace zb {

struct WorkArea;

class Order {
 public:
  virtual ~Order() = default;

  // Positions the area's table (with area_goto) on the first / last key's
  // record, or the phantom record when there is no key.  The caller runs
  // the skip-filter step afterwards.
  virtual void go_top(WorkArea& wa) = 0;
  virtual void go_bottom(WorkArea& wa) = 0;
  // Moves k keys from the current record in key order (refreshing the
  // current key first).  Past the last key: the phantom record (EOF).
  // Before the first key: stays on the first key and sets wa.bof.
  virtual void skip_raw(WorkArea& wa, int64_t k) = 0;

  // Key maintenance: before the first change of the current record, and
  // after its write back (appended or changed).
  virtual void note_hot_key(WorkArea& wa) = 0;
  virtual void update_keys(WorkArea& wa, bool appended) = 0;
  // After a pack: truncate and build again from the table.
  virtual bool rebuild(WorkArea& wa) = 0;
  // The key bytes of the current record's entry, without reading the
  // record; false at the phantom record or when there is no entry.
  virtual bool current_key(WorkArea& wa, std::string& out) = 0;
  // Writes changed pages and the header; close also closes the file.
  virtual bool flush() = 0;
  virtual bool close() = 0;
};

}  // namespace zb
