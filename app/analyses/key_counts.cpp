// Key counts: tables, runs, the merge and the ranking.
#include "app/analyses/key_counts.h"

#include <algorithm>
#include <memory>

#include "app/common/worker_threads.h"


namespace zb {

namespace {

// The tallies of a sorted table, in its order.
class TableSource : public TallySource {
 public:
  explicit TableSource(const WordTable& t) : t_(t) {}
  bool next(WordTally& out) override {
    if (i_ >= t_.size()) return false;
    out = t_.tally(i_++);
    return true;
  }

 private:
  const WordTable& t_;
  size_t i_ = 0;
};

// The tallies of a vector, in its order.
class VectorSource : public TallySource {
 public:
  explicit VectorSource(const std::vector<WordTally>& v) : v_(v) {}
  bool next(WordTally& out) override {
    if (i_ >= v_.size()) return false;
    out = v_[i_++];
    return true;
  }

 private:
  const std::vector<WordTally>& v_;
  size_t i_ = 0;
};

}  // namespace

void KeyTable::spill() {
  if (table_.size() == 0) return;
  table_.sort_by_word();
  channel_.spill().write_run(table_.size(),
                             [&](size_t i) -> const WordTally& { return table_.tally(i); });
  table_.clear();
}

// The tables written as runs, each on a thread of its own.
static bool spill_all(const std::vector<KeyTable*>& tables) {
  WorkerThreads spilling;
  for (KeyTable* t : tables) spilling.start([t] { t->spill(); });
  return spilling.join();
}

void KeyChannel::merge(const std::vector<KeyTable*>& tables, const MergeLimits& limits,
                       const std::function<void(const WordTally&)>& out,
                       const std::function<void()>& poll) {
  if (spill_.runs_written() == 0) {
    std::vector<std::unique_ptr<TableSource>> own;
    std::vector<TallySource*> sources;
    {
      WorkerThreads sorting;
      for (KeyTable* t : tables) sorting.start([t] { t->table_.sort_by_word(); });
      if (!sorting.join()) return;
    }
    for (KeyTable* t : tables) {
      own.push_back(std::make_unique<TableSource>(t->table_));
      sources.push_back(own.back().get());
    }
    merge_tallies(sources, word_before, true, true, out, poll);
    for (KeyTable* t : tables) t->table_.clear();
    return;
  }
  if (!spill_all(tables)) return;
  const std::vector<SpillRun> runs = reduce_runs(spill_, spill_.take_runs(), limits.fan_in,
                                                 limits.buffer, word_before, true, poll);
  RunSources merge(spill_, runs, limits.buffer);
  merge_tallies(merge.sources, word_before, true, false, out, poll);
}

bool KeyChannel::ranked(const std::vector<KeyTable*>& tables, const MergeLimits& limits,
                        SpillFile& rank_file, const std::function<void(const WordTally&)>& out,
                        const std::function<void()>& poll) {
  // The merge by hash holds every table's tallies twice more.
  size_t held = 0, bound = 0;
  for (const KeyTable* t : tables) {
    held += t->table_.memory();
    bound += t->table_.size();
  }
  if (limits.memory > 0 &&
      held + bound * (WordTable::kBytesPerWord + 2 * sizeof(WordTally)) > limits.memory) {
    if (!spill_all(tables)) return false;
  }
  if (spill_.runs_written() > 0) {
    KeyRanking ranking(rank_file, limits);
    merge(tables, limits, [&](const WordTally& t) { ranking.add(t); }, poll);
    ranking.finish(0, out, poll);
    return true;
  }
  const size_t parts = std::max<size_t>(tables.size(), 1);
  std::vector<std::vector<WordTally>> ranked(parts);
  {
    WorkerThreads merging;
    for (size_t p = 0; p < parts; ++p) {
      merging.start([&, p] {
        WordTable part;
        for (const KeyTable* kt : tables) {
          const WordTable& t = kt->table_;
          for (size_t i = 0; i < t.size(); ++i)
            if ((t.hash(i) >> 40) % parts == p) part.absorb(t.tally(i), t.hash(i));
        }
        std::vector<WordTally>& v = ranked[p];
        v.reserve(part.size());
        for (size_t i = 0; i < part.size(); ++i) v.push_back(part.tally(i));
        std::sort(v.begin(), v.end(), rank_before);
      });
    }
    if (!merging.join()) return false;
  }
  std::vector<std::unique_ptr<VectorSource>> own;
  std::vector<TallySource*> sources;
  for (const auto& v : ranked) {
    own.push_back(std::make_unique<VectorSource>(v));
    sources.push_back(own.back().get());
  }
  merge_tallies(sources, rank_before, false, true, out, poll);
  for (KeyTable* t : tables) t->table_.clear();
  return true;
}

void KeyRanking::finish(size_t max, const std::function<void(const WordTally&)>& out,
                        const std::function<void()>& poll) {
  size_t given = 0;
  ranked_->finish(limits_.fan_in, limits_.buffer, poll, [&](const WordTally& t) {
    if (max == 0 || given < max) out(t);
    ++given;
  });
  ranked_.reset();
  ranked_.emplace(file_, limits_.rank_limit, true);
}

}  // namespace zb
