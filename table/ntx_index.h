// NtxOrder: an open NTX index as the controlling order of a work area.
//
// It evaluates the key block on the area's current record, keeps the
// current key position (a cursor) in step with the record pointer, moves
// in key order for the work-area layer, seeks, and keeps the tree up to
// date around write back: the hot key noted before a record's first
// change, replaced or inserted after the write back, everything built again
// after a pack.  Changed pages are written when the tree's cache evicts
// them, at flush and at close.
#pragma once

#include <memory>
#include <string>

#include "runtime/value.h"
#include "table/ntx_format.h"
#include "table/ntx_tree.h"
#include "table/order.h"

namespace zb {

struct WorkArea;

class NtxOrder : public Order {
 public:
  NtxOrder(std::unique_ptr<NtxTree> tree, Block key, KeyShape shape, bool unique);
  ~NtxOrder() override;

  void go_top(WorkArea& wa) override;
  void go_bottom(WorkArea& wa) override;
  void skip_raw(WorkArea& wa, int64_t k) override;
  void note_hot_key(WorkArea& wa) override;
  void update_keys(WorkArea& wa, bool appended) override;
  bool rebuild(WorkArea& wa) override;
  bool current_key(WorkArea& wa, std::string& out) override;
  bool flush() override;
  bool close() override;

  // DBSEEK on this order; returns found.
  bool seek(WorkArea& wa, const Value& v, bool soft, bool last);
  // Evaluates the keys of records 1..N of the area's table and builds the
  // tree (which must hold only its header block); the aids' visitor sees
  // the entries in key order, and gathered keys that fit the table stand
  // in for reading it.
  bool build_from_table(WorkArea& wa, const IndexBuildAids& aids = {});

  NtxTree& tree() { return *tree_; }
  const std::string& filename() const { return tree_->filename(); }
  const KeyShape& shape() const { return shape_; }

 private:
  // The tree reports its failures here, where they are raised: run() runs
  // a call on the tree to its end, raising each failure.  A write that
  // failed is tried again on Retry and given up on Default (then
  // *all_written is cleared), and the call goes on; any other failure ends
  // it and run() returns false.  raised() raises a failure the tree holds
  // (of a read outside run) and tells whether there was one.
  template <class Operation>
  bool run(Operation op, bool* all_written = nullptr);
  bool raised();

  void eval_key(WorkArea& wa, std::string& out);
  // Moves the record pointer to the cursor's record (or the phantom
  // record); false after a failure (raised), the record pointer unmoved.
  bool go_cursor(WorkArea& wa);
  void go_phantom(WorkArea& wa);
  // Puts the cursor on the current record's entry when it is not there,
  // or where that key would be; NoKey on an empty tree, Failed after a
  // failure (raised).
  enum class Refresh { OnKey, NoKey, Failed };
  Refresh refresh(WorkArea& wa);
  // The work of seek() on an open tree; false after a failure (raised).
  bool seek_key(WorkArea& wa, const std::string& s, bool soft, bool last, bool* found);
  bool insert_key(const std::string& key, uint32_t recno);

  std::unique_ptr<NtxTree> tree_;
  Block key_;
  KeyShape shape_;
  bool unique_;
  NtxCursor cur_;
  uint32_t cur_recno_ = 0;   // record of the cursor's key; 0: no position
  std::string hot_;
  uint32_t hot_recno_ = 0;
  bool has_hot_ = false;
  std::string scratch_;
};

}  // namespace zb
