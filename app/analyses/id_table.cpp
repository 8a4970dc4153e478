// The count table of keys of word numbers.
#include "app/analyses/id_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "app/lean/spill_runs.h"
#include "runtime/env.h"

namespace zb {

namespace {

constexpr size_t kFirstSlots = 1024;
constexpr uint32_t kPiece = (1u << 25) - 1;

unsigned __int128 wide(IdKey k) { return (static_cast<unsigned __int128>(k.hi) << 64) | k.lo; }

// Grown at seven tenths full.
bool full(size_t size, size_t capacity) { return size * 10 >= capacity * 7; }

// A slot of a table of keys of up to five numbers.
struct WideSlot {
  IdKey key;  // hi is never 0 in a key: 0 marks an empty slot
  uint64_t count, tweets;
  static WideSlot of(IdKey k) { return {k, 0, 0}; }
  bool empty() const { return key.hi == 0; }
  bool same(const WideSlot& o) const { return key.hi == o.key.hi && key.lo == o.key.lo; }
  bool before(const WideSlot& o) const {
    return key.hi != o.key.hi ? key.hi < o.key.hi : key.lo < o.key.lo;
  }
  IdKey id_key() const { return key; }
  bool add(uint64_t n) {
    count += n;
    ++tweets;
    return false;
  }
};

// A slot of a table of keys of one or two numbers: the key as the 50 bits
// the two numbers take in an IdKey, below its first 78.
struct NarrowSlot {
  uint64_t key;  // never 0 in a key
  uint32_t count, tweets;
  static NarrowSlot of(IdKey k) { return {static_cast<uint64_t>(wide(k) >> 78), 0, 0}; }
  bool empty() const { return key == 0; }
  bool same(const NarrowSlot& o) const { return key == o.key; }
  bool before(const NarrowSlot& o) const { return key < o.key; }
  IdKey id_key() const {
    const unsigned __int128 v = static_cast<unsigned __int128>(key) << 78;
    return {static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)};
  }
  // True once the count is past 2^31 (a batch adds far less than 2^31).
  bool add(uint64_t n) {
    count += static_cast<uint32_t>(n);
    ++tweets;
    return count >= (1u << 31);
  }
};

uint32_t piece(IdKey k, size_t i) {
  return static_cast<uint32_t>(wide(k) >> (25 * (4 - i) + 3)) & kPiece;
}

}  // namespace

// The table's work on slots of one layout.
template <class S>
struct IdSlots {
  IdTable& t;
  S* slots() const { return static_cast<S*>(t.slots_); }

  void grow(size_t more) {
    S* bigger = static_cast<S*>(os::reserve_pages(more * sizeof(S)));
    if (bigger == nullptr) throw std::bad_alloc();
    // Written before it is read: a page read first is the system's shared
    // zero page, and writing it then costs every core a flush.
    std::memset(static_cast<void*>(bigger), 0, more * sizeof(S));
    const size_t mask = more - 1;
    for (size_t k = 0; k < t.capacity_; ++k) {
      const S& s = slots()[k];
      if (s.empty()) continue;
      size_t i = id_key_hash(s.id_key()) & mask;
      while (!bigger[i].empty()) i = (i + 1) & mask;
      bigger[i] = s;
    }
    if (t.slots_ != nullptr) os::release_pages(t.slots_, t.capacity_ * sizeof(S));
    t.slots_ = bigger;
    t.capacity_ = more;
  }

  void add(const S& key, uint64_t count, uint64_t hash) {
    const size_t mask = t.capacity_ - 1;
    S* const base = slots();
    for (size_t i = hash & mask;; i = (i + 1) & mask) {
      S& s = base[i];
      if (s.same(key)) {
        if (s.add(count)) t.full_count_ = true;
        return;
      }
      if (s.empty()) {
        s = key;
        if (s.add(count)) t.full_count_ = true;
        ++t.size_;
        return;
      }
    }
  }

  void add_batch(const IdTable::Item* items, size_t n) {
    while (t.capacity_ == 0 || full(t.size_ + n, t.capacity_))
      grow(t.capacity_ == 0 ? kFirstSlots : t.capacity_ * 2);
    // Each key's slot is fetched kAhead keys before it is counted, so the
    // waits on memory overlap.
    constexpr size_t kAhead = 16;
    uint64_t hashes[kAhead];
    const size_t mask = t.capacity_ - 1;
    S* const base = slots();
    const size_t first = std::min(kAhead, n);
    for (size_t k = 0; k < first; ++k) {
      hashes[k] = id_key_hash(items[k].key);
      __builtin_prefetch(&base[hashes[k] & mask], 1);
    }
    for (size_t i = 0; i < n; ++i) {
      const uint64_t h = hashes[i % kAhead];
      if (i + kAhead < n) {
        const uint64_t ahead = id_key_hash(items[i + kAhead].key);
        hashes[i % kAhead] = ahead;
        __builtin_prefetch(&base[ahead & mask], 1);
      }
      add(S::of(items[i].key), items[i].count, h);
    }
  }

