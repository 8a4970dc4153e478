// The numbers of the analyses' words, shared and per thread.
#include "app/analyses/word_ids.h"

#include <algorithm>
#include <cstring>

#include "app/analyses/key_hash.h"

namespace zb {

namespace {

constexpr size_t kFirstSlots = 64;  // of a shard, and of a cache
constexpr size_t kBlock = 64 << 10;

// A key's separators (the NUL, the blank) sort below every byte of a word
// that has a number, so keys of numbers sort as the keys of bytes do.
bool numbered(std::string_view w) {
  if (w.size() > WordIds::kLongest) return false;
  for (const char c : w)
    if (static_cast<unsigned char>(c) < 0x20) return false;
  return true;
}

uint64_t slot_value(uint64_t hash, uint32_t value) {
  return (hash & 0xFFFFFFFF00000000ull) | value;
}

}  // namespace

WordIds::WordIds(size_t budget)
    : budget_(budget),
      shards_(new Shard[kShards]),
      chunks_(new std::atomic<Word*>[(kMostIds + kChunk) / kChunk]) {
  for (size_t i = 0; i < kShards; ++i) shards_[i].slots.assign(kFirstSlots, Slot{});
  for (size_t i = 0; i < (kMostIds + kChunk) / kChunk; ++i) chunks_[i].store(nullptr);
  memory_ = kShards * kFirstSlots * sizeof(Slot);
}

WordIds::~WordIds() {
  for (size_t i = 0; i < (kMostIds + kChunk) / kChunk; ++i) delete[] chunks_[i].load();
}

WordIds::Word& WordIds::word(uint32_t id) const {
  return chunks_[id / kChunk].load(std::memory_order_acquire)[id % kChunk];
}

std::string_view WordIds::bytes(uint32_t id) const {
  const Word& w = word(id);
  return {w.text, w.len};
}

const char* WordIds::store(Shard& s, std::string_view w) {
  if (s.blocks.empty() || s.block_used + w.size() > s.block_size) {
    // Blocks grow with the shard's words, from 1 kB to kBlock.
    s.block_size = std::max(w.size(), std::clamp<size_t>(s.block_size * 2, 1 << 10, kBlock));
    s.blocks.emplace_back(new char[s.block_size]);
    s.block_used = 0;
    memory_ += s.block_size;
  }
  char* d = s.blocks.back().get() + s.block_used;
  std::memcpy(d, w.data(), w.size());
  s.block_used += w.size();
  return d;
}

void WordIds::grow(Shard& s) {
  std::vector<Slot> bigger(s.slots.size() * 2);
  const size_t mask = bigger.size() - 1;
  for (const Slot& v : s.slots) {
    if (v.tag_id == 0) continue;
    // The low half of the hash was kept; its low bits place the slot.
    size_t i = (v.tag_id >> 32) & mask;
    while (bigger[i].tag_id != 0) i = (i + 1) & mask;
    bigger[i] = v;
  }
  memory_ += (bigger.size() - s.slots.size()) * sizeof(Slot);
  s.slots.swap(bigger);
}

uint32_t WordIds::id(std::string_view w, uint64_t hash) {
  // The slots are placed by the low half of the hash, moved up: the slot
  // value keeps it there.
  const uint64_t h = hash << 32;
  Shard& s = shards_[(hash >> 58) % kShards];
  std::lock_guard<std::mutex> lock(s.mu);
  const size_t mask = s.slots.size() - 1;
  size_t i = (h >> 32) & mask;
  for (;; i = (i + 1) & mask) {
    const Slot& v = s.slots[i];
    if (v.tag_id == 0) break;
    if ((v.tag_id & 0xFFFFFFFF00000000ull) == h && v.len == w.size() &&
        std::memcmp(v.text, w.data(), w.size()) == 0)
      return static_cast<uint32_t>(v.tag_id);
  }
  // A word takes its bytes, its entry and room in two ranks.
  if (!numbered(w) ||
      memory() + w.size() + sizeof(Word) + 2 * IdRanks::kBytesPerWord + sizeof(uint32_t) > budget_)
    return 0;
  // Numbers are handed out one at a time, each readable before the next:
  // ranks() reads every number up to the last.
  std::lock_guard<std::mutex> numbering(numbering_mu_);
  const uint32_t id = last_.load(std::memory_order_relaxed) + 1;
  if (id > kMostIds) return 0;
  std::atomic<Word*>& chunk = chunks_[id / kChunk];
  if (chunk.load(std::memory_order_relaxed) == nullptr) {
    chunk.store(new Word[kChunk], std::memory_order_release);
    memory_ += kChunk * sizeof(Word);
  }
  Word& entry = word(id);
  entry.len = static_cast<uint32_t>(w.size());
  entry.text = store(s, w);
  memory_ += 2 * IdRanks::kBytesPerWord + sizeof(uint32_t);  // the ranks' room, sorted_
  last_.store(id, std::memory_order_release);
  s.slots[i] = Slot{slot_value(h, id), entry.text, w.size()};
  if (++s.used * 2 > s.slots.size()) grow(s);
  return id;
}

uint32_t WordIds::id(std::string_view w) {
  KeyHash h;
  h.add(w);
  return id(w, h.hash());
}

std::shared_ptr<const IdRanks> WordIds::ranks() {
  std::lock_guard<std::mutex> lock(ranks_mu_);
  const uint32_t last = last_.load(std::memory_order_acquire);
  const size_t had = sorted_.size();
  if (had == last && ranks_) return ranks_;
  // The numbers given since the last ranks, sorted, merged into those.
  std::vector<uint32_t> fresh;
  for (uint32_t id = static_cast<uint32_t>(had) + 1; id <= last; ++id) fresh.push_back(id);
  const auto before = [this](uint32_t a, uint32_t b) { return bytes(a) < bytes(b); };
  std::sort(fresh.begin(), fresh.end(), before);
  std::vector<uint32_t> sorted(last);
  std::merge(sorted_.begin(), sorted_.end(), fresh.begin(), fresh.end(), sorted.begin(), before);
  sorted_.swap(sorted);
  auto r = std::make_shared<IdRanks>();
  r->rank.assign(static_cast<size_t>(last) + 1, 0);
  r->words.resize(last);
  for (uint32_t k = 0; k < last; ++k) {
    r->rank[sorted_[k]] = k;
    r->words[k] = bytes(sorted_[k]);
  }
  ranks_ = std::move(r);
  return ranks_;
}

// ---------------------------------------------------------------------------

WordIdCache::WordIdCache(WordIds& ids, size_t limit)
    : ids_(ids), limit_(limit), slots_(kFirstSlots, 0) {}

void WordIdCache::forget() {
  std::vector<uint64_t>(kFirstSlots, 0).swap(slots_);
  used_ = 0;
  refused_.clear();
}

bool WordIdCache::same(uint32_t v, std::string_view w) const {
  if ((v & kRefused) == 0) return ids_.bytes(v) == w;
  const char* at = refused_.data() + (v & ~kRefused);
  uint16_t len;
  std::memcpy(&len, at, sizeof len);
  return std::string_view(at + sizeof len, len) == w;
}

uint32_t WordIdCache::id(std::string_view w) {
  KeyHash kh;
  kh.add(w);
  const uint64_t hash = kh.hash();
  const uint64_t h = hash << 32;
  size_t mask = slots_.size() - 1;
  size_t i = (h >> 32) & mask;
  for (;; i = (i + 1) & mask) {
    const uint64_t v = slots_[i];
    if (v == 0) break;
    if ((v & 0xFFFFFFFF00000000ull) != h || !same(static_cast<uint32_t>(v), w)) continue;
    return (v & kRefused) != 0 ? 0 : static_cast<uint32_t>(v);
  }
  const uint32_t id = ids_.id(w, hash);
  // A word without a number is kept here too (up to a length), so that
  // it is not asked for again.
  if (id == 0 && w.size() > WordIds::kLongest) return 0;
  const size_t more = id == 0 ? w.size() + 2 : 0;
  if (memory() + more + 2 * sizeof(uint64_t) > limit_ || refused_.size() + more >= kRefused) {
    forget();
    mask = slots_.size() - 1;
    i = (h >> 32) & mask;
  }
  uint32_t v = id;
  if (id == 0) {
    v = kRefused | static_cast<uint32_t>(refused_.size());
    const uint16_t len = static_cast<uint16_t>(w.size());
    const char* l = reinterpret_cast<const char*>(&len);
    refused_.insert(refused_.end(), l, l + sizeof len);
    refused_.insert(refused_.end(), w.begin(), w.end());
  }
  slots_[i] = slot_value(h, v);
  if (++used_ * 2 > slots_.size()) {
    std::vector<uint64_t> bigger(slots_.size() * 2, 0);
    const size_t m = bigger.size() - 1;
    for (const uint64_t s : slots_) {
      if (s == 0) continue;
      size_t k = (s >> 32) & m;
      while (bigger[k] != 0) k = (k + 1) & m;
      bigger[k] = s;
    }
    slots_.swap(bigger);
  }
  return id;
}

}  // namespace zb
