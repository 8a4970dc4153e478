// Counts of keys made of word numbers (word_ids.h): a key is up to five
// numbers, kept in 128 bits, the first number in the highest bits.
//
// An IdTable is an open-addressing hash table whose slots hold the key and
// its tally (occurrences and posts) themselves: adding a key reads one
// slot.  A key is added with the number of its occurrences in one post, so
// each add is one post more.  Its memory comes from the system in pages and
// goes back when it is cleared.  sort_by_bytes() puts the tallies in the
// byte order of the keys they stand for (numbers replaced by the ranks of
// their words, then sorted as numbers); key_bytes() then writes a key's
// bytes, its words with the separator between them.  Adding is over until
// clear().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "app/analyses/word_ids.h"

namespace zb {

struct IdKey {
  uint64_t hi = 0, lo = 0;
};

// The key of n numbers (1 to 5), none of them 0.
inline IdKey id_key(const uint32_t* ids, size_t n) {
  unsigned __int128 k = 0;
  for (size_t i = 0; i < n; ++i) k |= static_cast<unsigned __int128>(ids[i]) << (25 * (4 - i) + 3);
  return {static_cast<uint64_t>(k >> 64), static_cast<uint64_t>(k)};
}

inline uint64_t id_key_hash(IdKey k) {
  uint64_t x = k.hi * 0x9E3779B97F4A7C15ull ^ (k.lo + 0x632BE59BD9B4E019ull) * 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 29;
  return x;
}

class IdTable {
 public:
  struct Item {
    IdKey key;
    uint64_t count;  // occurrences in one post
  };
  struct Tally {
    uint64_t count, tweets;
  };
  // narrow: every key has at most two numbers, and a slot takes 16 bytes
  // (the key in 50 bits, the counts in 32 each: a table past 2^31 of a
  // key says so by full_count(), and is spilled); else 32.
  explicit IdTable(bool narrow) : narrow_(narrow) {}
  ~IdTable() { clear(); }
  IdTable(const IdTable&) = delete;
  IdTable& operator=(const IdTable&) = delete;

  void add_batch(const Item* items, size_t n);
  size_t size() const { return size_; }
  size_t memory() const { return capacity_ * slot_size(); }
  // Whether adding n more keys could take the table past limit bytes.
  bool would_pass(size_t limit, size_t n) const;
  // A narrow table with a count past 2^31: it must be spilled before
  // the next batch.
  bool full_count() const { return full_count_; }

  void sort_by_bytes(const IdRanks& ranks);
  // After sort_by_bytes(): the i-th tally, and its key's bytes into out.
  Tally tally(size_t i) const;
  void key_bytes(size_t i, const IdRanks& ranks, char sep, std::string& out) const;
  // After sort_by_bytes(): the bytes of the records the tallies take in a
  // run (run_record_size()), their keys written with one byte between
  // words.
  uint64_t run_bytes(const IdRanks& ranks) const;
  // Empties the table and gives its memory back.
  void clear();
  // Empties the table and starts it again at half its size: a part that
  // spilled fills up again at once, and a table grown anew from the
  // smallest would take and give back its pages a dozen times, each a
  // wait for every core.
  void restart();

 private:
  template <class S>
  friend struct IdSlots;
  size_t slot_size() const;
  bool narrow_;
  void* slots_ = nullptr;
  size_t capacity_ = 0, size_ = 0;
  bool full_count_ = false;
};

}  // namespace zb
