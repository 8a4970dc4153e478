// The NTX order of a work area and the index commands ORDCREATE,
// DBCREATEINDEX, DBSEEK and FOUND.
#include "table/ntx_index.h"

#include <algorithm>
#include <cstring>

#include "runtime/status.h"
#include "runtime/os_file.h"
#include "runtime/path.h"
#include "runtime/settings.h"
#include "runtime/strings.h"
#include "table/ntx.h"
#include "table/ntx_sort.h"
#include "table/workarea.h"

namespace zb {

namespace {

// An index failure names its file, or the operation when there is none.
ErrorBuilder ntx_error(Failure failure, const std::string& file, const std::string& op) {
  return std::move(
      ErrorBuilder("DBFNTX", failure).file(file).operation(file.empty() ? op : std::string()));
}

void raise_cmd(Failure failure, const std::string& op) {
  raise_error(ErrorBuilder("DBCMD", failure).operation(op));
}

// A key shorter than s never matches. Seek passes character values unpadded, so "AB" matches a
// stored "ABC".
bool prefix_equal(std::string_view key, std::string_view s) {
  return key.size() >= s.size() && std::memcmp(key.data(), s.data(), s.size()) == 0;
}

}  // namespace

NtxOrder::NtxOrder(std::unique_ptr<NtxTree> tree, Block key, KeyShape shape, bool unique)
    : tree_(std::move(tree)), key_(std::move(key)), shape_(shape), unique_(unique) {}

// Closed without asking: a command closes the order first and reports.
NtxOrder::~NtxOrder() { tree_->close_best_effort(); }

// Op may run several times, because after a failed write the loop answers the tree and calls it
// again. It must therefore be repeatable and leave its result in captured variables. A true return
// does not prove that everything reached the disk; callers that need to know pass all_written.
template <class Operation>
bool NtxOrder::run(Operation op, bool* all_written) {
  for (;;) {
    op();
    if (!tree_->failed()) return true;
    const bool write = tree_->write_failed();
    const ErrorAnswer answer = raise_status(tree_->take_status());
    if (!write) return false;
    const bool retry = answer == ErrorAnswer::Retry;
    if (!retry && all_written) *all_written = false;
    tree_->answer_write(retry);
  }
}

bool NtxOrder::raised() {
  if (!tree_->failed()) return false;
  (void)raise_status(tree_->take_status());
  return true;
}

void NtxOrder::eval_key(WorkArea& wa, std::string& out) {
  Value v = eval_in_area(wa, key_);
  ntx_key_text(v, shape_, out);
}

// Clears the cursor together with the record pointer, so that refresh cannot take an old position
// for the current one.
void NtxOrder::go_phantom(WorkArea& wa) {
  cur_.clear();
  cur_recno_ = 0;
  area_goto(wa, 0);
}

bool NtxOrder::go_cursor(WorkArea& wa) {
  if (!cur_.valid()) {
    go_phantom(wa);
    return true;
  }
  // On a failed read cur_recno_ is not usable; the callers answer false by going to the phantom
  // record, which resets it.
  cur_recno_ = tree_->recno_at(cur_);
  if (raised()) return false;
  area_goto(wa, cur_recno_);
  if (!wa.table->positioned()) {
    // A key of a record the table no longer has: nothing to stand on.
    cur_.clear();
    cur_recno_ = 0;
  }
  return true;
}

NtxOrder::Refresh NtxOrder::refresh(WorkArea& wa) {
  const uint32_t rn = wa.table->recno();
  // The quick way out when the record pointer has not left the cursor. Otherwise the record's own
  // entry is looked up by key and record number, since equal keys can belong to several records.
  if (cur_.valid() && cur_recno_ == rn) return Refresh::OnKey;
  eval_key(wa, scratch_);
  bool found = false;
  if (!run([&] { found = tree_->find(cur_, scratch_, rn); })) return Refresh::Failed;
  if (found) {
    cur_recno_ = rn;
    return Refresh::OnKey;
  }
  // The record has no entry (the index and table disagree): continue from
  // where its key would be.
  if (!run([&] { found = tree_->seek(cur_, scratch_, false); })) return Refresh::Failed;
  // Seek finds nothing when every key is lower than this one, so the last entry is the nearest.
  // With keys A and C, a missing B lands on C by seek, and a missing D lands on C by this step.
  // Both count as OnKey, with cur_recno_ naming the neighbour's record.
  if (!found && !run([&] { found = tree_->last(cur_); })) return Refresh::Failed;
  if (found) {
    cur_recno_ = tree_->recno_at(cur_);
    return raised() ? Refresh::Failed : Refresh::OnKey;
  }
  cur_recno_ = 0;
  return Refresh::NoKey;
}

void NtxOrder::go_top(WorkArea& wa) {
  if (!tree_->is_open()) return go_phantom(wa);
  ok_or_raise(wa.table->write_back());
  // A failed call and an invalid cursor both end on the phantom record, and the top and bottom
  // flags are set in either case.
  if (!run([&] { tree_->first(cur_); }) || !go_cursor(wa)) go_phantom(wa);
  wa.at_top = true;
  wa.at_bottom = false;
}

void NtxOrder::go_bottom(WorkArea& wa) {
  if (!tree_->is_open()) return go_phantom(wa);
  ok_or_raise(wa.table->write_back());
  if (!run([&] { tree_->last(cur_); }) || !go_cursor(wa)) go_phantom(wa);
  wa.at_top = false;
  wa.at_bottom = true;
}

// Moves k entries in key order, where a negative k goes backward. Running past the last entry ends
// on the phantom record; running before the first stops at the cursor and sets bof.
void NtxOrder::skip_raw(WorkArea& wa, int64_t k) {
  if (!tree_->is_open()) return go_phantom(wa);
  // Write back first: it may change the tree under the cursor.
  ok_or_raise(wa.table->write_back());
  bool moved = false;
  if (!wa.table->positioned()) {
    if (k >= 0) return go_phantom(wa);
    // From the phantom record a backward skip starts at the last key.
    if (!run([&] { moved = tree_->last(cur_); })) return go_phantom(wa);
    if (!moved) {
      go_phantom(wa);
      wa.bof = true;
      return;
    }
    // Reaching the last key has used up one step: k = -3 becomes -2, so two calls of prev follow,
    // and k = -1 stays on the last key.
    ++k;
  } else if (const Refresh r = refresh(wa); r != Refresh::OnKey) {
    // NoKey means an empty tree: a forward skip only goes to the phantom record, while a skip of
    // zero or less also reports bof.
    if (r == Refresh::Failed || k > 0) return go_phantom(wa);
    go_phantom(wa);
    wa.bof = true;
    return;
  }
  if (k > 0) {
    for (int64_t i = 0; i < k; ++i) {
      if (!run([&] { moved = tree_->next(cur_); }) || !moved) return go_phantom(wa);
    }
    if (!go_cursor(wa)) go_phantom(wa);
    return;
  }
  bool before_first = false;
  for (int64_t i = 0; i < -k; ++i) {
    if (!run([&] { moved = tree_->prev(cur_); })) return go_phantom(wa);
    // A skip of -5 from the third entry makes two moves, finds no third, and ends the loop early
    // with bof still to be set.
    if (!moved) {
      before_first = true;
      break;
    }
  }
  if (!go_cursor(wa)) return go_phantom(wa);
  if (before_first) wa.bof = true;
}

// Must run while the record still holds its old values, because update_keys needs the old key to
// find the entry to remove. On the phantom record nothing is noted.
void NtxOrder::note_hot_key(WorkArea& wa) {
  has_hot_ = false;
  if (!wa.table->positioned()) return;
  eval_key(wa, hot_);
  hot_recno_ = wa.table->recno();
  has_hot_ = true;
}

bool NtxOrder::insert_key(const std::string& key, uint32_t recno) {
  if (unique_) {
    NtxCursor c;
    bool present = false;
    // Seek stops at the first key not below the wanted one, so one comparison tells whether it is
    // present. A duplicate is left out and still counts as success: true means no failure, not
    // that an entry was added.
    if (!run([&] { present = tree_->seek(c, key, false) && tree_->key_at(c) == key; })) return false;
    if (present) return true;
  }
  return run([&] { tree_->insert(key, recno); });
}

void NtxOrder::update_keys(WorkArea& wa, bool appended) {
  if (!tree_->is_open()) return;
  const uint32_t rn = wa.table->recno();
  // The noted key counts only for the record it was taken from, and is used up here whatever
  // follows. A changed record without one is left alone, as its old entry could not be identified.
  const bool had_hot = has_hot_ && hot_recno_ == rn;
  has_hot_ = false;
  if (!appended && !had_hot) return;
  eval_key(wa, scratch_);
  if (appended) {
    insert_key(scratch_, rn);
  } else {
    // An unchanged key keeps its entry; removing and inserting it again would move it behind the
    // other records with the same key.
    if (scratch_ == hot_) return;
    bool removed = false;
    if (run([&] { removed = tree_->remove(hot_, rn); })) {
      // In a unique index a missing old entry is normal, since a record whose key was a duplicate
      // never got one. In other indexes it means that index and table disagree. The new key is
      // inserted either way.
      if (!removed && !unique_) {
        (void)raise_status(ntx_error(fail::kCorrupt, tree_->filename(), "").default_allowed());
      }
      insert_key(scratch_, rn);
    }
  }
  // The tree changed: the cursor finds its entry again at the next skip.
  cur_.clear();
  cur_recno_ = 0;
  tree_->end_change();
}

// Sorts first and builds afterwards, with the keys coming from the aids or from reading the table.
// Reading leaves the record pointer on the last record, so the caller has to place it again.
bool NtxOrder::build_from_table(WorkArea& wa, const IndexBuildAids& aids) {
  DbfTable& t = *wa.table;
  const uint32_t count = t.record_count();
  if (!tree_->build_fits(count)) {
    (void)raise_status(tree_->take_status());
    return false;
  }
  // Null when no keys were gathered or they do not fit the table's count and key length; the table
  // is then read. A gathered sorter stays owned by aids.keys, which must outlive the build.
  KeySorter* sorted = aids.keys ? aids.keys->take(count, shape_.len) : nullptr;
  std::unique_ptr<KeySorter> own;
  if (sorted == nullptr) {
    own = std::make_unique<KeySorter>(shape_.len, count);
    for (uint32_t n = 1; n <= count; ++n) {
      if (!ok_or_raise(t.go_to(n))) return false;
      eval_key(wa, scratch_);
      if (!own->add(scratch_.data(), n)) {
        (void)raise_status(own->status());
        return false;
      }
    }
    sorted = own.get();
  }
  if (!sorted->finish()) {
    (void)raise_status(sorted->status());
    return false;
  }
  cur_.clear();
  cur_recno_ = 0;
  bool built = false, written = true;
  // Three things must hold: no failure ended the call, build itself reported success, and no write
  // was given up on the way.
  return run([&] { built = tree_->build(*sorted, unique_, aids.visit); }, &written) && built &&
         written;
}

GatheredKeys::GatheredKeys(int key_len)
    : key_len_(key_len), scratch_(static_cast<size_t>(key_len), ' '),
      sorter_(std::make_unique<KeySorter>(key_len)) {}

GatheredKeys::~GatheredKeys() = default;

// The record number is not passed in: the first key added belongs to record 1, the next to record
// 2, so keys must arrive in record order with none left out.
bool GatheredKeys::add(std::string_view key) {
  if (failed_ || taken_) return false;
  const size_t len = scratch_.size();
  const size_t n = std::min(key.size(), len);
  std::memcpy(scratch_.data(), key.data(), n);
  std::memset(scratch_.data() + n, ' ', len - n);
  // The limit keeps count_ + 1 within 32 bits; the highest record number handed out is 0xFFFFFFFE.
  // After a failure take returns null, and the build reads the table instead.
  if (count_ >= 0xFFFFFFFEu || !sorter_->add(scratch_.data(), static_cast<uint32_t>(count_ + 1))) {
    (void)raise_status(sorter_->status());
    failed_ = true;
    return false;
  }
  ++count_;
  return true;
}

KeySorter* GatheredKeys::take(uint64_t records, int key_len) {
  // The keys can be taken only once. A refusal over count or length does not use them up.
  if (failed_ || taken_ || records != count_ || key_len != key_len_) return nullptr;
  taken_ = true;
  return sorter_.get();
}

bool NtxOrder::rebuild(WorkArea& wa) {
  if (!tree_->is_open()) return false;
  // A shared or read-only table is not packed: the table layer refuses it
  // with "Exclusive required" / "Write not allowed", and the index, like the
  // table, stays as it is.  Reporting the same refusal again here would
  // only ask the user twice.
  if (!wa.table->exclusive() || wa.table->readonly()) return false;
  ok_or_raise(wa.table->write_back());
  // Cleared only after the write back, which may still need the noted key to replace an entry.
  // From here on the old entries are thrown away and the key has no use.
  has_hot_ = false;
  if (!tree_->truncate_for_build()) {
    (void)raise_status(tree_->take_status());
    return false;
  }
  return build_from_table(wa);
}

bool NtxOrder::flush() {
  if (!tree_->is_open()) return true;
  bool flushed = false, written = true;
  // Run returns true even after a write was given up, so the written flag is what reports it.
  return run([&] { flushed = tree_->flush(); }, &written) && flushed && written;
}

bool NtxOrder::close() {
  cur_.clear();
  cur_recno_ = 0;
  bool closed = false, written = true;
  return run([&] { closed = tree_->close(); }, &written) && closed && written;
}

bool NtxOrder::current_key(WorkArea& wa, std::string& out) {
  if (!tree_->is_open() || !wa.table->positioned()) return false;
  if (refresh(wa) != Refresh::OnKey || !cur_.valid()) return false;
  // The key is copied before the failure check, because the read reports trouble through the tree
  // and not through its result. On failure the copy is dropped, so out never keeps a doubtful key.
  out.assign(tree_->key_at(cur_));
  if (raised()) {
    out.clear();
    return false;
  }
  return true;
}

bool NtxOrder::seek(WorkArea& wa, const Value& v, bool soft, bool last) {
  ok_or_raise(wa.table->write_back());
  wa.at_top = false;
  wa.at_bottom = false;
  wa.eof = false;
  std::string s;
  ntx_search_key(v, shape_, s);
  bool found = false;
  if (!tree_->is_open() || !seek_key(wa, s, soft, last, &found)) go_phantom(wa);
  // Filters and error handling can run during the seek, so the area may have been closed by now;
  // its table must not be touched then.
  if (!wa.used()) return false;
  wa.found = found;
  wa.bof = wa.table->record_count() == 0;
  return found;
}

// Sets *found only when the record finally stood on matches, so the caller must start it at false.
// Returning true means that the search ended without failure, not that it found something.
bool NtxOrder::seek_key(WorkArea& wa, const std::string& s, bool soft, bool last, bool* found) {
  bool hit = false;
  bool greater = false;   // the cursor is on the first greater key
  if (!last) {
    bool at = false;
    if (!run([&] { at = tree_->seek(cur_, s, false); })) return false;
    if (at) {
      hit = prefix_equal(tree_->key_at(cur_), s);
      if (raised()) return false;
      greater = !hit;
    }
  } else {
    // The last equal entry is the one before the first greater key.
    NtxCursor after;
    bool has_after = false, has_prev = false;
    // With keys A, B, B, C, a search for the last B puts after on C, and prev then gives the
    // second B. A search for D finds no greater key, so the last entry, C, is tested and fails.
    if (!run([&] { has_after = tree_->seek(after, s, true); })) return false;
    if (has_after) {
      cur_ = after;
      // false: the greater key is the first
      if (!run([&] { has_prev = tree_->prev(cur_); })) return false;
    } else if (!run([&] { has_prev = tree_->last(cur_); })) {
      return false;
    }
    if (has_prev) {
      hit = prefix_equal(tree_->key_at(cur_), s);
      if (raised()) return false;
    }
    // Going back one entry did not give a match, so the cursor returns to the greater key, which
    // is where a soft seek has to land.
    if (!hit && has_after) {
      cur_ = after;
      greater = true;
    }
  }
  if (hit) {
    if (!go_cursor(wa)) return false;
    const uint32_t target = cur_recno_;
    // The filter may move on from a hidden record, so the key of the record reached is tested
    // again. If the first B is hidden and the next is visible, it is still found; if the move ends
    // on C, the record pointer stays there but found remains false.
    skip_filter(wa, 1);
    if (wa.used() && wa.table->positioned()) {
      if (wa.table->recno() == target) {
        *found = true;
      } else {
        eval_key(wa, scratch_);
        *found = prefix_equal(scratch_, s);
      }
    }
  } else if (soft && greater) {
    if (!go_cursor(wa)) return false;
    skip_filter(wa, 1);
  } else {
    // Also taken by a soft seek when no greater key exists.
    go_phantom(wa);
  }
  return true;
}

// ---- commands -------------------------------------------------------------------

namespace {

bool same_file(const std::string& a, const std::string& b) { return UPPER(a) == UPPER(b); }

// The key of a key text without a block: a field name, or "-" and the name
// of a numeric field.
Block compile_key(WorkArea& wa, std::string_view text) {
  std::string_view t = TRIM_VIEW(text);
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  bool neg = false;
  if (!t.empty() && t.front() == '-') {
    neg = true;
    t.remove_prefix(1);
    while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  }
  const int f = wa.table->field_index(t);
  if (f < 0) return {};
  // field_index counts from 0 and FIELDGET from 1. FIELDGET takes no area, so the block has to be
  // evaluated through eval_in_area.
  const int pos = f + 1;
  if (neg) return [pos] { return value_neg(FIELDGET(pos)); };
  return [pos] { return FIELDGET(pos); };
}

// Drops an open order of the area (already closed) from its list.
void forget_order(WorkArea& wa, Order* o) {
  // Must come before the erase, which destroys the order and would leave controlling pointing at
  // freed memory.
  if (wa.controlling == o) wa.controlling = nullptr;
  auto it = std::find_if(wa.orders.begin(), wa.orders.end(),
                         [o](const std::unique_ptr<Order>& p) { return p.get() == o; });
  if (it != wa.orders.end()) wa.orders.erase(it);
}

}  // namespace

bool ORDCREATE(const std::string& file, const std::string& tag, const Value& key_text,
               const Block& key_block, const Value& unique, const IndexBuildAids& aids) {
  const char* op = "DBCREATEINDEX";
  WorkArea& wa = current_area();
  if (!wa.used()) {
    raise_cmd(fail::kNoTable, op);
    return false;
  }
  if ((file.empty() && tag.empty()) || !key_text.is_string()) {
    raise_cmd(fail::kIndexArgument, op);
    return false;
  }
  DbfTable& t = *wa.table;
  // Pending changes must be in the table before the build reads its records.
  ok_or_raise(t.write_back());

  Block key = key_block ? key_block : compile_key(wa, key_text.s);
  if (!key) {
    raise_cmd(fail::kIndexArgument, op);
    return false;
  }

  // The key's kind and width on the phantom record.
  const uint32_t saved = t.recno();
  // Record 0 makes the shape independent of the data in whichever record is current. The record
  // pointer is put back before the result is judged, so a refused key leaves the area where it
  // was.
  ok_or_raise(t.go_to(0));
  Value phantom = eval_in_area(wa, key);
  KeyShape shape;
  const KeyShapeResult usable = ntx_key_shape(phantom, shape);
  ok_or_raise(t.go_to(saved));
  if (usable != KeyShapeResult::Usable) {
    raise_error(ntx_error(usable == KeyShapeResult::WrongType ? fail::kKeyType : fail::kKeyWidth, "", op));
    return false;
  }

  std::string name = file.empty() ? tag : file;
  name = path::with_default_extension(std::move(name), ".ntx");
  name = os::resolve(name);

  // An index of the same file open in this area is closed first.
  for (size_t i = 0; i < wa.orders.size(); ++i) {
    auto* o = dynamic_cast<NtxOrder*>(wa.orders[i].get());
    if (o && same_file(o->filename(), name)) {
      // The old handle has to be gone before os::create asks for exclusive use of the same file.
      o->flush();
      o->close();
      forget_order(wa, o);
      break;
    }
  }

  int fd = -1;
  // The lambda runs again for each Retry, and fd is valid only when it returned true.
  const bool created = retry_through_handler([&](RtError* error) {
    int err = 0;
    fd = os::create(name, os::Share::Exclusive, &err);
    if (fd >= 0) return true;
    *error =
        ntx_error(fail::kCreateIndex, name, op).dos_code(err).retry_allowed().default_allowed();
    return false;
  });
  if (!created) return false;

  NtxHeader h;
  h.key_len = static_cast<uint16_t>(shape.len);
  h.key_dec = static_cast<uint16_t>(shape.dec);
  h.key_expr = key_text.s.substr(0, 256);
  // Anything but a logical value, such as an absent argument, falls back to the global setting.
  h.unique = unique.is_logical() ? unique.log : g_settings.unique;
  h.tag = tag.empty() ? std::string() : UPPER(tag).substr(0, 10);
  auto tree = std::make_unique<NtxTree>(fd, name, h);
  auto order = std::make_unique<NtxOrder>(std::move(tree), key, shape, h.unique);
  if (!order->build_from_table(wa, aids)) {
    // The half-built file is closed before it is removed. The error has already been raised, so a
    // failure to remove it is not reported.
    order->close();
    int err = 0;
    os::remove(name, &err);
    if (wa.used()) ok_or_raise(wa.table->go_to(saved));
    return false;
  }
  // The order must belong to the area before DBGOTOP, so that the top is the first key and not
  // record 1.
  area_set_order(wa, std::move(order));
  DBGOTOP();
  return true;
}

bool DBCREATEINDEX(const std::string& file, const Value& key_text, const Block& key_block,
                   const Value& unique, const IndexBuildAids& aids) {
  return ORDCREATE(file, "", key_text, key_block, unique, aids);
}

bool DBSEEK(const Value& value, const Value& soft, const Value& last) {
  WorkArea& wa = current_area();
  if (!wa.used()) {
    raise_cmd(fail::kNoTable, "DBSEEK");
    return false;
  }
  if (value.is_absent()) {
    raise_cmd(fail::kSeekArgument, "DBSEEK");
    return false;
  }
  // The cast gives null both without a controlling order and with one of another kind, so both
  // raise the same error.
  auto* o = dynamic_cast<NtxOrder*>(wa.controlling);
  if (!o) {
    raise_error(ntx_error(fail::kNoOrder, "", "DBSEEK"));
    return false;
  }
  const bool s = soft.is_logical() ? soft.log : g_settings.softseek;
  const bool l = last.is_logical() && last.log;
  return o->seek(wa, value, s, l);
}

bool FOUND() {
  WorkArea& wa = current_area();
  return wa.used() && wa.found;
}

std::string ORDKEYVAL() {
  WorkArea& wa = current_area();
  std::string key;
  // The result can be ignored because current_key leaves the string empty whenever it returns
  // false.
  if (wa.used() && wa.controlling != nullptr) wa.controlling->current_key(wa, key);
  return key;
}

}  // namespace zb
