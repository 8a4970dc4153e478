// Counts of text keys made by several counting threads, spilled to sorted
// runs past a memory limit and read back as one stream in key order.
//
// A KeyChannel is one kind of count (the words of the groups of one key,
// the pairs of a network, the n-grams of one length): it owns the spill
// file its tables write their runs to.  Each counting thread has its own
// KeyTable per channel; a key added counts one occurrence, and the post
// it was added for once (the tally's tweets), so posts are numbered in
// the order a thread sees them (a post's number is never given again
// after a later post's).  The key is any bytes up to 65535 of them.
//
// merge() hands out every key once, in byte order, with the counts of all
// tables and runs added up: from the tables themselves (sorted in place,
// one thread per table) when none of them spilled, else from the runs
// once every table has been spilled too.  Both give the same stream.
// ranked() hands them out in rank order instead (falling count, equal
// counts in key order): when none spilled the tables are merged by hash,
// a part per thread, each part ranked on its thread and the parts merged
// by rank; else through merge() and a KeyRanking.  Either way the tables
// are empty after it.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/lean/ranked_words.h"
#include "app/lean/spill_runs.h"
#include "app/lean/word_table.h"

namespace zb {

// How the merges that read runs back share the memory.
struct MergeLimits {
  size_t buffer = 64 << 10;  // per run being read back
  size_t fan_in = 16;        // runs merged at once
  size_t rank_limit = 8 << 20;  // what a ranking keeps in memory before it spills
  size_t memory = 0;  // what a merge in memory may take, tables included; 0: no limit
};

class KeyTable;

class KeyChannel {
 public:
  // Opens the spill file in dir; false with a message when it cannot.
  bool open(const std::string& dir, std::string* error) { return spill_.open(dir, error); }
  SpillFile& spill() { return spill_; }

  // Every key of the tables (each from a thread that is done counting)
  // and of the runs, in byte order.  out's tally is valid for the call.
  void merge(const std::vector<KeyTable*>& tables, const MergeLimits& limits,
             const std::function<void(const WordTally&)>& out,
             const std::function<void()>& poll = {});
  // rank_file: where a ranking past the limits spills (it must hold no
  // runs of its own).  False when a worker thread failed (raised).
  bool ranked(const std::vector<KeyTable*>& tables, const MergeLimits& limits,
              SpillFile& rank_file, const std::function<void(const WordTally&)>& out,
              const std::function<void()>& poll = {});

 private:
  SpillFile spill_;
};

class KeyTable {
 public:
  explicit KeyTable(KeyChannel& channel) : channel_(channel) {}
  void add(std::string_view key, uint64_t post) {
    table_.add(key, post, [] { return std::string_view(); });
  }
  size_t memory() const { return table_.memory(); }
  bool would_pass(size_t limit) const { return table_.would_pass(limit); }
  // Writes the table to the channel's spill file as a run and empties it.
  void spill();

 private:
  friend class KeyChannel;
  KeyChannel& channel_;
  WordTable table_;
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
