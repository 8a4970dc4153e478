// Merging ranked parts on every core.
#include "app/lean/rank_merge.h"

#include <algorithm>
#include <cstring>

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

// The pieces made of a slice's tallies, one after the other.
struct Pieces {
  std::string bytes;
  std::vector<uint32_t> ends;
  void clear() {
    bytes.clear();
    ends.clear();
  }
  void make(const PreparePiece& prepare, const WordTally& t) {
    prepare(t, bytes);
    ends.push_back(static_cast<uint32_t>(bytes.size()));
  }
  // Hands out the tallies with their pieces (none without prepare).
  void emit(const std::vector<WordTally>& tallies, const PieceOut& out) const {
    size_t at = 0;
    for (size_t i = 0; i < tallies.size(); ++i) {
      const size_t end = ends.empty() ? 0 : ends[i];
      out(tallies[i], std::string_view(bytes).substr(at, end - at));
      at = end;
    }
  }
};

// Merges slices 0 to slices-1, a round of width at a time, slice k by
// merge(k, buffer) on a thread of its own; each round's buffers go to
// emit() in order, on the calling thread, while the next round merges.
template <class Buffer, class Merge, class Emit>
Status merge_rounds(size_t slices, size_t width, const Merge& merge, const Emit& emit,
                    const std::function<void()>& poll) {
  std::vector<Buffer> done(width), next(width);
  size_t done_count = 0;
  for (size_t first = 0;; first += width) {
    const size_t round = first < slices ? std::min(width, slices - first) : 0;
    Status merged = Status::OK();
    {
      WorkerThreads merging;
      for (size_t j = 0; j < round; ++j)
        merging.start([&merge, &next, first, j] { merge(first + j, next[j]); });
      for (size_t j = 0; j < done_count; ++j) emit(done[j]);
      merged = merging.join();
    }
    if (!merged.ok()) return merged;
    if (poll) poll();
    if (round == 0) return Status::OK();
    std::swap(done, next);
    done_count = round;
  }
}

// A part of a merge by rank as the slices read it: held in memory, or in
// one marked run of its ranking.
struct RankedPart {
  const std::vector<WordTally>* held = nullptr;
  SpillFile* file = nullptr;  // of a run:
  const RankedWords::MarkedRun* run = nullptr;
  uint64_t end() const { return held ? held->size() : run->run.bytes; }
};

WordTally mark_tally(const RunMark& m) {
  WordTally t = m.tally;
  t.text = m.text.data();
  return t;
}

// Where the first tally of a part not before split lies: its index when
// held, else its record's offset in the run, read from the mark before it.
uint64_t cut_at(const RankedPart& part, const WordTally& split, size_t buffer) {
  if (part.held)
    return static_cast<uint64_t>(
        std::lower_bound(part.held->begin(), part.held->end(), split, rank_before) -
        part.held->begin());
  const std::vector<RunMark>& marks = part.run->marks;
  const auto after = std::partition_point(marks.begin(), marks.end(), [&](const RunMark& m) {
    return rank_before(mark_tally(m), split);
  });
  if (after == marks.begin()) return 0;
  const SpillRun run = part.run->run;
  uint64_t at = (after - 1)->at;
  RunReader reader(*part.file, SpillRun{run.offset + at, run.bytes - at}, buffer);
  WordTally t;
  while (reader.next(t) && rank_before(t, split)) at += run_record_size(t);
  return at;
}

// Samples of every part in rank order (of a held part every
// size/kSamples-th tally, of a run its marks), and about the bytes the
// parts hold.
std::vector<WordTally> rank_samples(const std::vector<RankedPart>& parts, uint64_t* bytes) {
  std::vector<WordTally> samples;
  *bytes = 0;
  for (const RankedPart& p : parts) {
    if (p.held) {
      const size_t step = std::max<size_t>(p.held->size() / kSamples, 1);
      for (size_t i = step / 2; i < p.held->size(); i += step) samples.push_back((*p.held)[i]);
      *bytes += p.held->size() * 64;
    } else {
      for (const RunMark& m : p.run->marks) samples.push_back(mark_tally(m));
      *bytes += p.end();
    }
  }
  std::sort(samples.begin(), samples.end(), rank_before);
  return samples;
}

