// Merging ranked parts on every core.
#include "app/lean/rank_merge.h"

#include <algorithm>

#include "app/common/worker_threads.h"

namespace zb {

namespace {

// Below this many tallies one thread merges them all.
constexpr size_t kAlone = 1 << 16;
// Slices per thread and round, and samples per part.
constexpr size_t kSlicesPerThread = 8;
constexpr size_t kSamples = 256;

using Range = std::pair<const WordTally*, const WordTally*>;

// The heap merge of ranges of the parts, into out.
void merge_ranges(std::vector<Range> ranges, std::vector<WordTally>& out) {
  std::erase_if(ranges, [](const Range& r) { return r.first == r.second; });
  auto later = [](const Range& a, const Range& b) { return rank_before(*b.first, *a.first); };
  std::make_heap(ranges.begin(), ranges.end(), later);
  while (!ranges.empty()) {
    std::pop_heap(ranges.begin(), ranges.end(), later);
    Range& r = ranges.back();
    out.push_back(*r.first++);
    if (r.first == r.second) ranges.pop_back();
    else std::push_heap(ranges.begin(), ranges.end(), later);
  }
}

}  // namespace

Status merge_ranked_parts(const std::vector<const std::vector<WordTally>*>& parts, unsigned threads,
                        const std::function<void(const WordTally&)>& out,
                        const std::function<void()>& poll) {
  size_t total = 0;
  std::vector<WordTally> samples;
  for (const auto* p : parts) {
    total += p->size();
    const size_t step = std::max<size_t>(p->size() / kSamples, 1);
    for (size_t i = step / 2; i < p->size(); i += step) samples.push_back((*p)[i]);
  }
  threads = std::max(threads, 1u);
  const size_t slices = total < kAlone || threads == 1 ? 1 : threads * kSlicesPerThread;
  std::sort(samples.begin(), samples.end(), rank_before);
  // cuts[k][p]: where slice k begins in part p (the first tally not before
  // the slice's splitter).
  std::vector<std::vector<size_t>> cuts(slices + 1, std::vector<size_t>(parts.size(), 0));
  for (size_t p = 0; p < parts.size(); ++p) cuts[slices][p] = parts[p]->size();
  for (size_t k = 1; k < slices; ++k) {
    const WordTally& split = samples[k * samples.size() / slices];
    for (size_t p = 0; p < parts.size(); ++p) {
      const auto& v = *parts[p];
      cuts[k][p] = static_cast<size_t>(std::lower_bound(v.begin(), v.end(), split, rank_before) -
                                       v.begin());
    }
  }
  std::vector<std::vector<WordTally>> merged(std::min<size_t>(slices, threads));
  for (size_t first = 0; first < slices; first += merged.size()) {
    const size_t round = std::min(merged.size(), slices - first);
    auto merge_slice = [&](size_t j) {
      const size_t k = first + j;
      std::vector<Range> ranges;
      size_t n = 0;
      for (size_t p = 0; p < parts.size(); ++p) {
        const WordTally* base = parts[p]->data();
        ranges.push_back({base + cuts[k][p], base + cuts[k + 1][p]});
        n += cuts[k + 1][p] - cuts[k][p];
      }
      merged[j].clear();
      merged[j].reserve(n);
      merge_ranges(std::move(ranges), merged[j]);
    };
    if (round == 1) {
      merge_slice(0);
    } else {
      WorkerThreads merging;
      for (size_t j = 0; j < round; ++j) merging.start([&merge_slice, j] { merge_slice(j); });
      if (Status s = merging.join(); !s.ok()) return s;
    }
    for (size_t j = 0; j < round; ++j)
      for (const WordTally& t : merged[j]) out(t);
    if (poll) poll();
  }
  return Status::OK();
}

Status merge_part_rankings(const std::vector<std::unique_ptr<RankedWords>>& ranks,
                           const std::vector<std::vector<TallySource*>>& sources,
                           const std::function<void(const WordTally&)>& out,
                           const std::function<void()>& poll) {
  std::vector<const std::vector<WordTally>*> held;
  for (const auto& r : ranks)
    if (const std::vector<WordTally>* v = r->in_memory()) held.push_back(v);
  if (held.size() == ranks.size())
    return merge_ranked_parts(held, static_cast<unsigned>(ranks.size()), out, poll);
  std::vector<TallySource*> all;
  for (const auto& v : sources) all.insert(all.end(), v.begin(), v.end());
  merge_tallies(all, rank_before, false, false, out, poll);
  return Status::OK();
}

}  // namespace zb
