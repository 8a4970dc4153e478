// Bottom-up build of an index from entries in key order.
//
// One open page per level; a full page is written (it gets the next page
// address) and the carried address goes up with the next entry.  Pages are
// collected and written in batches of up to 64.  At the end the right edge
// is balanced where its last pages stayed under half full.
#include <cstring>
#include <string>
#include <vector>

#include "table/ntx_sort.h"
#include "table/ntx_tree.h"

namespace zb {

namespace {
constexpr size_t kBatchPages = 64;
}

struct NtxBuilder {
  NtxTree& t;
  const PageGeom& g;
  std::vector<std::vector<uint8_t>> open;   // one open page per level
  std::vector<uint8_t> batch;
  uint32_t batch_start = 0;
  size_t batch_n = 0;
  bool ok = true;
  bool full = false;   // the file limit was met: the build stops

  explicit NtxBuilder(NtxTree& tree) : t(tree), g(tree.geom_) { batch.resize(kBatchPages * kNtxBlock); }

  PageRef page_ref(size_t level) { return PageRef(open[level].data(), g); }

  void add_level() {
    open.emplace_back(kNtxBlock, 0);
    page_ref(open.size() - 1).init_fresh();
  }

  void flush_batch() {
    if (batch_n == 0) return;
    if (!t.write_page(batch_start, batch.data(), batch_n)) ok = false;
    batch_n = 0;
  }

  // Writes the open page of a level; returns its address (0 past the
  // file limit).
  uint32_t write_level(size_t level) {
    if (full || !t.room_for(1)) {
      full = true;
      ok = false;
      return 0;
    }
    const uint32_t addr = t.file_end_;
    t.file_end_ += kNtxBlock;
    if (batch_n == 0) batch_start = addr;
    std::memcpy(batch.data() + batch_n * kNtxBlock, open[level].data(), kNtxBlock);
    if (++batch_n == kBatchPages) flush_batch();
    return addr;
  }

  void add(const char* key, uint32_t recno) {
    const uint8_t* k = reinterpret_cast<const uint8_t*>(key);
    uint32_t carried = 0;
    size_t level = 0;
    for (;;) {
      PageRef p = page_ref(level);
      if (p.count() < g.max_keys) break;
      p.set_child(p.count(), carried);
      carried = write_level(level);
      std::memset(open[level].data(), 0, kNtxBlock);   // no leftovers in new pages
      page_ref(level).init_fresh();
      ++level;
      if (level == open.size()) add_level();
    }
    PageRef p = page_ref(level);
    const int n = p.count();
    p.set_item(n, carried, recno, k);
    p.set_count(n + 1);
  }

  // Writes the open pages from the leaf level up; returns true when a page
  // under a parent was left under half full.
  bool finish() {
    PageRef leaf = page_ref(0);
    leaf.set_child(leaf.count(), 0);
    bool underfull = false;
    for (size_t level = 0; level < open.size(); ++level) {
      const int n = page_ref(level).count();
      const uint32_t addr = write_level(level);
      if (level + 1 < open.size()) {
        PageRef up = page_ref(level + 1);
        up.set_child(up.count(), addr);
        if (n < g.half) underfull = true;
      } else {
        t.hdr_.root = addr;
      }
    }
    flush_batch();
    return underfull;
  }
};

bool NtxTree::build(KeySorter& sorted, bool unique, const IndexEntryVisitor& visit) {
  trim_cache();
  NtxBuilder b(*this);
  b.add_level();
  const char* key = nullptr;
  uint32_t recno = 0;
  std::string prev;
  bool have_prev = false;
  const size_t len = static_cast<size_t>(geom_.key_len);
  while (sorted.next(key, recno)) {
    if (unique) {
      if (have_prev && std::memcmp(prev.data(), key, len) == 0) continue;
      prev.assign(key, len);
      have_prev = true;
    }
    b.add(key, recno);
    if (b.full) return false;
    if (visit) visit(std::string_view(key, len), recno);
  }
  if (sorted.failed()) return false;
  const bool underfull = b.finish();
  if (b.full) return false;
  if (underfull) {
    // Walk the right edge: balance a right-most child under half full with
    // its left neighbour.
    uint32_t addr = hdr_.root;
    for (size_t depth = 0; depth < 64; ++depth) {
      PageRef p = ref(addr);
      const int n = p.count();
      const uint32_t r = p.child(n);
      if (r == 0) break;
      if (n > 0 && ref(r).count() < geom_.half) balance(addr, n - 1, p.child(n - 1), r);
      addr = r;
    }
  }
  header_stale_ = false;
  bool ok = flush() && b.ok;
  if (!write_header(true)) ok = false;
  return ok;
}

}  // namespace zb