// cuts[k][p]: where slice k begins in part p (the first tally not before
// the slice's splitter, taken from the samples), a share of the parts on
// each of width threads.
Status slice_cuts(const std::vector<RankedPart>& parts, const std::vector<WordTally>& samples,
                  size_t slices, size_t width, size_t buffer,
                  std::vector<std::vector<uint64_t>>* cuts) {
  cuts->assign(slices + 1, std::vector<uint64_t>(parts.size(), 0));
  WorkerThreads cutting;
  for (size_t w = 0; w < width; ++w) {
    cutting.start([&, w] {
      for (size_t p = w; p < parts.size(); p += width) {
        (*cuts)[slices][p] = parts[p].end();
        for (size_t k = 1; k < slices; ++k)
          (*cuts)[k][p] = cut_at(parts[p], samples[k * samples.size() / slices], buffer);
      }
    });
  }
  return cutting.join();
}

}  // namespace

Status merge_ranked_parts(const std::vector<const std::vector<WordTally>*>& parts, unsigned threads,
                        const std::function<void(const WordTally&)>& out,
                        const std::function<void()>& poll) {
  return merge_ranked_parts(
      parts, threads, {}, [&out](const WordTally& t, std::string_view) { out(t); }, poll);
}

Status merge_ranked_parts(const std::vector<const std::vector<WordTally>*>& parts, unsigned threads,
                        const PreparePiece& prepare, const PieceOut& out,
                        const std::function<void()>& poll) {
  std::vector<RankedPart> held;
  size_t total = 0;
  for (const auto* p : parts) {
    held.push_back({p, nullptr, nullptr});
    total += p->size();
  }
  uint64_t bytes = 0;
  const std::vector<WordTally> samples = rank_samples(held, &bytes);
  threads = std::max(threads, 1u);
  const size_t slices = total < kAlone || threads == 1 ? 1 : threads * kSlicesPerThread;
  std::vector<std::vector<uint64_t>> cuts;
  if (Status s = slice_cuts(held, samples, slices, std::min<size_t>(slices, threads), 0, &cuts);
      !s.ok())
    return s;
  struct Merged {
    std::vector<WordTally> tallies;
    Pieces pieces;
  };
  auto merge_slice = [&](size_t k, Merged& merged) {
    std::vector<Range> ranges;
    size_t n = 0;
    for (size_t p = 0; p < parts.size(); ++p) {
      const WordTally* base = parts[p]->data();
      ranges.push_back({base + cuts[k][p], base + cuts[k + 1][p]});
      n += cuts[k + 1][p] - cuts[k][p];
    }
    merged.tallies.clear();
    merged.tallies.reserve(n);
    merge_ranges(std::move(ranges), merged.tallies);
    merged.pieces.clear();
    if (prepare)
      for (const WordTally& t : merged.tallies) merged.pieces.make(prepare, t);
  };
  return merge_rounds<Merged>(
      slices, std::min<size_t>(slices, threads), merge_slice,
      [&](const Merged& merged) { merged.pieces.emit(merged.tallies, out); }, poll);
}

namespace {

// The tallies of a range of a held part.
class RangeSource : public TallySource {
 public:
  RangeSource(const WordTally* b, const WordTally* e) : p_(b), e_(e) {}
  bool next(WordTally& t) override {
    if (p_ == e_) return false;
    t = *p_++;
    return true;
  }

