/*
 * Reads, searches and changes a B-tree index file in which inner pages hold entries as well as
 * leaves. Pages are reached through a cache and altered in memory; the dirty ones, then the
 * header, are written by flush() and close(), or singly when the cache is trimmed. A cursor is the
 * path of page and slot pairs from the root down; searches build it, and insert() and remove()
 * walk back up it to split, merge or even out pages. A failed write leaves a pending record;
 * answer_write() settles it, after which the same operation is run again.
 */
#include "table/ntx_tree.h"

#include <algorithm>
#include <cstring>

#include "runtime/os_file.h"
#include "table/engine_state.h"

namespace zb {

namespace {

// Bounds each descent, so that child links forming a loop in a damaged file end as a corruption
// error instead of running on.
constexpr size_t kMaxDepth = 64;

ErrorBuilder ntx_error(Failure failure, const std::string& file, int oscode) {
  return std::move(ErrorBuilder("DBFNTX", failure).file(file).dos_code(oscode));
}

// The DOS code of a write that failed (w < 0) or fell short (112, disk
// full, unless the system gave a code).
int short_write_code(int64_t w, int err) { return w < 0 ? err : (err ? err : 112); }

int keycmp(const uint8_t* a, std::string_view b, size_t n) {
  return std::memcmp(a, b.data(), n);
}

}  // namespace

bool NtxTree::fits(uint64_t pages) const {
  return file_end_ + pages * kNtxBlock <= engine_state().index_file_limit;
}

Status NtxTree::limit_error() const {
  const uint64_t bytes = engine_state().index_file_limit;
  const std::string limit = bytes == kNtxFileLimit ? "4 GiB" : std::to_string(bytes) + " bytes";
  return ntx_error(fail::kFileLimit, name_, 0)
      .description("Index file size limit (" + limit + ") reached");
}

// With 9 keys to a page, 95 entries need at least 95 / 10 = 9 pages: each full page accounts for
// its 9 entries and the one passed up.
bool NtxTree::build_fits(uint64_t entries) {
  // A bottom-up build fills every page but the right edge, and one entry
  // of each full page goes up a level: at least this many pages.
  return room_for(entries / (static_cast<uint64_t>(geom_.max_keys) + 1));
}

// geom_ and blank_key_ are computed from hdr_, so hdr_ has to be initialized before them. The page
// layout follows from the key length alone; the item size and key counts that came with the header
// are overwritten to agree with it.
NtxTree::NtxTree(int fd, std::string filename, NtxHeader header)
    : fd_(fd), name_(std::move(filename)), hdr_(std::move(header)),
      geom_(PageGeom::for_key_len(hdr_.key_len)), blank_key_(hdr_.key_len, ' ') {
  hdr_.item_size = static_cast<uint16_t>(geom_.item_size);
  hdr_.max_keys = static_cast<uint16_t>(geom_.max_keys);
  hdr_.half_page = static_cast<uint16_t>(geom_.half);
}

NtxTree::~NtxTree() { close_best_effort(); }

void NtxTree::close_best_effort() {
  // Every round gives one write up, so this ends.
  while (is_open() && !close() && failed()) {
    const bool write = write_failed();
    (void)take_status();
    // Only a write can be given up; after another kind of failure a new round would change
    // nothing.
    if (!write) break;
    answer_write(false);
  }
  (void)take_status();
}

bool NtxTree::corrupt() { return fail(ntx_error(fail::kCorrupt, name_, 0)); }

// Settles the write that failed last; the caller then repeats the operation. The page states
// differ by kind: write_dirty() marks a run clean before writing it, so a retry must make it dirty
// again, while trim_cache() leaves the page dirty until it is written, so giving up must make it
// clean.
void NtxTree::answer_write(bool retry) {
  const PendingWrite w = pending_;
  pending_ = PendingWrite{};
  // The operation run again writes what is still to be written: a run
  // tried again is dirty once more, a page pushed out of the cache given up
  // is clean and then dropped.
  auto set_dirty = [&](bool dirty) {
    for (size_t i = 0; i < w.count; ++i) {
      auto it = cache_.find(w.addr + static_cast<uint32_t>(i) * kNtxBlock);
      if (it != cache_.end()) it->second->dirty = dirty;
    }
  };
  switch (w.kind) {
    case WriteKind::Run:
      if (retry) set_dirty(true);
      break;
    case WriteKind::Evicted:
      if (!retry) set_dirty(false);
      break;
    case WriteKind::Batch:
      if (!retry) drop_batch();
      break;
    case WriteKind::Header:
      if (!retry) header_skip_ = true;
      break;
    case WriteKind::None:
      break;
  }
}

// ---- file -------------------------------------------------------------------

bool NtxTree::write_page(uint32_t addr, const uint8_t* data, size_t count, WriteKind kind) {
  const size_t bytes = count * kNtxBlock;
  int err = 0;
  const int64_t w = os::write_at(fd_, data, bytes, addr, &err);
  // A short write counts as a failure of the whole block range; the pending record covers all its
  // pages, so a retry writes them all again.
  if (w == static_cast<int64_t>(bytes)) return true;
  return fail(ntx_error(fail::kWrite, name_, short_write_code(w, err)).retry_allowed().default_allowed(),
              PendingWrite{kind, addr, count});
}

void NtxTree::count_header_version() {
  ++hdr_.version;
  header_stale_ = false;
  pages_since_header_ = false;
}

bool NtxTree::write_header_bytes(bool full) {
  // Set before anything can go wrong: a failed or skipped write leaves the header owed, and only a
  // complete write clears the flag.
  header_unwritten_ = true;
  if (header_skip_) {
    // This write was given up; the header stays unwritten.
    header_skip_ = false;
    return true;
  }
  uint8_t img[kNtxBlock];
  ntx_encode_header(hdr_, img);
  // The short form replaces just the first 12 bytes of the header block and leaves the rest as it
  // is in the file.
  const size_t n = full ? kNtxBlock : 12;
  int err = 0;
  const int64_t w = os::write_at(fd_, img, n, 0, &err);
  if (w != static_cast<int64_t>(n)) {
    return fail(ntx_error(fail::kWrite, name_, short_write_code(w, err)).retry_allowed().default_allowed(),
                PendingWrite{WriteKind::Header, 0, 0});
  }
  header_unwritten_ = false;
  return true;
}

// Cuts the file back to its header block and forgets the cached pages without writing them, dirty
// ones included. The root and free list are emptied with them, since their addresses now lie past
// the end of the file.
bool NtxTree::truncate_for_build() {
  builder_.reset();
  cache_.clear();
  dirty_.clear();
  hdr_.version = 0;
  hdr_.root = 0;
  hdr_.free_head = 0;
  file_end_ = kNtxBlock;
  header_stale_ = false;
  pages_since_header_ = false;
  changed_ = false;
  header_unwritten_ = false;
  int err = 0;
  if (!os::truncate(fd_, kNtxBlock, &err)) return fail(ntx_error(fail::kWrite, name_, err).default_allowed());
  return true;
}

// Closes one change for version counting. A moved root or free list raises the version here; a
// change to page contents alone is only noted, and close() raises the version for it. An insert
// that fits its page thus adds 1 at close(), while one that splits adds 1 here and nothing more at
// close().
void NtxTree::end_change() {
  if (changed_) pages_since_header_ = true;
  changed_ = false;
  if (header_stale_) {
    ++hdr_.version;
    header_stale_ = false;
    pages_since_header_ = false;
    header_unwritten_ = true;
  }
}

bool NtxTree::write_dirty() {
  // Sorting brings neighbouring pages together so they can go out in one write. An address may be
  // listed twice when its page was evicted, read again and changed again.
  std::sort(dirty_.begin(), dirty_.end());
  dirty_.erase(std::unique(dirty_.begin(), dirty_.end()), dirty_.end());
  std::vector<uint8_t> run;
  std::vector<CachedPage*> run_cached;
  uint32_t run_start = 0;
  size_t run_first = 0;   // index in dirty_ of the run's first page
  // The pages of a run count as clean from its write on.  The pages from
  // a failed run on stay listed: the flush run again starts with it (dirty
  // again when the write is tried again).
  auto write_run = [&] {
    if (run_cached.empty()) return true;
    for (CachedPage* p : run_cached) p->dirty = false;
    if (!write_page(run_start, run.data(), run_cached.size(), WriteKind::Run)) {
      dirty_.erase(dirty_.begin(), dirty_.begin() + static_cast<long>(run_first));
      return false;
    }
    run_cached.clear();
    return true;
  };
  for (size_t i = 0; i < dirty_.size(); ++i) {
    const uint32_t addr = dirty_[i];
    auto it = cache_.find(addr);
    if (it == cache_.end() || !it->second->dirty) continue;   // written at eviction
    const size_t n = run_cached.size();
    // A run ends at a gap or at 64 pages. Dirty pages at blocks 1, 2, 3 and 5 make two writes, one
    // of three pages and one of a single page.
    if (n > 0 && (addr != run_start + n * kNtxBlock || n == 64) && !write_run()) return false;
    if (run_cached.empty()) {
      run_start = addr;
      run_first = i;
    }
    // Cached pages are separate allocations, so their bytes are gathered here into one contiguous
    // piece.
    run.resize((run_cached.size() + 1) * kNtxBlock);
    std::memcpy(run.data() + run_cached.size() * kNtxBlock, it->second->data, kNtxBlock);
    run_cached.push_back(it->second.get());
  }
  // The loop writes a run only when the next page does not extend it, so the last run is still
  // waiting here.
  if (!write_run()) return false;
  dirty_.clear();
  return true;
}

// Pages go before the header: if a page write fails, the header with its new version stays
// unwritten until a later flush gets through the pages.
bool NtxTree::flush() {
  if (fd_ < 0) return false;
  end_change();
  if (!write_dirty()) return false;
  return !header_unwritten_ || write_header_bytes(false);
}

// Closing a closed tree succeeds. When the flush fails the file stays open, so close() can be
// called again once the write is answered; the version is not raised twice, as its flag is already
// cleared. After os::close() the descriptor is dropped even if that call reported an error.
bool NtxTree::close() {
  if (fd_ < 0) return true;
  end_change();
  if (pages_since_header_) {
    ++hdr_.version;
    pages_since_header_ = false;
    header_unwritten_ = true;
  }
  if (!flush()) return false;
  int err = 0;
  const bool ok = os::close(fd_, &err);
  fd_ = -1;
  cache_.clear();
  dirty_.clear();
  return ok;
}

// ---- cache ------------------------------------------------------------------

bool NtxTree::trim_cache() {
  // The navigation calls and descend() trim before they take any page pointer. page() itself never
  // evicts, so pointers obtained later in the same operation stay good, and the cache may exceed
  // its cap until the next trim. Trimming in the middle of an operation would leave them dangling.
  if (cache_.size() <= cache_cap_) return true;
  // Evict the least recently used quarter in one go.
  std::vector<std::pair<uint64_t, uint32_t>> ages;
  ages.reserve(cache_.size());
  for (auto& [addr, p] : cache_) ages.emplace_back(p->stamp, addr);
  // With a cap of 100 and 101 pages cached, 101 - 100 + 25 = 26 go and 75 stay, so the next trims
  // have nothing to do for a while. At least one page is dropped, which keeps drop - 1 valid
  // below.
  const size_t drop = cache_.size() - cache_cap_ + cache_cap_ / 4;
  std::nth_element(ages.begin(), ages.begin() + static_cast<long>(drop - 1), ages.end());
  std::vector<uint32_t> victims;
  victims.reserve(drop);
  for (size_t i = 0; i < drop; ++i) victims.push_back(ages[i].second);
  // Dirty victims are then written in file order.
  std::sort(victims.begin(), victims.end());
  // A failed write stops the eviction with that page still cached; run
  // again, the eviction picks the same pages that are left.
  for (uint32_t addr : victims) {
    auto it = cache_.find(addr);
    if (it->second->dirty && !write_page(addr, it->second->data, 1, WriteKind::Evicted)) return false;
    cache_.erase(it);   // a stale entry in dirty_ is skipped by flush
  }
  return true;
}

// Returns the cached bytes of a page, reading it on a miss, or null with the failure recorded. The
// pointer holds until the page is evicted or the cache is cleared. Block 0 is the header and never
// a tree page, which is why address 0 can stand for no page throughout.
uint8_t* NtxTree::page(uint32_t addr) {
  auto it = cache_.find(addr);
  if (it != cache_.end()) {
    it->second->stamp = ++clock_;
    return it->second->data;
  }
  if (addr < kNtxBlock || addr % kNtxBlock != 0 || addr >= file_end_) {
    corrupt();
    return nullptr;
  }
  auto p = std::make_unique<CachedPage>();
  int err = 0;
  const int64_t r = os::read_at(fd_, p->data, kNtxBlock, addr, &err);
  if (r != static_cast<int64_t>(kNtxBlock)) {
    fail(ntx_error(fail::kRead, name_, r < 0 ? err : (err ? err : 30)).default_allowed());
    return nullptr;
  }
  // Checked once, on reading in; hits in the cache are not checked again.
  if (!PageRef(p->data, geom_).sane()) {
    corrupt();
    return nullptr;
  }
  p->stamp = ++clock_;
  // Taken before the move empties p; the page itself stays at the same place on the heap.
  uint8_t* d = p->data;
  cache_.emplace(addr, std::move(p));
  return d;
}

// The page must be cached, or its change is not listed for writing. It is listed only on turning
// from clean to dirty, but changed_ is set each time, because a page still dirty from an earlier
// change counts as changed again.
void NtxTree::mark_dirty(uint32_t addr) {
  changed_ = true;
  auto it = cache_.find(addr);
  if (it != cache_.end() && !it->second->dirty) {
    it->second->dirty = true;
    dirty_.push_back(addr);
  }
}

// Takes the head of the free list, else extends the file; returns 0 on failure. A page at the new
// end exists only in the cache until it is written, so it must be put there before ref() asks for
// it.
uint32_t NtxTree::alloc_page() {
  uint32_t addr;
  if (hdr_.free_head != 0) {
    addr = hdr_.free_head;
    PageRef freed = ref(addr);
    if (!freed) return 0;
    // The link to the next free page sits in child 0 and has to be read before the page is
    // initialized below.
    hdr_.free_head = freed.child(0);
  } else {
    addr = file_end_;
    file_end_ += kNtxBlock;
    auto p = std::make_unique<CachedPage>();
    std::memset(p->data, 0, kNtxBlock);
    p->stamp = ++clock_;
    cache_.emplace(addr, std::move(p));
  }
  header_stale_ = true;
  PageRef pr = ref(addr);
  if (!pr) return 0;
  pr.init_fresh();
  mark_dirty(addr);
  return addr;
}

// Pushes the page on the front of the free list. If the head was A, freeing B stores A in child 0
// of B and makes B the head, so B is the first to be used again.
bool NtxTree::free_page(uint32_t addr) {
  PageRef p = ref(addr);
  if (!p) return false;
  p.init_fresh();
  p.set_child(0, hdr_.free_head);
  mark_dirty(addr);
  hdr_.free_head = addr;
  header_stale_ = true;
  return true;
}

// ---- navigation -----------------------------------------------------------------

bool NtxTree::leftmost(NtxCursor& c, uint32_t addr) {
  for (;;) {
    if (c.path.size() > kMaxDepth) return corrupt();
    PageRef p = ref(addr);
    if (!p) return false;
    c.path.push_back({addr, 0});
    const uint32_t ch = p.child(0);
    if (ch == 0) return true;
    addr = ch;
  }
}

// Extends the path to the last entry below addr. Inner pages are recorded with slot n, the child
// after their last item; the final page gets n - 1, which is -1 when it is empty, and last() tests
// for that.
bool NtxTree::rightmost(NtxCursor& c, uint32_t addr) {
  for (;;) {
    if (c.path.size() > kMaxDepth) return corrupt();
    PageRef p = ref(addr);
    if (!p) return false;
    const int n = p.count();
    const uint32_t ch = p.child(n);
    if (ch == 0 || n == 0) {
      c.path.push_back({addr, n - 1});
      return true;
    }
    c.path.push_back({addr, n});
    addr = ch;
  }
}

bool NtxTree::first(NtxCursor& c) {
  if (!trim_cache()) return false;
  c.clear();
  if (hdr_.root == 0) return false;
  PageRef leaf(nullptr, geom_);
  // Removing the last entry leaves an empty leaf as the root, so a root alone does not mean there
  // is an entry.
  if (!leftmost(c, hdr_.root) || !(leaf = ref(c.path.back().page)) || leaf.count() == 0) {
    c.clear();
    return false;
  }
  return true;
}

bool NtxTree::last(NtxCursor& c) {
  if (!trim_cache()) return false;
  c.clear();
  if (hdr_.root == 0) return false;
  if (!rightmost(c, hdr_.root) || c.path.back().idx < 0) {
    c.clear();
    return false;
  }
  return true;
}

// Child i holds the keys just before item i, so the slot descended through is also the index of
// the next item in order. From slot 3 of a leaf with 3 items, entered through slot 1 of a parent
// with 4, the result is the parent's item 1. A false return leaves the path shortened; next() and
// seek() then clear it.
bool NtxTree::normalize(NtxCursor& c) {
  // From a slot past the last item of a page, up to the nearest ancestor
  // whose descended slot has an item to its right.
  while (!c.path.empty()) {
    NtxPos& top = c.path.back();
    PageRef p = ref(top.page);
    if (!p) return false;
    if (top.idx < p.count()) return true;
    c.path.pop_back();
  }
  return false;
}

bool NtxTree::next(NtxCursor& c) {
  if (!trim_cache()) return false;
  if (!c.valid()) return false;
  NtxPos& top = c.path.back();
  PageRef p = ref(top.page);
  if (!p) return false;
  const uint32_t right = p.child(top.idx + 1);
  // The slot must be raised before leftmost() runs: the path has to record the child being
  // entered, and adding to the path may invalidate top.
  ++top.idx;
  if (right != 0) return leftmost(c, right);
  if (normalize(c)) return true;
  c.clear();
  return false;
}

bool NtxTree::prev(NtxCursor& c) {
  if (!trim_cache()) return false;
  if (!c.valid()) return false;
  NtxPos& top = c.path.back();
  PageRef p = ref(top.page);
  if (!p) return false;
  const uint32_t left = p.child(top.idx);
  if (left != 0) return rightmost(c, left);
  if (top.idx > 0) {
    --top.idx;
    return true;
  }
  // Up to the nearest ancestor entered through a slot with an item on its
  // left; the cursor stays where it is when there is none.
  for (size_t lv = c.path.size() - 1; lv-- > 0;) {
    // Entered through slot 2, an ancestor's preceding item is its item 1. Slot 0 has nothing on
    // its left, so the climb goes on.
    if (c.path[lv].idx > 0) {
      c.path.resize(lv + 1);
      --c.path.back().idx;
      return true;
    }
  }
  return false;
}

uint32_t NtxTree::recno_at(const NtxCursor& c) {
  const NtxPos& t = c.path.back();
  PageRef p = ref(t.page);
  return p ? p.recno(t.idx) : 0;
}

// Needs a valid cursor. The view points into the cached page and lasts only until that page is
// changed or evicted. When the page cannot be read a blank key of full length comes back, so
// comparisons stay in bounds but failed() must be checked before relying on them.
std::string_view NtxTree::key_at(const NtxCursor& c) {
  const NtxPos& t = c.path.back();
  PageRef p = ref(t.page);
  return p ? p.key_view(t.idx) : std::string_view(blank_key_);
}

// False with the cursor cleared on failure (and on an empty tree).
template <class Pred>
bool NtxTree::descend(NtxCursor& c, Pred pred) {
  if (!trim_cache()) return false;
  c.clear();
  if (hdr_.root == 0) return false;
  uint32_t addr = hdr_.root;
  for (;;) {
    PageRef p(nullptr, geom_);
    if (c.path.size() > kMaxDepth || !(p = ref(addr))) {
      if (c.path.size() > kMaxDepth) corrupt();
      c.clear();
      return false;
    }
    int lo = 0, hi = p.count();
    // Finds the first item pred accepts, or the item count when there is none. Within a page the
    // accepted items must all follow the rejected ones.
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (pred(p, mid)) hi = mid;
      else lo = mid + 1;
    }
    // The descent goes on to a leaf even when an inner item matches. The result is therefore a
    // slot fit for inserting, possibly past the leaf's last item; searches call normalize() to
    // climb to the actual entry.
    c.path.push_back({addr, lo});
    const uint32_t ch = p.child(lo);
    if (ch == 0) break;
    addr = ch;
  }
  return true;
}

