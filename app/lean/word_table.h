// The in-memory count of one counting thread: distinct words with their
// tallies, in an open-addressing hash table whose word bytes live in a
// block arena.
//
// Lines are added in input order, so the first time a word is added is
// its first line among those this table saw; the link text is asked for
// only then.
// The table's memory is mapped from the system page by page and given
// back to it when freed, not kept by the allocator: a table that a
// counting thread empties leaves room for the merge on another thread.
// memory() is what the table holds now; would_pass(limit) tells that the
// next growth could take it past the limit, so the owner can empty it
// (spill) first.  After sort_by_word() the tallies can be read in word
// order; they point into the table and stay valid until clear().
// Each word has a number slot beside its tally, 0 until whoever counts
// beside the table (the analyses) keeps a number of its own there, so
// that it looks the word up once per table instead of once per line; the
// slots are valid until the table next grows, and lost when it is
// sorted or cleared.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "app/common/word_tally.h"
#include "app/lean/page_array.h"

namespace zb {

class WordTable {
 public:
  // block: the size of the arena's blocks for the word bytes.
  explicit WordTable(size_t block = 64 << 10);
  ~WordTable();
  WordTable(const WordTable&) = delete;
  WordTable& operator=(const WordTable&) = delete;

  // Counts one occurrence of word on line.  Lines never go back: a line
  // is given before any later line.  link() is called for a word new to
  // the table; it returns the link text the word keeps (empty for none),
  // as a view that stays valid for the call.
  template <class LinkFn>
  void add(std::string_view word, uint64_t line, LinkFn&& link);

  // The table's hash of a word.  A caller that counts words in batches
  // can work it out once, before it holds the table, and give it along.
  static uint64_t hash_of(std::string_view w);
  // One word of a batch: its bytes, hash_of() them, and its line.
  struct Hashed {
    std::string_view word;
    uint64_t hash = 0;
    uint64_t line = 0;
  };
  // Counts n words as add() would one after the other, with no link
  // text; at(i) gives the i-th as a Hashed.  The memory a word touches
  // (its slot, its entry, its bytes) is fetched a few words ahead, so the
  // waits on it overlap.
  template <class At>
  void add_batch(size_t n, At&& at);
  // add() with the word's hash_of() known.  A caller adding a few words
  // at once can first prefetch_slot() each of their hashes, then
  // prefetch_entry() each, then add them: the waits on memory overlap.
  // Returns the word's index in the table.
  template <class LinkFn>
  size_t add_hashed(std::string_view word, uint64_t h, uint64_t line, LinkFn&& link);
  // The number slot of the word at index i.
  uint32_t* number(size_t i) { return &numbers_[i]; }
  void prefetch_slot(uint64_t h) const;
  void prefetch_entry(uint64_t h) const;

  size_t size() const { return entries_.size(); }
  size_t memory() const;
  bool would_pass(size_t limit) const;
  // Puts the tallies in word order for a merge; adding is over until
  // clear().
  void sort_by_word();
  // The i-th tally (in word order after sort_by_word()) and its hash.
  const WordTally& tally(size_t i) const { return entries_[i].tally; }
  uint64_t hash(size_t i) const { return entries_[i].hash; }
  // Takes in a tally of another table (combine_tally() when the word is
  // here already); its bytes stay where they are.
  void absorb(const WordTally& t, uint64_t hash);
  // What one more word costs a table, bytes included only as pointers.
  static constexpr size_t kBytesPerWord = 56 + 5 * sizeof(uint32_t);
  void clear();

 private:
  struct Entry {
    WordTally tally;
    uint64_t hash = 0;
    uint64_t last_line = 0;
  };
  static_assert(sizeof(Entry) <= 56, "kBytesPerWord counts 56 bytes per entry");
  // The last stage of add_batch(), after the slot and the entry: the
  // entry's bytes, read from the cache once the stages before have
  // brought the slot and the entry there.
  void prefetch_bytes(uint64_t h) const;
  // The first entry from a hash's home slot on whose tag matches it; null
  // at an empty slot.
  const Entry* first_match(uint64_t h) const;
  // A slot's value: the entry's index + 1 in the bits below the slots'
  // mask, the hash's own bits above it as the tag.
  static uint32_t slot_of(uint64_t h, size_t index, size_t mask) {
    return (static_cast<uint32_t>(h) & ~static_cast<uint32_t>(mask)) |
           static_cast<uint32_t>(index + 1);
  }
  static bool same_bytes(const char* a, const char* b, size_t n);
  const char* store(std::string_view a, std::string_view b);
  void grow_slots();
  Entry* find(std::string_view word, uint64_t h, uint32_t** slot);

  // Memory mapped for the table alone, returned when freed.
  template <class T>
  struct Pages {
    using value_type = T;
    Pages() = default;
    template <class U>
    Pages(const Pages<U>&) {}
    T* allocate(size_t n) { return static_cast<T*>(map_pages(n * sizeof(T))); }
    void deallocate(T* p, size_t n) { unmap_pages(p, n * sizeof(T)); }
    bool operator==(const Pages&) const { return true; }
  };
  static void* map_pages(size_t bytes);
  static void unmap_pages(void* p, size_t bytes);
  void free_blocks();

