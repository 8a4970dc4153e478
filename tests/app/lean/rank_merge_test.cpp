// The merge of ranked parts on every core gives what one sort of all the
// tallies gives: falling count, equal counts by word, each tally once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/lean/rank_merge.h"

namespace zb {
namespace {

struct Case {
  const char* what;
  size_t parts, words;
  uint64_t counts;  // counts drawn from 1 to this
  unsigned threads;
};

TEST(RankMerge, GivesTheOrderOfOneSort) {
  const Case cases[] = {
      {"nothing", 3, 0, 1, 4},
      {"one part, few words", 1, 10, 3, 4},
      {"few words, one thread merges", 4, 1000, 5, 4},
      {"many words, all counts alike", 5, 200000, 1, 6},
      {"many words, skewed counts", 7, 300000, 50, 8},
      {"empty parts among full ones", 6, 150000, 4, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 rng(42);
    std::vector<std::string> words(c.words);
    for (size_t i = 0; i < c.words; ++i) words[i] = "W" + std::to_string(rng() % 1000000000) + "_" + std::to_string(i);
    std::vector<std::vector<WordTally>> parts(c.parts);
    std::vector<WordTally> all;
    for (size_t i = 0; i < c.words; ++i) {
      WordTally t;
      t.text = words[i].data();
      t.word_len = static_cast<uint16_t>(words[i].size());
      t.count = 1 + rng() % c.counts;
      t.tweets = i;
      // The last case leaves every other part empty.
      size_t p = rng() % c.parts;
      if (c.parts == 6 && p % 2 == 1) p -= 1;
      parts[p].push_back(t);
      all.push_back(t);
    }
    std::vector<const std::vector<WordTally>*> in;
    for (auto& p : parts) {
      std::sort(p.begin(), p.end(), rank_before);
      in.push_back(&p);
    }
    std::sort(all.begin(), all.end(), rank_before);
    std::vector<WordTally> got;
    int polls = 0;
    ASSERT_TRUE(merge_ranked_parts(
                    in, c.threads, [&](const WordTally& t) { got.push_back(t); }, [&] { ++polls; })
                    .ok());
    ASSERT_EQ(got.size(), all.size());
    for (size_t i = 0; i < all.size(); ++i) {
      ASSERT_EQ(got[i].word(), all[i].word()) << "at " << i;
      ASSERT_EQ(got[i].tweets, all[i].tweets) << "at " << i;
    }
    EXPECT_GE(polls, 1);
  }
}

}  // namespace
}  // namespace zb