// Compares only as many bytes as s has, up to the key length, so a partial key matches by its
// beginning. Among AA, AB1, AB2 and AC, seeking AB stops at AB1, or at AC with after set. An empty
// s finds the first entry, and nothing with after set.
bool NtxTree::seek(NtxCursor& c, std::string_view s, bool after) {
  const size_t l = std::min(s.size(), static_cast<size_t>(geom_.key_len));
  if (after) {
    descend(c, [&](const PageRef& p, int i) { return keycmp(p.key(i), s, l) > 0; });
  } else {
    descend(c, [&](const PageRef& p, int i) { return keycmp(p.key(i), s, l) >= 0; });
  }
  if (!c.valid()) return false;
  if (normalize(c)) return true;
  c.clear();
  return false;
}

// key must hold the full key length. The first descent orders equal keys by record number, which
// insert() does not guarantee: records 9 and 5 added in that order under one key stay 9, 5.
// Looking for 5 then lands on 9, and the walk over the equal keys finds it.
bool NtxTree::find(NtxCursor& c, std::string_view key, uint32_t recno) {
  const size_t len = static_cast<size_t>(geom_.key_len);
  auto key_here = [&] { return keycmp(reinterpret_cast<const uint8_t*>(key_at(c).data()), key, len); };
  // Equal keys are usually in record-number order: try the direct descent.
  descend(c, [&](const PageRef& p, int i) {
    const int r = keycmp(p.key(i), key, len);
    return r != 0 ? r > 0 : p.recno(i) >= recno;
  });
  if (c.valid() && normalize(c)) {
    if (recno_at(c) == recno && key_here() == 0 && !failed()) return true;
  }
  if (failed()) return false;
  // Otherwise walk all entries with this key.
  if (!seek(c, key.substr(0, len), false)) return false;
  for (;;) {
    const int r = key_here();
    if (failed()) return false;
    if (r != 0) break;
    if (recno_at(c) == recno) return true;
    if (!next(c)) return false;
  }
  c.clear();
  return false;
}

