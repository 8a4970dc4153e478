// Counts of text keys made by several counting threads, spilled to sorted
// runs past a memory limit and read back as one stream in key order.
//
// A KeyChannel is one kind of count (the words of the groups of one key,
// the pairs of a network, the n-grams of one length): it owns the spill
// file its parts write their runs to, and its parts, KeyTables that each
// hold the keys of one range of their hash, so that no key is held twice.
// A counting thread gathers the keys of its posts in a KeyBuffer per
// channel, a batch per part, and hands a part its batch under the part's
// lock once the batch is large enough and the part free, or, when it is
// not, once the batch has grown a few times as large (always at the end of a
// post, so that a post's keys reach a part together).  A key of bytes
// added counts one occurrence, and the post it was added for once (the
// tally's tweets): every post has a number of its own; it is any bytes
// up to 65535 of them.  A key of word numbers (id_table.h) is added once
// per post with its occurrences there; a part keeps those in an IdTable
// and writes them as the bytes they stand for, in byte order, so the
// runs and the merges see keys of bytes only.  The parts of all channels
// share one KeyMemory: a part that would take the total past it is
// written to the spill file as sorted runs and emptied.
//
// merge_parts() hands out each part's keys in byte order, every part on a
// thread of its own, with the counts of the part's table and runs added
// up: from the table itself (sorted in place) when the channel never
// spilled, else from the part's runs once every part has been spilled
// too.  No key is in two parts, so the parts' streams together hold every
// key once.  ranked() hands the keys out in rank order (falling count,
// equal counts in key order): each part is ranked on its own thread
// within its share of the memory (spilling to a file of its own past
// it), and the parts merged by rank.  Either way the parts are empty
// after it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/analyses/count_ranks.h"
#include "app/analyses/id_table.h"
#include "app/analyses/word_ids.h"
#include "app/lean/rank_merge.h"
#include "app/lean/ranked_words.h"
#include "app/lean/spill_runs.h"
#include "app/lean/word_table.h"
#include "runtime/status.h"

namespace zb {

// How the merges that read runs back share the memory.
struct MergeLimits {
  size_t buffer = 64 << 10;     // per run being read back
  size_t fan_in = 16;           // runs merged at once
  size_t rank_limit = 8 << 20;  // what a ranking keeps in memory before it spills
  size_t memory = 0;            // what a merge in memory may take, tables included; 0: no limit
};

// The memory the parts of every channel share.
struct KeyMemory {
  std::atomic<size_t> in_use{0};
  size_t budget = 0;
};

class KeyChannel;

// The part a key belongs to, by the high half of its hash: a table finds
// its slots by the low bits.
inline size_t key_part(uint64_t hash, size_t parts) {
  return static_cast<size_t>(((hash >> 32) * parts) >> 32);
}

// Keys gathered for one part: bytes holds them one after the other, each
// item says where its key lies, the key's hash (a KeyHash) and the post
// it was added for; ids holds the keys of word numbers, each once per post
// with its occurrences there.
struct KeyBatch {
  struct Item {
    uint64_t hash;
    uint64_t post;
    uint32_t at;
    uint32_t len;
  };
  std::string bytes;
  std::vector<Item> items;
  std::vector<IdTable::Item> ids;
  bool empty() const { return items.empty() && ids.empty(); }
  size_t memory() const {
    return bytes.size() + items.size() * sizeof(Item) + ids.size() * sizeof(IdTable::Item);
  }
};

// One part of a channel.
class KeyTable {
 public:
  // block: the size of the blocks the table keeps its keys' bytes in.
  // narrow: the channel's keys of numbers have at most two of them.
  KeyTable(KeyChannel& channel, size_t block, bool narrow)
      : channel_(channel), table_(block), ids_(narrow) {}
  // Adds the keys of a batch, in its order.  Spills the part first when
  // it could take memory past its budget.
  void add_batch(const KeyBatch& batch, KeyMemory& memory);
  // The same, unless another thread holds the part: then false, and
  // nothing is added.
  bool try_add_batch(const KeyBatch& batch, KeyMemory& memory);
  size_t memory() const { return table_.memory() + ids_.memory(); }
  // Writes the part to the channel's spill file as runs (one of its keys
  // of bytes, one of its keys of numbers) and empties it, its table of
  // numbers started again at half its size.
  void spill();

