// The share of each group that one part of a group channel holds, and the
// merge of the parts' shares into whole groups.
//
// A group channel's keys are a group's name, a NUL, then a word (the
// name alone, with the NUL, counts the group's posts).  The parts of the
// channel are merged each on a thread of its own (KeyChannel::merge_parts),
// so a part hands out its keys in byte order: group by group, in byte
// order of their names (no name holds a NUL), each group's words in word
// order.  A GroupPartWriter writes what the part knows of each group as
// one run of its own spill file:
//   an opening record: the group's name;
//   the candidates: the words that may be among the group's first `top`
//     (the part's own first `top` by rank, or all of them when top is 0;
//     never a left-out word), in word order, with their counts;
//   the watched words' counts: the word's index in the watch list (count)
//     and its count (tweets);
//   a closing record: the group's posts and words counted in this part.
// The kind of a record is in its `first`.  merge_group_partials() reads
// the runs of every part side by side and hands each group out once, in
// byte order of names, with its candidates merged in word order and its
// counts added up over the parts.  A word of a group lies in one part
// only, so each candidate comes once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "app/common/word_tally.h"
#include "app/lean/spill_runs.h"

namespace zb {

class GroupPartWriter {
 public:
  // left_out: true for a word that is counted but never a row (the stop
  // rule); watch: the watched words and their indexes (may be empty).
  GroupPartWriter(SpillFile& file, size_t top, const std::function<bool(std::string_view)>& left_out,
                  const std::unordered_map<std::string_view, size_t>& watch);
  // The part's keys in byte order; a tally with a null text ends the part.
  void add(const WordTally& key);

 private:
  struct Candidate {
    uint64_t count = 0, tweets = 0;
    std::string word;
  };
  void open_group(std::string_view name);
  void close_group();
  void consider(const WordTally& t, std::string_view word);

  SpillFile& file_;
  size_t top_;
  const std::function<bool(std::string_view)>& left_out_;
  const std::unordered_map<std::string_view, size_t>& watch_;
  bool started_ = false, open_ = false;
  std::string group_;
  uint64_t posts_ = 0, total_ = 0;
  std::vector<Candidate> kept_;  // a heap, the last in rank on top
  std::vector<std::pair<uint64_t, uint64_t>> watched_;
};

// What merge_group_partials() hands out of each group, in this order:
// begin, then the candidates in word order, then the watched counts,
// then end with the group's posts and words counted.
struct GroupVisitor {
  std::function<void(std::string_view name)> begin;
  std::function<void(const WordTally& word)> candidate;
  std::function<void(size_t index, uint64_t count)> watched;
  std::function<void(uint64_t posts, uint64_t total)> end;
};

// files[p]: the file part p's writer wrote its run to (none when the part
// had no keys).  False when a file failed.
bool merge_group_partials(std::vector<SpillFile>& files, size_t buffer, const GroupVisitor& visit,
                          const std::function<void()>& poll = {});

}  // namespace zb