// ---- maintenance ------------------------------------------------------------------


bool NtxTree::write_fresh(uint32_t addr, const std::vector<NtxItem>& items, size_t from, size_t to,
                          uint32_t slot_child) {
  // The items carry their own copies of the keys, so addr may be a page they were taken from.
  PageRef p = ref(addr);
  if (!p) return false;
  p.init_fresh();
  int n = 0;
  for (size_t i = from; i < to; ++i, ++n) {
    const NtxItem& it = items[i];
    p.set_item(n, it.child, it.recno, reinterpret_cast<const uint8_t*>(it.key.data()));
  }
  p.set_count(n);
  // A page of n items has n + 1 children; the last one belongs to no item and is passed
  // separately.
  p.set_child(n, slot_child);
  mark_dirty(addr);
  return true;
}

// Lines up the left items, the separator and the right items, and divides them anew at the middle.
// With 3 and 6 items there are 10 entries: 5 stay left, the sixth becomes the separator and 4 go
// right.
bool NtxTree::balance(uint32_t parent, int sep, uint32_t left, uint32_t right) {
  std::vector<NtxItem> seq;
  PageRef l = ref(left);
  if (!l) return false;
  PageRef r = ref(right);
  if (!r) return false;
  PageRef pp = ref(parent);
  if (!pp) return false;
  const int ln = l.count(), rn = r.count();
  seq.reserve(static_cast<size_t>(ln + rn + 1));
  for (int i = 0; i < ln; ++i) seq.push_back(l.take(i));
  NtxItem s = pp.take(sep);
  // In the parent the separator's child is the left page itself; within the sequence it must carry
  // the subtree that follows the left page's last item.
  s.child = l.child(ln);
  seq.push_back(std::move(s));
  for (int i = 0; i < rn; ++i) seq.push_back(r.take(i));
  // Read before the right page is rewritten.
  const uint32_t last_child = r.child(rn);
  const size_t k = seq.size() / 2;
  if (!write_fresh(left, seq, 0, k, seq[k].child) ||
      !write_fresh(right, seq, k + 1, seq.size(), last_child))
    return false;
  pp.set_item(sep, left, seq[k].recno, reinterpret_cast<const uint8_t*>(seq[k].key.data()));
  mark_dirty(parent);
  return true;
}

