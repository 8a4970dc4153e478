// Numbers for the words the analyses' keys are made of (the words of the
// posts, the names of groups), so that a key is a few numbers instead of
// its bytes: it is found in one probe of a count table, with no bytes to
// compare and none to store.
//
// WordIds is shared by every counting thread.  id() gives a word its
// number the first time it is asked for and the same number ever after;
// numbers start at 1, and 0 means the word has none: it holds a byte below
// the blank (a separator of the keys could then be part of it), it is
// longer than kLongest, or the numbers have used up their budget.  A
// word's bytes are kept as long as the WordIds lives and can be read from
// any thread once its number is known there.  ranks() gives the byte order
// of every word numbered so far, so that keys of numbers can be put in
// the byte order of the keys they stand for.
//
// A WordIdCache is one thread's memory of the numbers it has asked for:
// most words come again and again, and a thread finds them in its own
// table, without a lock.  It forgets everything once it is full.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

namespace zb {

// The byte order of the words numbered 1 to words.size(): words[r] is the
// word of rank r, rank[id] the rank of word id.
struct IdRanks {
  std::vector<std::string_view> words;
  std::vector<uint32_t> rank;  // rank[0] unused
  // What one takes for each word.
  static constexpr size_t kBytesPerWord = sizeof(std::string_view) + sizeof(uint32_t);
};

class WordIds {
 public:
  static constexpr uint32_t kMostIds = (1u << 25) - 1;  // a number fits in 25 bits
  static constexpr size_t kLongest = 4096;
  // budget: the bytes the numbers may take, words included, and room for
  // two ranks at once (the last one made and the one being made).
  explicit WordIds(size_t budget);
  ~WordIds();
  WordIds(const WordIds&) = delete;
  WordIds& operator=(const WordIds&) = delete;

  // The number of w, whose hash (a KeyHash of its bytes) is hash; 0 for
  // none.  Safe from several threads at once.
  uint32_t id(std::string_view w, uint64_t hash);
  uint32_t id(std::string_view w);  // hashed here
  // The bytes of a word numbered id(), on any thread that knows the number.
  std::string_view bytes(uint32_t id) const;
  size_t memory() const { return memory_.load(std::memory_order_relaxed); }
  // The byte order of every word numbered before the call.
  std::shared_ptr<const IdRanks> ranks();

 private:
  static constexpr size_t kShards = 64;
  static constexpr size_t kChunk = 1 << 12;  // words per chunk of the number table
  struct Word {
    const char* text = nullptr;
    uint32_t len = 0;
  };
  // A word of a shard, where its slot finds it: the hash's low half <<
  // 32 | the number (0: an empty slot), and the word's bytes.
  struct Slot {
    uint64_t tag_id = 0;
    const char* text = nullptr;
    size_t len = 0;
  };
  struct Shard {
    std::mutex mu;
    std::vector<Slot> slots;
    size_t used = 0;
    std::vector<std::unique_ptr<char[]>> blocks;
    size_t block_used = 0, block_size = 0;
  };
  Word& word(uint32_t id) const;
  const char* store(Shard& s, std::string_view w);
  void grow(Shard& s);

  size_t budget_;
  std::atomic<size_t> memory_{0};
  std::mutex numbering_mu_;
  std::atomic<uint32_t> last_{0};  // the last number handed out
  std::unique_ptr<Shard[]> shards_;
  std::unique_ptr<std::atomic<Word*>[]> chunks_;
  std::mutex ranks_mu_;
  std::shared_ptr<const IdRanks> ranks_;
  std::vector<uint32_t> sorted_;  // the numbers of ranks_ in its order
};

class WordIdCache {
 public:
  // limit: the bytes the cache may take before it forgets.
  WordIdCache(WordIds& ids, size_t limit);
  uint32_t id(std::string_view w);
  size_t memory() const { return slots_.size() * sizeof(uint64_t) + refused_.capacity(); }

 private:
  // A slot: the hash's low half << 32, then the word's number, or for a
  // word without one kRefused | the offset of its bytes in refused_
  // (each there after its length, 2 bytes).  0: empty.
  static constexpr uint32_t kRefused = 1u << 31;
  bool same(uint32_t v, std::string_view w) const;
  void forget();
  WordIds& ids_;
  size_t limit_;
  std::vector<uint64_t> slots_;
  size_t used_ = 0;
  std::vector<char> refused_;
};

}  // namespace zb