  // Of a size a power of two, at least twice the entries: slot_of(), 0
  // for an empty slot.
  std::vector<uint32_t, Pages<uint32_t>> slots_;
  PageArray<Entry> entries_;  // grown in place, not copied
  PageArray<uint32_t> numbers_;  // one per entry
  std::vector<char*> blocks_;
  size_t block_;
  size_t block_used_ = 0;
};

// ---------------------------------------------------------------------------

inline uint64_t WordTable::hash_of(std::string_view w) {
  const char* p = w.data();
  size_t n = w.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ n;
  while (n >= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    h = (h ^ v) * 0xff51afd7ed558ccdull;
    h ^= h >> 32;
    p += 8;
    n -= 8;
  }
  uint64_t v = 0;
  std::memcpy(&v, p, n);
  h = (h ^ v) * 0xc4ceb9fe1a85ec53ull;
  h ^= h >> 29;
  return h;
}

// Short words (the most) compare in a few loads that may overlap.
inline bool WordTable::same_bytes(const char* a, const char* b, size_t n) {
  auto load8 = [](const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  };
  if (n > 32) return std::memcmp(a, b, n) == 0;
  if (n >= 8) {
    uint64_t d = (load8(a) ^ load8(b)) | (load8(a + n - 8) ^ load8(b + n - 8));
    if (n > 16) d |= (load8(a + 8) ^ load8(b + 8)) | (load8(a + n - 16) ^ load8(b + n - 16));
    return d == 0;
  }
  if (n >= 4) {
    uint32_t x, y, z, w;
    std::memcpy(&x, a, 4);
    std::memcpy(&y, b, 4);
    std::memcpy(&z, a + n - 4, 4);
    std::memcpy(&w, b + n - 4, 4);
    return ((x ^ y) | (z ^ w)) == 0;
  }
  return n == 0 || (a[0] == b[0] && a[n / 2] == b[n / 2] && a[n - 1] == b[n - 1]);
}

inline WordTable::Entry* WordTable::find(std::string_view word, uint64_t h, uint32_t** slot) {
  const size_t mask = slots_.size() - 1;
  const uint32_t low = static_cast<uint32_t>(mask);
  const uint32_t tag = static_cast<uint32_t>(h) & ~low;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t s = slots_[i];
    if (s == 0) {
      *slot = &slots_[i];
      return nullptr;
    }
    if ((s & ~low) != tag) continue;
    Entry& e = entries_[(s & low) - 1];
    if (e.hash == h && e.tally.word_len == word.size() &&
        same_bytes(e.tally.text, word.data(), word.size()))
      return &e;
  }
}

template <class LinkFn>
void WordTable::add(std::string_view word, uint64_t line, LinkFn&& link) {
  add_hashed(word, hash_of(word), line, link);
}

template <class LinkFn>
size_t WordTable::add_hashed(std::string_view word, uint64_t h, uint64_t line, LinkFn&& link) {
  uint32_t* slot = nullptr;
  if (Entry* e = find(word, h, &slot)) {
    ++e->tally.count;
    if (e->last_line != line) {
      ++e->tally.tweets;
      e->last_line = line;
    }
    return static_cast<size_t>(e - &entries_[0]);
  }
  Entry e;
  const std::string_view l = link();
  e.tally.text = store(word, l);
  e.tally.word_len = static_cast<uint16_t>(word.size());
  e.tally.link_len = static_cast<uint16_t>(l.size());
  e.tally.count = 1;
  e.tally.tweets = 1;
  e.tally.first = line;
  e.hash = h;
  e.last_line = line;
  *slot = slot_of(h, entries_.size(), slots_.size() - 1);
  entries_.push_back(e);
  numbers_.push_back(0);
  if (entries_.size() * 2 > slots_.size()) grow_slots();
  return entries_.size() - 1;
}

inline void WordTable::prefetch_slot(uint64_t h) const {
  __builtin_prefetch(&slots_[h & (slots_.size() - 1)]);
}

inline const WordTable::Entry* WordTable::first_match(uint64_t h) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t low = static_cast<uint32_t>(mask);
  const uint32_t tag = static_cast<uint32_t>(h) & ~low;
  for (size_t i = h & mask;; i = (i + 1) & mask) {
    const uint32_t s = slots_[i];
    if (s == 0) return nullptr;
    if ((s & ~low) == tag) return &entries_[(s & low) - 1];
  }
}

inline void WordTable::prefetch_entry(uint64_t h) const {
  if (const Entry* e = first_match(h)) {
    __builtin_prefetch(e);
    __builtin_prefetch(reinterpret_cast<const char*>(e) + sizeof(Entry) - 1);
  }
}

inline void WordTable::prefetch_bytes(uint64_t h) const {
  if (const Entry* e = first_match(h)) __builtin_prefetch(e->tally.text);
}

template <class At>
void WordTable::add_batch(size_t n, At&& at) {
  // How far ahead of the word being counted each stage runs.
  constexpr size_t kAhead = 8;
  const auto none = [] { return std::string_view(); };
  for (size_t i = 0; i < n + 3 * kAhead; ++i) {
    if (i < n) prefetch_slot(at(i).hash);
    if (i >= kAhead && i - kAhead < n) prefetch_entry(at(i - kAhead).hash);
    if (i >= 2 * kAhead && i - 2 * kAhead < n) prefetch_bytes(at(i - 2 * kAhead).hash);
    if (i >= 3 * kAhead) {
      const Hashed w = at(i - 3 * kAhead);
      add_hashed(w.word, w.hash, w.line, none);
    }
  }
}

inline void WordTable::absorb(const WordTally& t, uint64_t h) {
  uint32_t* slot = nullptr;
  if (Entry* e = find(t.word(), h, &slot)) {
    combine_tally(e->tally, t);
    return;
  }
  Entry e;
  e.tally = t;
  e.hash = h;
  *slot = slot_of(h, entries_.size(), slots_.size() - 1);
  entries_.push_back(e);
  numbers_.push_back(0);
  if (entries_.size() * 2 > slots_.size()) grow_slots();
}

}  // namespace zb
