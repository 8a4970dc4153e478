// The distinct words of a run put in the order of the results (falling
// count, equal counts by word) within a memory limit.
//
// Words arrive in word order, each once.  While they fit under the limit
// they are kept in memory (their bytes copied when copy is set, else
// pointed to where they lie); past it, those held so far are ranked and
// written to the spill file as a run, and at the end the runs are merged.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/common/word_tally.h"
#include "app/lean/spill_runs.h"

namespace zb {

// A place in a run of a ranking: its tally (the bytes kept here) and
// where the tally's record begins, from the start of the run.
struct RunMark {
  uint64_t at = 0;
  WordTally tally;
  std::string text;
};

class RankedWords {
 public:
  RankedWords(SpillFile& spill, size_t limit, bool copy)
      : spill_(spill), limit_(limit), copy_(copy) {}
  RankedWords(const RankedWords&) = delete;
  RankedWords& operator=(const RankedWords&) = delete;

  void add(const WordTally& t);
  // Hands out every word in the order of the results, merging runs
  // fan_in at a time through buffers of the given size; poll as for
  // merge_tallies().
  void finish(size_t fan_in, size_t buffer, const std::function<void()>& poll,
              const std::function<void(const WordTally&)>& out);
  // Instead of finish(): the words as sources whose merge by rank_before
  // is the order of the results (appended to out), valid while the
  // ranking lives; the runs are first merged down to at most fan_in, and
  // with one_run to one (a merge of many sources costs more per word).
  void sources(size_t fan_in, size_t buffer, const std::function<void()>& poll,
               std::vector<TallySource*>* out, bool one_run = false);
  // After sources(): the words in rank order when they are all held in
  // memory; else null.
  const std::vector<WordTally>* in_memory() const { return spilled_ ? nullptr : &items_; }
  // After sources() with one_run, when the words were spilled: the runs
  // they lie in (up to kMarkedRuns of them as they were spilled, else the
  // one they were merged into), each with a mark at every kMarkEvery-th
  // of its tallies, from the first; empty when they lie otherwise.  A run
  // can then be cut anywhere with a short read from the mark before.
  static constexpr size_t kMarkEvery = 128;
  static constexpr size_t kMarkedRuns = 8;
  struct MarkedRun {
    SpillRun run;
    std::vector<RunMark> marks;
  };
  const std::vector<MarkedRun>& marked_runs() const { return marked_; }
  SpillFile& file() const { return spill_; }

 private:
  void rank();
  void spill();
  // Notes tally t, whose record begins at `at` in its run, as the n-th.
  void mark(size_t n, uint64_t at, const WordTally& t);
  const char* store(const WordTally& t);
  size_t memory() const;
  static constexpr size_t kBlock = 64 << 10;

  SpillFile& spill_;
  size_t limit_;
  bool copy_;
  std::vector<WordTally> items_;
  std::vector<std::unique_ptr<char[]>> blocks_;
  size_t used_ = 0;
  bool spilled_ = false;
  std::unique_ptr<VectorSource> held_;
  std::unique_ptr<RunSources> runs_;
  std::vector<MarkedRun> marked_;  // of the runs spilled, or the one merged
  std::vector<RunMark> marks_;     // of the run being written
};

}  // namespace zb
