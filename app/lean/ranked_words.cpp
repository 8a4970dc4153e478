// Ranking the distinct words within a memory limit.
#include "app/lean/ranked_words.h"

#include <algorithm>
#include <cstring>

namespace zb {

// Collects tallies arriving in word order and gives them back by falling count, spilling to a file
// whenever the next tally would pass the limit. add() estimates the memory after the coming tally
// and spills first if needed, so even a tiny limit still keeps one tally. Once spilled_ is set,
// finish() and sources() write the remaining tallies as a last run and merge runs instead of
// reading items_. File errors do not come back from these calls; they stay in the SpillFile's
// status().
void RankedWords::add(const WordTally& t) {
  size_t next = memory() + (copy_ ? kBlock : 0);
  // A growing array lives on beside its larger copy until that is made.
  if (items_.size() == items_.capacity())
    next += 2 * std::max<size_t>(items_.capacity(), 64) * sizeof(WordTally);
  if (next > limit_) spill();
  WordTally k = t;
  if (copy_) k.text = store(t);
  items_.push_back(k);
}

void RankedWords::finish(size_t fan_in, size_t buffer, const std::function<void()>& poll,
                         const std::function<void(const WordTally&)>& out) {
  if (!spilled_) {
    rank();
    for (const WordTally& t : items_) out(t);
    return;
  }
  spill();
  std::vector<SpillRun> runs =
      reduce_runs(spill_, spill_.take_runs(), fan_in, buffer, rank_before, false, poll);
  RunSources merge(spill_, runs, buffer);
  merge_tallies(merge.sources, rank_before, false, false, out, poll);
}

void RankedWords::sources(size_t fan_in, size_t buffer, const std::function<void()>& poll,
                          std::vector<TallySource*>* out, bool one_run) {
  if (!spilled_) {
    rank();
    held_ = std::make_unique<VectorSource>(items_);
    out->push_back(held_.get());
    return;
  }
  // Spilling the tail leaves items_ empty, so every word now lies in a run with an entry in
  // marked_.
  spill();
  // Few runs are cut as they are; more are merged into one first.
  if (one_run && marked_.size() <= kMarkedRuns) {
    std::vector<SpillRun> runs = spill_.take_runs();
    runs_ = std::make_unique<RunSources>(spill_, runs, buffer);
    out->insert(out->end(), runs_->sources.begin(), runs_->sources.end());
    return;
  }
  // Reducing moves tallies to new places, so the old marks no longer fit; an empty marked_ makes
  // merge_part_rankings() use the heap merge.
  marked_.clear();
  std::vector<SpillRun> runs =
      reduce_runs(spill_, spill_.take_runs(), fan_in, buffer, rank_before, false, poll);
  if (one_run && runs.size() > 1) {
    marks_.clear();
    {
      RunSources all(spill_, runs, buffer);
      spill_.begin_run();
      size_t n = 0;
      uint64_t at = 0;
      merge_tallies(all.sources, rank_before, false, false,
                    [&](const WordTally& t) {
                      // The mark needs the offset where this record begins, so it comes before at
                      // grows.
                      mark(n++, at, t);
                      at += run_record_size(t);
                      spill_.add(t);
                    },
                    poll);
      spill_.end_run();
    }
    // Released only once the merged run is written, since the readers above draw on these ranges.
    for (const SpillRun& r : runs) spill_.release(r);
    runs = spill_.take_runs();
    marked_.push_back({runs[0], std::move(marks_)});
  }
  runs_ = std::make_unique<RunSources>(spill_, runs, buffer);
  out->insert(out->end(), runs_->sources.begin(), runs_->sources.end());
}

// Words arrive in word order, so ordering by count alone keeps equal
// counts in word order.
void RankedWords::rank() {
  std::stable_sort(items_.begin(), items_.end(),
                   [](const WordTally& a, const WordTally& b) { return a.count > b.count; });
}

void RankedWords::spill() {
  if (items_.empty()) return;
  rank();
  // The marks and the run's length in one pass.
  marks_.clear();
  uint64_t at = 0;
  for (size_t i = 0; i < items_.size(); ++i) {
    mark(i, at, items_[i]);
    at += run_record_size(items_[i]);
  }
  const SpillRun run = spill_.write_run(items_.size(), at,
                                        [&](size_t i) -> const WordTally& { return items_[i]; });
  marked_.push_back({run, std::move(marks_)});
  marks_.clear();
  spilled_ = true;
  // Swapping frees the capacity, which memory() counts; clear() would keep it and make the
  // following adds spill again.
  std::vector<WordTally>().swap(items_);
  blocks_.clear();
  used_ = 0;
}

void RankedWords::mark(size_t n, uint64_t at, const WordTally& t) {
  if (n % kMarkEvery != 0) return;
  RunMark m;
  m.at = at;
  m.tally = t;
  // The mark owns its bytes because the source's blocks or buffer are soon reused; m.tally.text
  // still points at the old ones, so users must repoint it.
  m.text.assign(t.text, t.word_len + t.link_len);
  marks_.push_back(std::move(m));
}

// Word and link lie back to back and are copied together. Blocks do not move when blocks_ grows,
// so earlier text pointers hold until spill() drops them.
const char* RankedWords::store(const WordTally& t) {
  const size_t n = t.word_len + t.link_len;
  if (blocks_.empty() || used_ + n > kBlock) {
    blocks_.push_back(std::make_unique<char[]>(kBlock));
    used_ = 0;
  }
  char* d = blocks_.back().get() + used_;
  std::memcpy(d, t.text, n);
  used_ += n;
  return d;
}

size_t RankedWords::memory() const {
  return items_.capacity() * sizeof(WordTally) + blocks_.size() * kBlock;
}

}  // namespace zb
