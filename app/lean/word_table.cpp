// The count table of one counting thread.
#include "app/lean/word_table.h"

#include <algorithm>
#include <new>

#include "runtime/env.h"

namespace zb {

namespace {

// A power of two, so that size - 1 works as the mask for hashes; doubling in grow_slots() keeps it
// one.
constexpr size_t kFirstSlots = 1024;

}  // namespace

WordTable::WordTable(size_t block) : slots_(kFirstSlots, 0), block_(block) {}

WordTable::~WordTable() { free_blocks(); }

void* WordTable::map_pages(size_t bytes) {
  void* p = os::reserve_pages(bytes);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void WordTable::unmap_pages(void* p, size_t bytes) { os::release_pages(p, bytes); }

void WordTable::free_blocks() {
  for (char* b : blocks_) unmap_pages(b, block_);
  blocks_.clear();
}

// Puts b right behind a, so one pointer and the two lengths find both. When the pair does not fit
// in what is left of the last block, a new block is begun; filled blocks never move, so pointers
// handed out earlier stay good.
const char* WordTable::store(std::string_view a, std::string_view b) {
  const size_t n = a.size() + b.size();
  if (blocks_.empty() || block_used_ + n > block_) {
    blocks_.push_back(static_cast<char*>(map_pages(block_)));
    block_used_ = 0;
  }
  char* d = blocks_.back() + block_used_;
  std::memcpy(d, a.data(), a.size());
  if (!b.empty()) std::memcpy(d + a.size(), b.data(), b.size());
  block_used_ += n;
  return d;
}

// Entries keep their indexes and stored hashes, and no words are compared, since all are distinct.
// Each slot value is rebuilt because the wider mask moves the border between index and tag: from
// 1024 to 2048 slots the index part goes from 10 to 11 bits.
void WordTable::grow_slots() {
  decltype(slots_) bigger(slots_.size() * 2, 0);
  const size_t mask = bigger.size() - 1;
  for (size_t k = 0; k < entries_.size(); ++k) {
    size_t i = entries_[k].hash & mask;
    while (bigger[i] != 0) i = (i + 1) & mask;
    bigger[i] = slot_of(entries_[k].hash, k, mask);
  }
  slots_.swap(bigger);
}

size_t WordTable::memory() const {
  return entries_.capacity() * (sizeof(Entry) + sizeof(uint32_t)) + slots_.size() * sizeof(uint32_t) +
         blocks_.size() * block_;
}

bool WordTable::would_pass(size_t limit) const {
  // A growing array lives on beside its larger copy until that is made.
  size_t next = memory() + block_;
  if (entries_.size() == entries_.capacity())
    next += 2 * std::max<size_t>(entries_.capacity(), 1) * (sizeof(Entry) + sizeof(uint32_t));
  // The test add_hashed() makes after its insert, made one word early: with 512 entries in 1024
  // slots, 513 * 2 passes 1024, so 2048 slots of 4 bytes are added.
  if ((entries_.size() + 1) * 2 > slots_.size()) next += slots_.size() * 2 * sizeof(uint32_t);
  return next > limit;
}

void WordTable::sort_by_word() {
  // Sorting changes the indexes the slots hold, so they go first.
  decltype(slots_)().swap(slots_);
  numbers_.clear();
  std::sort(entries_.begin(), entries_.end(),
            [](const Entry& a, const Entry& b) { return word_before(a.tally, b.tally); });
}

void WordTable::clear() {
  entries_.clear();
  numbers_.clear();
  decltype(slots_)(kFirstSlots, 0).swap(slots_);
  free_blocks();
  block_used_ = 0;
}

}  // namespace zb
