// Bottom-up build of an index from entries in key order.
//
// One open page per level; a full page gets the next page address and the
// carried address goes up with the next entry.  Pages are collected in
// batches of up to 64 and written once the entry that filled the batch is
// in place.  At the end the right edge is balanced where its last pages
// stayed under half full.
//
// The build may stop at a batch or header write that failed and be called
// again (see NtxTree): the builder keeps where it was, the batches not yet
// written, and the entry whose visit is still due.
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "table/ntx_sort.h"
#include "table/ntx_tree.h"

namespace zb {

namespace {
constexpr size_t kBatchPages = 64;
}

struct NtxBuilder {
  enum class Phase { Adding, Balancing, Flushing, Header };
  struct Batch {
    uint32_t start = 0;
    size_t pages = 0;
    std::vector<uint8_t> bytes;
  };

  NtxTree& t;
  const PageGeom& g;
  Phase phase = Phase::Adding;
  std::vector<std::vector<uint8_t>> open;   // one open page per level
  Batch batch;                              // being filled
  std::deque<Batch> ready;                  // full, waiting for their write
  std::vector<std::vector<uint8_t>> spare;  // buffers of batches written
  bool full = false;                        // the file limit was met: the build stops
  std::string prev;                         // the last key kept, for unique
  bool have_prev = false;
  bool visit_due = false;                   // the last entry added is not visited yet
  std::string due_key;
  uint32_t due_recno = 0;
  bool header_counted = false;

  explicit NtxBuilder(NtxTree& tree) : t(tree), g(tree.geom_) {
    batch.bytes.resize(kBatchPages * kNtxBlock);
  }

  PageRef page_ref(size_t level) { return PageRef(open[level].data(), g); }

  void add_level() {
    open.emplace_back(kNtxBlock, 0);
    page_ref(open.size() - 1).init_fresh();
  }

  void queue_batch() {
    if (batch.pages == 0) return;
    Batch next;
    if (spare.empty()) {
      next.bytes.resize(kBatchPages * kNtxBlock);
    } else {
      next.bytes = std::move(spare.back());
      spare.pop_back();
    }
    ready.push_back(std::move(batch));
    batch = std::move(next);
  }

  void drop_first() {
    spare.push_back(std::move(ready.front().bytes));
    ready.pop_front();
  }

  // Writes the batches waiting, oldest first; false when one failed (it
  // stays first).
  bool write_ready() {
    while (!ready.empty()) {
      const Batch& b = ready.front();
      if (!t.write_page(b.start, b.bytes.data(), b.pages, NtxTree::WriteKind::Batch)) return false;
      drop_first();
    }
    return true;
  }

  // Places the open page of a level in the batch; returns its address (0
  // past the file limit).
  uint32_t write_level(size_t level) {
    if (full || !t.fits(1)) {
      full = true;
      return 0;
    }
    const uint32_t addr = t.file_end_;
    t.file_end_ += kNtxBlock;
    if (batch.pages == 0) batch.start = addr;
    std::memcpy(batch.bytes.data() + batch.pages * kNtxBlock, open[level].data(), kNtxBlock);
    if (++batch.pages == kBatchPages) queue_batch();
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

  // Places the open pages from the leaf level up; returns true when a page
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
    queue_batch();
    return underfull;
  }
};

void NtxBuilderDeleter::operator()(NtxBuilder* b) const { delete b; }

void NtxTree::drop_batch() {
  if (builder_ && !builder_->ready.empty()) builder_->drop_first();
}

bool NtxTree::build(KeySorter& sorted, bool unique, const IndexEntryVisitor& visit) {
  if (!builder_) {
    if (!trim_cache()) return false;
    builder_.reset(new NtxBuilder(*this));
    builder_->add_level();
  }
  NtxBuilder& b = *builder_;
  // A build that ends otherwise than at a write is over.
  auto end = [this] {
    builder_.reset();
    return false;
  };
  // Past the file limit the pages placed before are still written.
  auto past_limit = [&] {
    fail(limit_error());
    return end();
  };
  if (!b.write_ready()) return false;
  if (b.full) return past_limit();
  const size_t len = static_cast<size_t>(geom_.key_len);
  if (b.phase == NtxBuilder::Phase::Adding) {
    if (b.visit_due) {
      b.visit_due = false;
      if (visit) visit(b.due_key, b.due_recno);
    }
    const char* key = nullptr;
    uint32_t recno = 0;
    while (sorted.next(key, recno)) {
      if (unique) {
        if (b.have_prev && std::memcmp(b.prev.data(), key, len) == 0) continue;
        b.prev.assign(key, len);
        b.have_prev = true;
      }
      b.add(key, recno);
      if (!b.write_ready()) {
        if (!b.full) {
          b.visit_due = true;
          b.due_key.assign(key, len);
          b.due_recno = recno;
        }
        return false;
      }
      if (b.full) return past_limit();
      if (visit) visit(std::string_view(key, len), recno);
    }
    if (sorted.failed()) {
      fail(sorted.status());   // OK for a damaged run, which ends the build silently
      return end();
    }
    const bool underfull = b.finish();
    b.phase = underfull ? NtxBuilder::Phase::Balancing : NtxBuilder::Phase::Flushing;
    if (!b.write_ready()) return false;
    if (b.full) return past_limit();
  }
  if (b.phase == NtxBuilder::Phase::Balancing) {
    // Walk the right edge: balance a right-most child under half full with
    // its left neighbour.
    uint32_t addr = hdr_.root;
    for (size_t depth = 0; depth < 64; ++depth) {
      PageRef p = ref(addr);
      if (!p) return end();
      const int n = p.count();
      const uint32_t r = p.child(n);
      if (r == 0) break;
      if (n > 0) {
        PageRef rp = ref(r);
        if (!rp) return end();
        if (rp.count() < geom_.half && !balance(addr, n - 1, p.child(n - 1), r)) return end();
      }
      addr = r;
    }
    b.phase = NtxBuilder::Phase::Flushing;
  }
  if (b.phase == NtxBuilder::Phase::Flushing) {
    header_stale_ = false;
    if (!flush()) return false;
    b.phase = NtxBuilder::Phase::Header;
  }
  if (!b.header_counted) {
    count_header_version();
    b.header_counted = true;
  }
  if (!write_header_bytes(true)) return false;
  builder_.reset();
  return true;
}

}  // namespace zb
