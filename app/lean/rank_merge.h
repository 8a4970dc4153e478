// The merge by rank of parts that are each in rank order and held in
// memory (no tally in two parts), on every core.
//
// The parts are cut at the same splitting tallies into slices (taken
// from samples of every part, so that slices come out of about one size);
// a slice of all parts lies wholly before the next one in rank order, so
// slices are merged each on a thread of its own, a round of them at a
// time, and handed out in their order.  out receives every tally once, in
// rank order (falling count, equal counts in word order), from the
// calling thread, while the next round merges; poll is called between
// rounds.  What it holds beside the parts is two rounds of slices.  A
// failure: a merging thread's (no memory for its slice); out has then had
// only the slices before.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/word_tally.h"
#include "app/lean/ranked_words.h"
#include "app/lean/spill_runs.h"
#include "runtime/status.h"

namespace zb {

Status merge_ranked_parts(const std::vector<const std::vector<WordTally>*>& parts, unsigned threads,
                        const std::function<void(const WordTally&)>& out,
                        const std::function<void()>& poll = {});

// A piece of text made of each tally on the thread that merged it (a
// row of a file, say), so that out, on the calling thread, has little
// left to do: prepare(t, into) appends t's piece to into, and out(t,
// piece) gets every tally with its piece, in rank order.
using PreparePiece = std::function<void(const WordTally&, std::string&)>;
using PieceOut = std::function<void(const WordTally&, std::string_view)>;
Status merge_ranked_parts(const std::vector<const std::vector<WordTally>*>& parts, unsigned threads,
                        const PreparePiece& prepare, const PieceOut& out,
                        const std::function<void()>& poll = {});

// The same for the rankings of the parts of a merge, once each has given
// its sources (RankedWords::sources(), whose lists are sources[p]): on
// every core when every ranking is held in memory or lies in one marked
// run (the runs then cut at their marks, the slices merged a round at a
// time within about memory bytes), else through the heap merge of their
// sources.
Status merge_part_rankings(const std::vector<std::unique_ptr<RankedWords>>& ranks,
                           const std::vector<std::vector<TallySource*>>& sources,
                           const std::function<void(const WordTally&)>& out,
                           const std::function<void()>& poll = {}, size_t memory = 64 << 20);
// With a piece made of each tally, as above (the heap merge makes them
// on the calling thread).
Status merge_part_rankings(const std::vector<std::unique_ptr<RankedWords>>& ranks,
                           const std::vector<std::vector<TallySource*>>& sources,
                           const PreparePiece& prepare, const PieceOut& out,
                           const std::function<void()>& poll, size_t memory);

}  // namespace zb