  void sort_by_bytes(const IdRanks& ranks) {
    S* const base = slots();
    size_t n = 0;
    for (size_t k = 0; k < t.capacity_; ++k)
      if (!base[k].empty()) base[n++] = base[k];
    // Numbers become ranks + 1 (0 ends a key), which sort as the words do.
    for (size_t k = 0; k < n; ++k) {
      const IdKey key = base[k].id_key();
      uint32_t r[5];
      size_t len = 0;
      while (len < 5 && piece(key, len) != 0) {
        r[len] = ranks.rank[piece(key, len)] + 1;
        ++len;
      }
      const S ranked = S::of(zb::id_key(r, len));
      base[k].key = ranked.key;
    }
    std::sort(base, base + n, [](const S& a, const S& b) { return a.before(b); });
    t.size_ = n;
  }
};

size_t IdTable::slot_size() const { return narrow_ ? sizeof(NarrowSlot) : sizeof(WideSlot); }

void IdTable::add_batch(const Item* items, size_t n) {
  if (narrow_) IdSlots<NarrowSlot>{*this}.add_batch(items, n);
  else IdSlots<WideSlot>{*this}.add_batch(items, n);
}

bool IdTable::would_pass(size_t limit, size_t n) const {
  size_t next = memory();
  // A growing table lives on beside its larger copy until that is made.
  size_t cap = capacity_;
  while (cap == 0 || full(size_ + n + 8, cap)) {
    const size_t more = cap == 0 ? kFirstSlots : cap * 2;
    next = std::max(next, (cap + more) * slot_size());
    cap = more;
  }
  return next > limit;
}

void IdTable::sort_by_bytes(const IdRanks& ranks) {
  if (narrow_) IdSlots<NarrowSlot>{*this}.sort_by_bytes(ranks);
  else IdSlots<WideSlot>{*this}.sort_by_bytes(ranks);
}

IdTable::Tally IdTable::tally(size_t i) const {
  if (narrow_) {
    const NarrowSlot& s = static_cast<const NarrowSlot*>(slots_)[i];
    return {s.count, s.tweets};
  }
  const WideSlot& s = static_cast<const WideSlot*>(slots_)[i];
  return {s.count, s.tweets};
}

namespace {

// The key of slot i of a sorted table.
IdKey key_at(const void* slots, bool narrow, size_t i) {
  return narrow ? static_cast<const NarrowSlot*>(slots)[i].id_key()
                : static_cast<const WideSlot*>(slots)[i].key;
}

}  // namespace

void IdTable::key_bytes(size_t i, const IdRanks& ranks, char sep, std::string& out) const {
  const IdKey key = key_at(slots_, narrow_, i);
  out.clear();
  for (size_t p = 0; p < 5 && piece(key, p) != 0; ++p) {
    if (p > 0) out.push_back(sep);
    out.append(ranks.words[piece(key, p) - 1]);
  }
}

uint64_t IdTable::run_bytes(const IdRanks& ranks) const {
  uint64_t total = 0;
  WordTally t;
  for (size_t i = 0; i < size_; ++i) {
    // The length key_bytes() gives.
    const IdKey key = key_at(slots_, narrow_, i);
    size_t len = 0;
    for (size_t p = 0; p < 5 && piece(key, p) != 0; ++p)
      len += (p > 0) + ranks.words[piece(key, p) - 1].size();
    t.word_len = static_cast<uint16_t>(len);
    const Tally c = tally(i);
    t.count = c.count;
    t.tweets = c.tweets;
    total += run_record_size(t);
  }
  return total;
}

void IdTable::restart() {
  const size_t half = std::max(capacity_ / 2, kFirstSlots);
  clear();
  if (narrow_) IdSlots<NarrowSlot>{*this}.grow(half);
  else IdSlots<WideSlot>{*this}.grow(half);
}

void IdTable::clear() {
  if (slots_ != nullptr) os::release_pages(slots_, capacity_ * slot_size());
  slots_ = nullptr;
  capacity_ = size_ = 0;
  full_count_ = false;
}

}  // namespace zb
