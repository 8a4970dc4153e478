// Key counts: tables, runs, the merge and the ranking.
#include "app/analyses/key_counts.h"

#include <memory>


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

}  // namespace

void KeyTable::spill() {
  if (table_.size() == 0) return;
  table_.sort_by_word();
  channel_.spill().write_run(table_.size(),
                             [&](size_t i) -> const WordTally& { return table_.tally(i); });
  table_.clear();
}

void KeyChannel::merge(const std::vector<KeyTable*>& tables, const MergeLimits& limits,
                       const std::function<void(const WordTally&)>& out,
                       const std::function<void()>& poll) {
  if (spill_.runs_written() == 0) {
    std::vector<std::unique_ptr<TableSource>> own;
    std::vector<TallySource*> sources;
    for (KeyTable* t : tables) {
      t->table_.sort_by_word();
      own.push_back(std::make_unique<TableSource>(t->table_));
      sources.push_back(own.back().get());
    }
    merge_tallies(sources, word_before, true, true, out, poll);
    for (KeyTable* t : tables) t->table_.clear();
    return;
  }
  for (KeyTable* t : tables) t->spill();
  const std::vector<SpillRun> runs = reduce_runs(spill_, spill_.take_runs(), limits.fan_in,
                                                 limits.buffer, word_before, true, poll);
  RunSources merge(spill_, runs, limits.buffer);
  merge_tallies(merge.sources, word_before, true, false, out, poll);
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