// Needs level of at least 1 and a parent with an item. In a parent of 2 items, slot 0 pairs with
// child 1 around separator 0, and slot 2, the last, pairs with child 1 around separator 1.
bool NtxTree::siblings(const std::vector<NtxPos>& path, size_t level, Siblings& out) {
  const uint32_t addr = path[level].page;
  out.parent = path[level - 1].page;
  const int s = path[level - 1].idx;
  out.pp = ref(out.parent);
  if (!out.pp) return false;
  // The right neighbour when there is one, else the left.
  out.right_side = s < out.pp.count();
  out.left = out.right_side ? addr : out.pp.child(s - 1);
  out.right = out.right_side ? out.pp.child(s + 1) : addr;
  out.sep = out.right_side ? s : s - 1;
  out.lp = ref(out.left);
  if (!out.lp) return false;
  out.rp = ref(out.right);
  return static_cast<bool>(out.rp);
}

// Puts the entry into its page if there is room, else evens the page out with a neighbour, else
// splits it and passes the middle entry up to the parent's slot on the path. Ancestors are
// unchanged until then, so their slots still hold.
bool NtxTree::insert_at(std::vector<NtxPos>& path, size_t level, const NtxItem& it) {
  const uint32_t addr = path[level].page;
  const int pos = path[level].idx;
  PageRef p = ref(addr);
  if (!p) return false;
  const int n = p.count();
  const int max = geom_.max_keys;
  const uint8_t* kb = reinterpret_cast<const uint8_t*>(it.key.data());
  if (n < max) {
    p.insert(pos, it.child, it.recno, kb);
    mark_dirty(addr);
    return true;
  }
  if (level > 0) {
    Siblings sib;
    if (!siblings(path, level, sib)) return false;
    const int ln = sib.lp.count(), rn = sib.rp.count();
    // Leaves room on both sides after balancing. With 10 keys to a page and 18 items in the two,
    // 19 entries divide into 9, the separator and 9.
    if (ln + rn <= 2 * max - 2) {
      // The position counted over both pages and the separator. For slot 3 of a right page beside
      // a left one of 4 items, g is 4 + 1 + 3 = 8; if 7 items are left after balancing, the entry
      // goes to slot 8 - 7 - 1 = 0 on the right.
      const int g = sib.right_side ? pos : ln + 1 + pos;
      if (!balance(sib.parent, sib.sep, sib.left, sib.right)) return false;
      const int nl = sib.lp.count();
      if (g <= nl) sib.lp.insert(g, it.child, it.recno, kb);
      else sib.rp.insert(g - nl - 1, it.child, it.recno, kb);
      mark_dirty(sib.left);
      mark_dirty(sib.right);
      return true;
    }
  }
  // Split: the first half goes to a new page, the middle entry goes up.
  std::vector<NtxItem> seq;
  seq.reserve(static_cast<size_t>(n + 1));
  for (int i = 0; i < n; ++i) {
    if (i == pos) seq.push_back(it);
    seq.push_back(p.take(i));
  }
  if (pos == n) seq.push_back(it);
  const uint32_t slot_child = p.child(n);
  const size_t k = seq.size() / 2;
  // Allocated before addr is touched, so a failure here leaves the full page as it was.
  const uint32_t fresh = alloc_page();
  if (fresh == 0 || !write_fresh(fresh, seq, 0, k, seq[k].child) ||
      !write_fresh(addr, seq, k + 1, seq.size(), slot_child))
    return false;
  NtxItem up = std::move(seq[k]);
  // The new page takes the lower half and addr keeps the upper one. The parent's existing link to
  // addr therefore stays right, and the entry going up brings only the new page as its left child.
  up.child = fresh;
  if (level == 0) {
    const uint32_t root = alloc_page();
    if (root == 0) return false;
    PageRef rp = ref(root);
    if (!rp) return false;
    rp.set_item(0, up.child, up.recno, reinterpret_cast<const uint8_t*>(up.key.data()));
    rp.set_count(1);
    rp.set_child(1, addr);
    mark_dirty(root);
    hdr_.root = root;
    header_stale_ = true;
    return true;
  }
  return insert_at(path, level - 1, up);
}