 private:
  friend class KeyChannel;
  void add_locked(const KeyBatch& batch, KeyMemory& memory);
  void write_runs();  // the runs of spill(), the part left as it is
  void release();     // empties the part and gives its memory back
  void account();  // brings the shared in_use up to date with the part's memory
  KeyChannel& channel_;
  std::mutex mu_;
  size_t counted_ = 0;  // of the part's memory, in the shared in_use
  KeyMemory* memory_ = nullptr;
  WordTable table_;  // the keys of bytes
  IdTable ids_;      // the keys of numbers
  std::vector<SpillRun> runs_;  // this part's, in the channel's spill file
};

class KeyChannel {
 public:
  // Opens the spill file in dir and makes the parts, each keeping its
  // keys' bytes in blocks of block bytes.  words: the numbers the keys of
  // numbers are made of; sep: the byte between the words of a key;
  // pieces: the most words a key has.
  Status open(const std::string& dir, size_t parts, size_t block, WordIds* words, char sep,
              size_t pieces);
  SpillFile& spill() { return spill_; }
  // What the parts' runs merged down in files of their own took.
  uint64_t reduced_bytes() const { return reduced_bytes_; }
  uint64_t reduced_runs() const { return reduced_runs_; }
  size_t parts() const { return parts_.size(); }
  // The memory the parts' tables hold now.
  size_t held() const;
  KeyTable& part(size_t i) { return *parts_[i]; }

  // Once no thread adds any more: every key of each part with the counts
  // of its runs added up, in byte order, each part on a thread of its
  // own.  out(part, tally) is called on the part's thread, the tally valid
  // for the call; a tally whose text is null ends the part.  No key is
  // in two parts.  A failure: a worker thread's, or the spill file's.
  using PartOut = std::function<void(size_t, const WordTally&)>;
  Status merge_parts(const MergeLimits& limits, const PartOut& out,
                     const std::function<void()>& poll = {});
  // Every key in rank order (falling count, equal counts in key order).
  // rank_files: one per part, where that part's ranking spills (holding
  // no runs of their own).
  Status ranked(const MergeLimits& limits, std::vector<SpillFile>& rank_files,
                const std::function<void(const WordTally&)>& out,
                const std::function<void()>& poll = {});
  // The same with a piece of text made of each key on the merging threads
  // (rank_merge.h).  counts, when given, holds the count of every key
  // (finished) before the first piece is made, so that prepare may tell
  // a key's rank.
  Status ranked(const MergeLimits& limits, std::vector<SpillFile>& rank_files,
                const PreparePiece& prepare, const PieceOut& out,
                const std::function<void()>& poll = {}, CountRanks* counts = nullptr);

 private:
  friend class KeyTable;
  Status spill_all();
  Status reduce_parts(const MergeLimits& limits, const std::function<void()>& poll);
  // The i-th tally of a sorted id table, its key's bytes in key.
  const WordTally& id_tally(const IdTable& t, size_t i, const IdRanks& ranks, std::string& key,
                            WordTally& out) const;
  SpillFile spill_;
  std::vector<std::unique_ptr<SpillFile>> reduced_;  // a part's runs merged down, while merging
  std::string dir_;
  uint64_t reduced_bytes_ = 0, reduced_runs_ = 0;
  WordIds* words_ = nullptr;
  char sep_ = '\0';
  std::vector<std::unique_ptr<KeyTable>> parts_;
};

// A counting thread's keys for one channel, in a batch per part.
class KeyBuffer {
 public:
  // flush_bytes: a part's batch is handed over at the end of a post once
  // it holds this many bytes; while another thread holds the part it
  // waits for a later post's end, until it holds kWaitFlushes times as
  // many (a batch of kWaitFlushes * flush_bytes is what one may take).
  static constexpr size_t kWaitFlushes = 4;
  KeyBuffer(KeyChannel& channel, KeyMemory& memory, size_t flush_bytes);
  void add(std::string_view key, uint64_t post);
  // Adds the key of the n pieces one after the other, whose KeyHash is
  // hash.
  void add(const std::string_view* pieces, size_t n, uint64_t hash, uint64_t post);
  // Adds a key of numbers with its occurrences in the post; a key is
  // added once per post.
  void add_ids(IdKey key, uint64_t count) {
    batches_[key_part(id_key_hash(key), batches_.size())].ids.push_back({key, count});
    held_ += sizeof(IdTable::Item);
  }
  void end_post();
  // Hands over every batch.
  void flush();
  size_t memory() const { return held_; }

 private:
  void hand_over(size_t part);
  void try_hand_over(size_t part);
  void taken(KeyBatch& b);  // a batch handed over, emptied
  KeyChannel& channel_;
  KeyMemory& memory_;
  size_t flush_bytes_;
  std::vector<KeyBatch> batches_;
  size_t held_ = 0;
};

// Ranks tallies that come in key order (falling count, equal counts in key
// order) within limits.rank_limit, spilling to file, and hands them out;
// the file's runs are taken by the ranking, so it must hold no others.
class KeyRanking {
 public:
  KeyRanking(SpillFile& file, const MergeLimits& limits) : file_(file), limits_(limits) {
    ranked_.emplace(file_, limits_.rank_limit, true);
  }
  void add(const WordTally& t) { ranked_->add(t); }
  // Hands out the first max tallies (0: all) in rank order; the ranking
  // is empty again after it.
  void finish(size_t max, const std::function<void(const WordTally&)>& out,
              const std::function<void()>& poll = {});

 private:
  SpillFile& file_;
  MergeLimits limits_;
  std::optional<RankedWords> ranked_;
};

}  // namespace zb