 private:
  const WordTally* p_;
  const WordTally* e_;
};

// A merged slice: its tallies and their bytes.
struct Slice {
  std::vector<WordTally> tallies;
  Pieces pieces;
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t used = 0;
  static constexpr size_t kBlock = 64 << 10;
  void add(const WordTally& t) {
    const size_t n = t.word_len + t.link_len;
    if (blocks.empty() || used + n > kBlock) {
      blocks.push_back(std::make_unique<char[]>(std::max(n, kBlock)));
      used = 0;
    }
    char* d = blocks.back().get() + used;
    std::memcpy(d, t.text, n);
    used += n;
    WordTally k = t;
    k.text = d;
    tallies.push_back(k);
  }
  void clear() {
    tallies.clear();
    pieces.clear();
    blocks.clear();
    used = 0;
  }
};

// The merge by rank of parts held or spilled, cut into slices at splitters
// sampled from the held tallies and the runs' marks; each round merges a
// slice per thread, into memory, within about memory bytes.
Status merge_sliced_parts(const std::vector<RankedPart>& parts, unsigned threads, size_t memory,
                          const PreparePiece& prepare, const PieceOut& out,
                          const std::function<void()>& poll) {
  uint64_t bytes = 0;
  const std::vector<WordTally> samples = rank_samples(parts, &bytes);
  // A piece takes about what its tally's record does.
  if (prepare) bytes *= 2;
  threads = std::max(threads, 1u);
  size_t slices = threads * kSlicesPerThread;
  slices = std::max<size_t>(slices, 2 * bytes * threads / std::max<size_t>(memory, 1) + 1);
  slices = std::min(slices, std::max<size_t>(samples.size(), 1));
  // The readers of two rounds take up to a quarter of the memory.
  const size_t width = std::min<size_t>(slices, threads);
  const size_t buffer = std::clamp<size_t>(memory / 8 / std::max<size_t>(width * parts.size(), 1),
                                           4 << 10, 32 << 10);
  std::vector<std::vector<uint64_t>> cuts;
  if (Status s = slice_cuts(parts, samples, slices, width, buffer, &cuts); !s.ok()) return s;
  auto merge_slice = [&](size_t k, Slice& merged) {
    std::vector<std::unique_ptr<TallySource>> own;
    std::vector<TallySource*> sources;
    for (size_t p = 0; p < parts.size(); ++p) {
      const uint64_t b = cuts[k][p], e = cuts[k + 1][p];
      if (b >= e) continue;
      if (parts[p].held) {
        const WordTally* base = parts[p].held->data();
        own.push_back(std::make_unique<RangeSource>(base + b, base + e));
      } else {
        const SpillRun run = parts[p].run->run;
        own.push_back(std::make_unique<RunReader>(*parts[p].file, SpillRun{run.offset + b, e - b},
                                                  buffer));
      }
      sources.push_back(own.back().get());
    }
    merged.clear();
    merge_tallies(sources, rank_before, false, false, [&](const WordTally& t) {
      merged.add(t);
      if (prepare) merged.pieces.make(prepare, t);
    });
  };
  // Two rounds are held at once: the one handed out, the one merging.
  return merge_rounds<Slice>(
      slices, width, merge_slice,
      [&](const Slice& merged) { merged.pieces.emit(merged.tallies, out); }, poll);
}

}  // namespace

Status merge_part_rankings(const std::vector<std::unique_ptr<RankedWords>>& ranks,
                           const std::vector<std::vector<TallySource*>>& sources,
                           const std::function<void(const WordTally&)>& out,
                           const std::function<void()>& poll, size_t memory) {
  return merge_part_rankings(
      ranks, sources, {}, [&out](const WordTally& t, std::string_view) { out(t); }, poll, memory);
}

Status merge_part_rankings(const std::vector<std::unique_ptr<RankedWords>>& ranks,
                           const std::vector<std::vector<TallySource*>>& sources,
                           const PreparePiece& prepare, const PieceOut& out,
                           const std::function<void()>& poll, size_t memory) {
  std::vector<const std::vector<WordTally>*> held;
  for (const auto& r : ranks)
    if (const std::vector<WordTally>* v = r->in_memory()) held.push_back(v);
  if (held.size() == ranks.size())
    return merge_ranked_parts(held, static_cast<unsigned>(ranks.size()), prepare, out, poll);
  // Spilled parts whose runs carry marks are cut into slices too, each
  // run taken as a part of its own (a part's runs hold no tally twice).
  std::vector<RankedPart> parts;
  bool marked = true;
  for (const auto& r : ranks) {
    if (const std::vector<WordTally>* v = r->in_memory()) {
      parts.push_back({v, nullptr, nullptr});
      continue;
    }
    marked = marked && !r->marked_runs().empty();
    for (const RankedWords::MarkedRun& m : r->marked_runs()) parts.push_back({nullptr, &r->file(), &m});
  }
  if (marked && ranks.size() > 1)
    return merge_sliced_parts(parts, static_cast<unsigned>(ranks.size()), memory, prepare, out,
                              poll);
  std::vector<TallySource*> all;
  for (const auto& v : sources) all.insert(all.end(), v.begin(), v.end());
  std::string piece;
  merge_tallies(all, rank_before, false, false,
                [&](const WordTally& t) {
                  piece.clear();
                  if (prepare) prepare(t, piece);
                  out(t, piece);
                },
                poll);
  return Status::OK();
}

}  // namespace zb