bool NtxTree::insert(std::string_view key, uint32_t recno) {
  const size_t len = static_cast<size_t>(geom_.key_len);
  NtxItem it;
  it.recno = recno;
  // Keys are cut or blank-filled to the exact length: with 5 bytes, AB becomes AB and three
  // blanks, and ABCDEFG becomes ABCDE.
  it.key.assign(key.substr(0, len));
  it.key.resize(len, ' ');
  if (hdr_.root == 0 && (hdr_.root = alloc_page()) == 0) return false;
  NtxCursor c;
  // Accepts only greater keys, so a new entry goes behind those with an equal key. The path ends
  // at a leaf slot and is used as it is, without normalize().
  if (!descend(c, [&](const PageRef& p, int i) { return keycmp(p.key(i), it.key, len) > 0; }))
    return false;
  // A split on every level and a new root at most; refused before any
  // page changes.
  if (!room_for(c.path.size() + 1)) return false;
  return insert_at(c.path, c.path.size() - 1, it);
}

bool NtxTree::fix_underflow(std::vector<NtxPos>& path, size_t level) {
  const uint32_t addr = path[level].page;
  PageRef p = ref(addr);
  if (!p) return false;
  // The root may hold fewer than half a page. When its last item is gone and one child remains,
  // that child becomes the root and the tree loses a level; an empty root leaf stays.
  if (level == 0) {
    if (p.count() == 0 && p.child(0) != 0) {
      hdr_.root = p.child(0);
      header_stale_ = true;
      return free_page(addr);
    }
    return true;
  }
  if (p.count() >= geom_.half) return true;
  Siblings sib;
  if (!siblings(path, level, sib)) return false;
  const uint32_t par = sib.parent, left = sib.left, right = sib.right;
  const int sep = sib.sep;
  PageRef pp = sib.pp, l = sib.lp, r = sib.rp;
  const int ln = l.count(), rn = r.count();
  // The separator comes down too, so the items need one place to spare: with room for 10, pages of
  // 4 and 5 merge into a full one, while 4 and 6 are evened out to 5 and 5.
  if (ln + rn < geom_.max_keys) {
    // Merge the right page into the left one and drop the separator.
    std::vector<NtxItem> seq;
    for (int i = 0; i < ln; ++i) seq.push_back(l.take(i));
    NtxItem sp = pp.take(sep);
    sp.child = l.child(ln);
    seq.push_back(std::move(sp));
    for (int i = 0; i < rn; ++i) seq.push_back(r.take(i));
    if (!write_fresh(left, seq, 0, seq.size(), r.child(rn)) || !free_page(right)) return false;
    pp.remove(sep);
    // Whatever the slot holds after the removal, it must lead to the left page, as the right one
    // is now on the free list.
    pp.set_child(sep, left);
    mark_dirty(par);
    // The parent lost an item and may now be too small itself.
    return fix_underflow(path, level - 1);
  }
  return balance(par, sep, left, right);
}

bool NtxTree::remove(std::string_view key, uint32_t recno) {
  NtxCursor c;
  if (!find(c, key, recno)) return false;
  // A copy, since rightmost() below adds to the path and may move its elements.
  NtxPos top = c.path.back();
  PageRef p = ref(top.page);
  if (!p) return false;
  const uint32_t left = p.child(top.idx);
  if (left != 0) {
    // An inner item: take its in-order predecessor from the leaf below.
    if (!rightmost(c, left)) return false;
    const NtxPos leaf = c.path.back();
    PageRef lp = ref(leaf.page);
    if (!lp) return false;
    // The predecessor takes over the removed item's place and left child, so the order holds and
    // the page that shrinks is a leaf. The path already runs through this slot down to that leaf,
    // which is what fix_underflow() needs.
    p.set_item(top.idx, left, lp.recno(leaf.idx), lp.key(leaf.idx));
    mark_dirty(top.page);
    lp.remove(leaf.idx);
    c.path.back().idx = lp.count();
    mark_dirty(leaf.page);
  } else {
    p.remove(top.idx);
    mark_dirty(top.page);
  }
  return fix_underflow(c.path, c.path.size() - 1);
}

}  // namespace zb
