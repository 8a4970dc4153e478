// Word tallies with bytes of their own, for the tests of the parts of the
// lean run and of the result files: a Word to write cases with and to
// compare (gtest prints it), and Tallies that point into the words' bytes
// the way a count table's tallies point into its arena.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "app/common/word_tally.h"

namespace zbtest {

struct Word {
  std::string word;
  uint64_t count = 1, tweets = 1, first = 0;
  std::string link;
  bool operator==(const Word& o) const {
    return word == o.word && count == o.count && tweets == o.tweets && first == o.first &&
           link == o.link;
  }
};

inline Word W(std::string word, uint64_t count = 1, uint64_t tweets = 1, uint64_t first = 0,
              std::string link = "") {
  return {std::move(word), count, tweets, first, std::move(link)};
}

inline Word word_of(const zb::WordTally& t) {
  return {std::string(t.word()), t.count, t.tweets, t.first, std::string(t.link())};
}

inline void PrintTo(const Word& w, std::ostream* os) {
  *os << w.word << " count " << w.count << " tweets " << w.tweets << " first " << w.first
      << " link \"" << w.link << "\"";
}

// Tallies of the words, in their order, pointing into bytes kept here
// (word, then link, side by side).
class Tallies {
 public:
  explicit Tallies(const std::vector<Word>& words) {
    bytes_.reserve(words.size());
    for (const Word& w : words) {
      bytes_.push_back(w.word + w.link);
      zb::WordTally t;
      t.count = w.count;
      t.tweets = w.tweets;
      t.first = w.first;
      t.text = bytes_.back().data();
      t.word_len = static_cast<uint16_t>(w.word.size());
      t.link_len = static_cast<uint16_t>(w.link.size());
      tallies_.push_back(t);
    }
  }
  // Moving keeps the bytes where they are (the vectors hand over their
  // buffers); a copy would point into the original's.
  Tallies(Tallies&&) = default;
  Tallies(const Tallies&) = delete;
  Tallies& operator=(const Tallies&) = delete;

  size_t size() const { return tallies_.size(); }
  const zb::WordTally& operator[](size_t i) const { return tallies_[i]; }
  const std::vector<zb::WordTally>& all() const { return tallies_; }
  // Overwrites the bytes of tally i, so that a test can tell whether what
  // took it in copied them.
  void scribble(size_t i) { bytes_[i].assign(bytes_[i].size(), '?'); }

 private:
  std::vector<std::string> bytes_;
  std::vector<zb::WordTally> tallies_;
};

}  // namespace zbtest
