// The count table of keys of word numbers.
#include "app/analyses/id_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "runtime/env.h"

namespace zb {

namespace {

constexpr size_t kFirstSlots = 1024;
constexpr uint32_t kPiece = (1u << 25) - 1;

uint32_t piece(IdKey k, size_t i) {
  const unsigned __int128 v = (static_cast<unsigned __int128>(k.hi) << 64) | k.lo;
  return static_cast<uint32_t>(v >> (25 * (4 - i) + 3)) & kPiece;
}

// Grown at seven tenths full.
bool full(size_t size, size_t capacity) { return size * 10 >= capacity * 7; }

}  // namespace

void IdTable::grow() {
  const size_t more = capacity_ == 0 ? kFirstSlots : capacity_ * 2;
  Slot* bigger = static_cast<Slot*>(os::reserve_pages(more * sizeof(Slot)));
  if (bigger == nullptr) throw std::bad_alloc();
  // Written before it is read: a page read first is the system's shared
  // zero page, and writing it then costs every core a flush.
  std::memset(static_cast<void*>(bigger), 0, more * sizeof(Slot));
  const size_t mask = more - 1;
  for (size_t k = 0; k < capacity_; ++k) {
    const Slot& s = slots_[k];
    if (s.key.hi == 0) continue;
    size_t i = id_key_hash(s.key) & mask;
    while (bigger[i].key.hi != 0) i = (i + 1) & mask;
    bigger[i] = s;
  }
  if (slots_ != nullptr) os::release_pages(slots_, capacity_ * sizeof(Slot));
  slots_ = bigger;
  capacity_ = more;
}

inline void IdTable::add(const Item& item, uint64_t hash) {
  const size_t mask = capacity_ - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    Slot& s = slots_[i];
    if (s.key.hi == item.key.hi && s.key.lo == item.key.lo) {
      s.count += item.count;
      ++s.tweets;
      return;
    }
    if (s.key.hi == 0) {
      s = {item.key, item.count, 1};
      ++size_;
      return;
    }
  }
}

void IdTable::add_batch(const Item* items, size_t n) {
  // Each key's slot is fetched a few keys ahead, so the waits overlap.
  constexpr size_t kAhead = 8;
  uint64_t hashes[kAhead];
  size_t i = 0;
  while (i < n) {
    if (capacity_ == 0 || full(size_ + kAhead, capacity_)) grow();
    const size_t m = std::min(kAhead, n - i);
    const size_t mask = capacity_ - 1;
    for (size_t k = 0; k < m; ++k) {
      hashes[k] = id_key_hash(items[i + k].key);
      __builtin_prefetch(&slots_[hashes[k] & mask], 1);
    }
    for (size_t k = 0; k < m; ++k) add(items[i + k], hashes[k]);
    i += m;
  }
}

bool IdTable::would_pass(size_t limit, size_t n) const {
  size_t next = memory();
  // A growing table lives on beside its larger copy until that is made.
  size_t cap = capacity_;
  while (cap == 0 || full(size_ + n + 8, cap)) {
    const size_t more = cap == 0 ? kFirstSlots : cap * 2;
    next = std::max(next, (cap + more) * sizeof(Slot));
    cap = more;
  }
  return next > limit;
}

void IdTable::sort_by_bytes(const IdRanks& ranks) {
  size_t n = 0;
  for (size_t k = 0; k < capacity_; ++k)
    if (slots_[k].key.hi != 0) slots_[n++] = slots_[k];
  // Numbers become ranks + 1 (0 ends a key), which sort as the words do.
  for (size_t k = 0; k < n; ++k) {
    uint32_t r[5];
    size_t len = 0;
    while (len < 5 && piece(slots_[k].key, len) != 0) {
      r[len] = ranks.rank[piece(slots_[k].key, len)] + 1;
      ++len;
    }
    slots_[k].key = id_key(r, len);
  }
  std::sort(slots_, slots_ + n, [](const Slot& a, const Slot& b) {
    return a.key.hi != b.key.hi ? a.key.hi < b.key.hi : a.key.lo < b.key.lo;
  });
  size_ = n;
}

void IdTable::key_bytes(size_t i, const IdRanks& ranks, const WordIds& ids, char sep,
                        std::string& out) const {
  out.clear();
  for (size_t p = 0; p < 5; ++p) {
    const uint32_t r = piece(slots_[i].key, p);
    if (r == 0) break;
    if (p > 0) out.push_back(sep);
    out.append(ids.bytes(ranks.sorted[r - 1]));
  }
}

void IdTable::clear() {
  if (slots_ != nullptr) os::release_pages(slots_, capacity_ * sizeof(Slot));
  slots_ = nullptr;
  capacity_ = size_ = 0;
}

}  // namespace zb
