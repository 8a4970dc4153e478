#include "table/ntx_tree.h"

#include <algorithm>
#include <cstring>

#include "runtime/error.h"
#include "runtime/os_file.h"
#include "runtime/shutdown.h"

namespace zb {

namespace {

constexpr size_t kMaxDepth = 64;
// The last page must start below 4 GiB; the address after it must still
// be a 32-bit offset.
constexpr uint64_t kFileLimit = (uint64_t(1) << 32) - kNtxBlock;
uint64_t g_file_limit = kFileLimit;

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

void ntx_set_file_limit(uint64_t bytes) {
  g_file_limit = bytes == 0 ? kFileLimit : std::clamp<uint64_t>(bytes, 4 * kNtxBlock, kFileLimit);
}
uint64_t ntx_file_limit() { return g_file_limit; }

bool NtxTree::room_for(uint64_t pages) {
  if (file_end_ + pages * kNtxBlock <= g_file_limit) return true;
  const std::string limit =
      g_file_limit == kFileLimit ? "4 GiB" : std::to_string(g_file_limit) + " bytes";
  raise_error(ntx_error(fail::kFileLimit, name_, 0)
                  .description("Index file size limit (" + limit + ") reached"));
  return false;
}

bool NtxTree::build_fits(uint64_t entries) {
  // A bottom-up build fills every page but the right edge, and one entry
  // of each full page goes up a level: at least this many pages.
  return room_for(entries / (static_cast<uint64_t>(geom_.max_keys) + 1));
}

NtxTree::NtxTree(int fd, std::string filename, NtxHeader header)
    : fd_(fd), name_(std::move(filename)), hdr_(std::move(header)),
      geom_(PageGeom::for_key_len(hdr_.key_len)) {
  hdr_.item_size = static_cast<uint16_t>(geom_.item_size);
  hdr_.max_keys = static_cast<uint16_t>(geom_.max_keys);
  hdr_.half_page = static_cast<uint16_t>(geom_.half);
}

NtxTree::~NtxTree() {
  const NoUnwindScope closing;  // a Quit while closing here ends at once
  if (fd_ >= 0) close();
}

void NtxTree::corrupt() {
  raise_error(ntx_error(fail::kCorrupt, name_, 0));
  throw NtxFailure{};
}

// ---- file -------------------------------------------------------------------

bool NtxTree::write_page(uint32_t addr, const uint8_t* data, size_t count) {
  const size_t bytes = count * kNtxBlock;
  return retry_through_handler([&](RtError* error) {
    int err = 0;
    const int64_t w = os::write_at(fd_, data, bytes, addr, &err);
    if (w == static_cast<int64_t>(bytes)) return true;
    *error = ntx_error(fail::kWrite, name_, short_write_code(w, err))
                 .retry_allowed()
                 .default_allowed();
    return false;
  });
}

bool NtxTree::write_header(bool full) {
  ++hdr_.version;
  header_stale_ = false;
  pages_since_header_ = false;
  return write_header_bytes(full);
}

bool NtxTree::write_header_bytes(bool full) {
  uint8_t img[kNtxBlock];
  ntx_encode_header(hdr_, img);
  const size_t n = full ? kNtxBlock : 12;
  header_unwritten_ = true;
  const bool written = retry_through_handler([&](RtError* error) {
    int err = 0;
    const int64_t w = os::write_at(fd_, img, n, 0, &err);
    if (w == static_cast<int64_t>(n)) return true;
    *error = ntx_error(fail::kWrite, name_, short_write_code(w, err))
                 .retry_allowed()
                 .default_allowed();
    return false;
  });
  if (!written) return false;
  header_unwritten_ = false;
  return true;
}

bool NtxTree::truncate_for_build() {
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
  if (!os::truncate(fd_, kNtxBlock, &err)) {
    raise_error(ntx_error(fail::kWrite, name_, err).default_allowed());
    return false;
  }
  return true;
}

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
  std::vector<uint32_t> dirty;
  dirty.swap(dirty_);
  std::sort(dirty.begin(), dirty.end());
  dirty.erase(std::unique(dirty.begin(), dirty.end()), dirty.end());
  bool ok = true;
  std::vector<uint8_t> run;
  uint32_t run_start = 0;
  size_t run_pages = 0;
  auto write_run = [&] {
    // A page that could not be written is reported once; writing goes on.
    if (run_pages > 0 && !write_page(run_start, run.data(), run_pages)) ok = false;
    run_pages = 0;
  };
  for (uint32_t addr : dirty) {
    auto it = cache_.find(addr);
    if (it == cache_.end() || !it->second->dirty) continue;   // written at eviction
    if (run_pages > 0 && (addr != run_start + run_pages * kNtxBlock || run_pages == 64))
      write_run();
    if (run_pages == 0) run_start = addr;
    run.resize((run_pages + 1) * kNtxBlock);
    std::memcpy(run.data() + run_pages * kNtxBlock, it->second->data, kNtxBlock);
    ++run_pages;
    it->second->dirty = false;
  }
  write_run();
  return ok;
}

bool NtxTree::flush() {
  if (fd_ < 0) return false;
  end_change();
  bool ok = write_dirty();
  if (header_unwritten_ && !write_header_bytes(false)) ok = false;
  return ok;
}

bool NtxTree::close() {
  if (fd_ < 0) return true;
  end_change();
  if (pages_since_header_) {
    ++hdr_.version;
    pages_since_header_ = false;
    header_unwritten_ = true;
  }
  bool ok = flush();
  int err = 0;
  if (!os::close(fd_, &err)) ok = false;
  fd_ = -1;
  cache_.clear();
  dirty_.clear();
  return ok;
}

// ---- cache ------------------------------------------------------------------

void NtxTree::trim_cache() {
  if (cache_.size() <= cache_cap_) return;
  // Evict the least recently used quarter in one go.
  std::vector<std::pair<uint64_t, uint32_t>> ages;
  ages.reserve(cache_.size());
  for (auto& [addr, p] : cache_) ages.emplace_back(p->stamp, addr);
  const size_t drop = cache_.size() - cache_cap_ + cache_cap_ / 4;
  std::nth_element(ages.begin(), ages.begin() + static_cast<long>(drop - 1), ages.end());
  std::vector<uint32_t> victims;
  victims.reserve(drop);
  for (size_t i = 0; i < drop; ++i) victims.push_back(ages[i].second);
  std::sort(victims.begin(), victims.end());
  for (uint32_t addr : victims) {
    auto it = cache_.find(addr);
    if (it->second->dirty) write_page(addr, it->second->data, 1);
    cache_.erase(it);   // a stale entry in dirty_ is skipped by flush
  }
}

uint8_t* NtxTree::page(uint32_t addr) {
  auto it = cache_.find(addr);
  if (it != cache_.end()) {
    it->second->stamp = ++clock_;
    return it->second->data;
  }
  if (addr < kNtxBlock || addr % kNtxBlock != 0 || addr >= file_end_) corrupt();
  auto p = std::make_unique<CachedPage>();
  int err = 0;
  const int64_t r = os::read_at(fd_, p->data, kNtxBlock, addr, &err);
  if (r != static_cast<int64_t>(kNtxBlock)) {
    raise_error(ntx_error(fail::kRead, name_, r < 0 ? err : (err ? err : 30)).default_allowed());
    throw NtxFailure{};
  }
  if (!PageRef(p->data, geom_).sane()) corrupt();
  p->stamp = ++clock_;
  uint8_t* d = p->data;
  cache_.emplace(addr, std::move(p));
  return d;
}

void NtxTree::mark_dirty(uint32_t addr) {
  changed_ = true;
  auto it = cache_.find(addr);
  if (it != cache_.end() && !it->second->dirty) {
    it->second->dirty = true;
    dirty_.push_back(addr);
  }
}

uint32_t NtxTree::alloc_page() {
  uint32_t addr;
  if (hdr_.free_head != 0) {
    addr = hdr_.free_head;
    hdr_.free_head = ref(addr).child(0);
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
  pr.init_fresh();
  mark_dirty(addr);
  return addr;
}

void NtxTree::free_page(uint32_t addr) {
  PageRef p = ref(addr);
  p.init_fresh();
  p.set_child(0, hdr_.free_head);
  mark_dirty(addr);
  hdr_.free_head = addr;
  header_stale_ = true;
}

// ---- navigation -----------------------------------------------------------------

void NtxTree::leftmost(NtxCursor& c, uint32_t addr) {
  for (;;) {
    if (c.path.size() > kMaxDepth) corrupt();
    PageRef p = ref(addr);
    c.path.push_back({addr, 0});
    const uint32_t ch = p.child(0);
    if (ch == 0) return;
    addr = ch;
  }
}

void NtxTree::rightmost(NtxCursor& c, uint32_t addr) {
  for (;;) {
    if (c.path.size() > kMaxDepth) corrupt();
    PageRef p = ref(addr);
    const int n = p.count();
    const uint32_t ch = p.child(n);
    if (ch == 0 || n == 0) {
      c.path.push_back({addr, n - 1});
      return;
    }
    c.path.push_back({addr, n});
    addr = ch;
  }
}

bool NtxTree::first(NtxCursor& c) {
  trim_cache();
  c.clear();
  if (hdr_.root == 0) return false;
  leftmost(c, hdr_.root);
  if (ref(c.path.back().page).count() == 0) {
    c.clear();
    return false;
  }
  return true;
}

bool NtxTree::last(NtxCursor& c) {
  trim_cache();
  c.clear();
  if (hdr_.root == 0) return false;
  rightmost(c, hdr_.root);
  if (c.path.back().idx < 0) {
    c.clear();
    return false;
  }
  return true;
}

bool NtxTree::normalize(NtxCursor& c) {
  // From a slot past the last item of a page, up to the nearest ancestor
  // whose descended slot has an item to its right.
  while (!c.path.empty()) {
    NtxPos& top = c.path.back();
    if (top.idx < ref(top.page).count()) return true;
    c.path.pop_back();
  }
  return false;
}

bool NtxTree::next(NtxCursor& c) {
  trim_cache();
  if (!c.valid()) return false;
  NtxPos& top = c.path.back();
  PageRef p = ref(top.page);
  const uint32_t right = p.child(top.idx + 1);
  ++top.idx;
  if (right != 0) {
    leftmost(c, right);
    return true;
  }
  if (normalize(c)) return true;
  c.clear();
  return false;
}

bool NtxTree::prev(NtxCursor& c) {
  trim_cache();
  if (!c.valid()) return false;
  NtxPos& top = c.path.back();
  PageRef p = ref(top.page);
  const uint32_t left = p.child(top.idx);
  if (left != 0) {
    rightmost(c, left);
    return true;
  }
  if (top.idx > 0) {
    --top.idx;
    return true;
  }
  // Up to the nearest ancestor entered through a slot with an item on its
  // left; the cursor stays where it is when there is none.
  for (size_t lv = c.path.size() - 1; lv-- > 0;) {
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
  return ref(t.page).recno(t.idx);
}

std::string_view NtxTree::key_at(const NtxCursor& c) {
  const NtxPos& t = c.path.back();
  return ref(t.page).key_view(t.idx);
}

template <class Pred>
bool NtxTree::descend(NtxCursor& c, Pred pred) {
  trim_cache();
  c.clear();
  if (hdr_.root == 0) return false;
  uint32_t addr = hdr_.root;
  for (;;) {
    if (c.path.size() > kMaxDepth) corrupt();
    PageRef p = ref(addr);
    int lo = 0, hi = p.count();
    while (lo < hi) {
      const int mid = (lo + hi) / 2;
      if (pred(p, mid)) hi = mid;
      else lo = mid + 1;
    }
    c.path.push_back({addr, lo});
    const uint32_t ch = p.child(lo);
    if (ch == 0) break;
    addr = ch;
  }
  return true;
}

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

bool NtxTree::find(NtxCursor& c, std::string_view key, uint32_t recno) {
  const size_t len = static_cast<size_t>(geom_.key_len);
  // Equal keys are usually in record-number order: try the direct descent.
  descend(c, [&](const PageRef& p, int i) {
    const int r = keycmp(p.key(i), key, len);
    return r != 0 ? r > 0 : p.recno(i) >= recno;
  });
  if (c.valid() && normalize(c)) {
    if (recno_at(c) == recno && keycmp(reinterpret_cast<const uint8_t*>(key_at(c).data()), key, len) == 0)
      return true;
  }
  // Otherwise walk all entries with this key.
  if (!seek(c, key.substr(0, len), false)) return false;
  for (;;) {
    if (keycmp(reinterpret_cast<const uint8_t*>(key_at(c).data()), key, len) != 0) break;
    if (recno_at(c) == recno) return true;
    if (!next(c)) return false;
  }
  c.clear();
  return false;
}

// ---- maintenance ------------------------------------------------------------------

void NtxTree::write_fresh(uint32_t addr, const std::vector<NtxItem>& items, size_t from, size_t to,
                          uint32_t slot_child) {
  PageRef p = ref(addr);
  p.init_fresh();
  int n = 0;
  for (size_t i = from; i < to; ++i, ++n) {
    const NtxItem& it = items[i];
    p.set_item(n, it.child, it.recno, reinterpret_cast<const uint8_t*>(it.key.data()));
  }
  p.set_count(n);
  p.set_child(n, slot_child);
  mark_dirty(addr);
}

void NtxTree::balance(uint32_t parent, int sep, uint32_t left, uint32_t right) {
  std::vector<NtxItem> seq;
  PageRef l = ref(left);
  PageRef r = ref(right);
  PageRef pp = ref(parent);
  const int ln = l.count(), rn = r.count();
  seq.reserve(static_cast<size_t>(ln + rn + 1));
  for (int i = 0; i < ln; ++i) seq.push_back(l.take(i));
  NtxItem s = pp.take(sep);
  s.child = l.child(ln);
  seq.push_back(std::move(s));
  for (int i = 0; i < rn; ++i) seq.push_back(r.take(i));
  const uint32_t last_child = r.child(rn);
  const size_t k = seq.size() / 2;
  write_fresh(left, seq, 0, k, seq[k].child);
  write_fresh(right, seq, k + 1, seq.size(), last_child);
  pp.set_item(sep, left, seq[k].recno, reinterpret_cast<const uint8_t*>(seq[k].key.data()));
  mark_dirty(parent);
}

void NtxTree::insert_at(std::vector<NtxPos>& path, size_t level, const NtxItem& it) {
  const uint32_t addr = path[level].page;
  const int pos = path[level].idx;
  PageRef p = ref(addr);
  const int n = p.count();
  const int max = geom_.max_keys;
  const uint8_t* kb = reinterpret_cast<const uint8_t*>(it.key.data());
  if (n < max) {
    p.insert(pos, it.child, it.recno, kb);
    mark_dirty(addr);
    return;
  }
  if (level > 0) {
    const uint32_t par = path[level - 1].page;
    const int s = path[level - 1].idx;
    PageRef pp = ref(par);
    const bool right_side = s < pp.count();
    const uint32_t left = right_side ? addr : pp.child(s - 1);
    const uint32_t right = right_side ? pp.child(s + 1) : addr;
    const int sep = right_side ? s : s - 1;
    const int ln = ref(left).count(), rn = ref(right).count();
    if (ln + rn <= 2 * max - 2) {
      const int g = right_side ? pos : ln + 1 + pos;
      balance(par, sep, left, right);
      const int nl = ref(left).count();
      if (g <= nl) ref(left).insert(g, it.child, it.recno, kb);
      else ref(right).insert(g - nl - 1, it.child, it.recno, kb);
      mark_dirty(left);
      mark_dirty(right);
      return;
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
  const uint32_t fresh = alloc_page();
  write_fresh(fresh, seq, 0, k, seq[k].child);
  write_fresh(addr, seq, k + 1, seq.size(), slot_child);
  NtxItem up = std::move(seq[k]);
  up.child = fresh;
  if (level == 0) {
    const uint32_t root = alloc_page();
    PageRef rp = ref(root);
    rp.set_item(0, up.child, up.recno, reinterpret_cast<const uint8_t*>(up.key.data()));
    rp.set_count(1);
    rp.set_child(1, addr);
    mark_dirty(root);
    hdr_.root = root;
    header_stale_ = true;
    return;
  }
  insert_at(path, level - 1, up);
}

void NtxTree::insert(std::string_view key, uint32_t recno) {
  const size_t len = static_cast<size_t>(geom_.key_len);
  NtxItem it;
  it.recno = recno;
  it.key.assign(key.substr(0, len));
  it.key.resize(len, ' ');
  if (hdr_.root == 0) {
    hdr_.root = alloc_page();
  }
  NtxCursor c;
  descend(c, [&](const PageRef& p, int i) { return keycmp(p.key(i), it.key, len) > 0; });
  // A split on every level and a new root at most; refused before any
  // page changes.
  if (!room_for(c.path.size() + 1)) throw NtxFailure{};
  insert_at(c.path, c.path.size() - 1, it);
}

void NtxTree::fix_underflow(std::vector<NtxPos>& path, size_t level) {
  const uint32_t addr = path[level].page;
  PageRef p = ref(addr);
  if (level == 0) {
    if (p.count() == 0 && p.child(0) != 0) {
      hdr_.root = p.child(0);
      header_stale_ = true;
      free_page(addr);
    }
    return;
  }
  if (p.count() >= geom_.half) return;
  const uint32_t par = path[level - 1].page;
  const int s = path[level - 1].idx;
  PageRef pp = ref(par);
  const bool right_side = s < pp.count();
  const uint32_t left = right_side ? addr : pp.child(s - 1);
  const uint32_t right = right_side ? pp.child(s + 1) : addr;
  const int sep = right_side ? s : s - 1;
  PageRef l = ref(left), r = ref(right);
  const int ln = l.count(), rn = r.count();
  if (ln + rn < geom_.max_keys) {
    // Merge the right page into the left one and drop the separator.
    std::vector<NtxItem> seq;
    for (int i = 0; i < ln; ++i) seq.push_back(l.take(i));
    NtxItem sp = pp.take(sep);
    sp.child = l.child(ln);
    seq.push_back(std::move(sp));
    for (int i = 0; i < rn; ++i) seq.push_back(r.take(i));
    write_fresh(left, seq, 0, seq.size(), r.child(rn));
    free_page(right);
    pp.remove(sep);
    pp.set_child(sep, left);
    mark_dirty(par);
    fix_underflow(path, level - 1);
    return;
  }
  balance(par, sep, left, right);
}

bool NtxTree::remove(std::string_view key, uint32_t recno) {
  NtxCursor c;
  if (!find(c, key, recno)) return false;
  NtxPos top = c.path.back();
  PageRef p = ref(top.page);
  const uint32_t left = p.child(top.idx);
  if (left != 0) {
    // An inner item: take its in-order predecessor from the leaf below.
    rightmost(c, left);
    const NtxPos leaf = c.path.back();
    PageRef lp = ref(leaf.page);
    p.set_item(top.idx, left, lp.recno(leaf.idx), lp.key(leaf.idx));
    mark_dirty(top.page);
    lp.remove(leaf.idx);
    c.path.back().idx = lp.count();
    mark_dirty(leaf.page);
  } else {
    p.remove(top.idx);
    mark_dirty(top.page);
  }
  fix_underflow(c.path, c.path.size() - 1);
  return true;
}

}  // namespace zb
