// Ranking within a memory limit: whatever the limit, and whether the words'
// bytes are copied or pointed to, the words come out in the order of the
// results (falling count, equal counts by word) with their tallies whole;
// past the limit they go through the spill file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "app/lean/ranked_words.h"
#include "support/tally_words.h"
#include "support/test_support.h"

namespace zb {
namespace {

using zbtest::Tallies;
using zbtest::Word;
using zbtest::word_of;

// n words in word order with counts that repeat, so that equal counts
// must fall back on the word; every seventh is a link word with a text.
std::vector<Word> words_in_word_order(int n) {
  std::vector<Word> w;
  for (int i = 0; i < n; ++i) {
    const uint64_t count = 1 + static_cast<uint64_t>((i * 7919) % 13);
    w.push_back({"W" + std::to_string(100000 + i), count, count, static_cast<uint64_t>(i),
                 i % 7 == 0 ? "http://x/" + std::to_string(i) : ""});
  }
  return w;
}

std::vector<Word> in_result_order(std::vector<Word> w) {
  std::stable_sort(w.begin(), w.end(), [](const Word& a, const Word& b) {
    if (a.count != b.count) return a.count > b.count;
    return a.word < b.word;
  });
  return w;
}

TEST(RankedWords, TheOrderOfTheResultsUnderAnyLimit) {
  const struct {
    const char* name;
    int words;
    size_t limit;
    bool copy;
    bool spills;
  } cases[] = {
      {"no word", 0, 1 << 20, false, false},
      {"in memory, pointed to", 3000, size_t(1) << 30, false, false},
      {"in memory, copied", 3000, size_t(1) << 30, true, false},
      {"spilled, pointed to", 3000, 64 << 10, false, true},
      {"spilled, copied", 3000, 256 << 10, true, true},
      // Every word a run of its own.
      {"a limit nothing fits under", 200, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    zbtest::ScratchDir dir;
    SpillFile spill;
    ASSERT_TRUE(spill.open("").ok());
    const std::vector<Word> words = words_in_word_order(c.words);
    // Bytes that outlive the ranking, as a merged count table's do; with
    // copy the ranking must not need them past add().
    Tallies tallies(words);
    {
      RankedWords ranked(spill, c.limit, c.copy);
      for (size_t i = 0; i < tallies.size(); ++i) {
        ranked.add(tallies[i]);
        if (c.copy) tallies.scribble(i);
      }
      std::vector<Word> got;
      ranked.finish(
          4, 4096, [] {}, [&got](const WordTally& t) { got.push_back(word_of(t)); });
      EXPECT_EQ(got, in_result_order(words));
    }
    EXPECT_EQ(spill.runs_written() > 0, c.spills) << spill.runs_written() << " runs";
    EXPECT_FALSE(spill.failed());
  }
}

}  // namespace
}  // namespace zb
