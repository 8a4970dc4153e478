// The merge of ranked parts on every core gives what one sort of all the
// tallies gives: falling count, equal counts by word, each tally once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "app/lean/rank_merge.h"
#include "support/test_support.h"

namespace zb {
namespace {

// The piece the tests make of a tally: its word and count.
std::string piece_text(const WordTally& t) {
  return "<" + std::string(t.word()) + ":" + std::to_string(t.count) + ">";
}
const PreparePiece piece_of = [](const WordTally& t, std::string& into) { into += piece_text(t); };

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
    // Each tally comes with the piece made of it on its merging thread.
    size_t at = 0;
    ASSERT_TRUE(merge_ranked_parts(
                    in, c.threads, piece_of,
                    [&](const WordTally& t, std::string_view piece) {
                      ASSERT_EQ(t.word(), all[at].word()) << "at " << at;
                      ASSERT_EQ(piece, piece_text(all[at++])) << "at " << at;
                    })
                    .ok());
    EXPECT_EQ(at, all.size());
  }
}

// Rankings of parts that spilled (each then one marked run, cut at its
// marks into slices) and parts held in memory merge as one sort would;
// a small memory makes many slices.
TEST(RankMerge, SpilledPartsAreCutAtTheirMarks) {
  const struct {
    const char* what;
    size_t limit;   // of each part's ranking
    size_t memory;  // of the slices' rounds
  } cases[] = {{"every part spills, once or more", 64 << 10, 1 << 20},
               {"a few rounds of many slices", 256 << 10, 64 << 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    zbtest::ScratchDir dir;
    std::mt19937_64 rng(7);
    const size_t nparts = 5;
    std::vector<std::vector<std::string>> words(nparts);
    for (size_t i = 0; i < 60000; ++i)
      words[i % nparts].push_back("w" + std::to_string(rng() % 100000000) + "_" + std::to_string(i));
    std::vector<SpillFile> files(nparts);
    std::vector<std::unique_ptr<RankedWords>> ranks;
    std::vector<std::vector<TallySource*>> sources(nparts);
    std::vector<std::string> all;
    std::vector<uint64_t> count_of;
    std::vector<WordTally> want;
    for (size_t p = 0; p < nparts; ++p) {
      ASSERT_TRUE(files[p].open("").ok());
      // The last part is small enough to stay in memory.
      if (p == nparts - 1) words[p].resize(300);
      std::sort(words[p].begin(), words[p].end());
      ranks.push_back(std::make_unique<RankedWords>(files[p], p == nparts - 1 ? 1 << 20 : c.limit, true));
      for (const std::string& w : words[p]) {
        WordTally t;
        t.text = w.data();
        t.word_len = static_cast<uint16_t>(w.size());
        t.count = 1 + rng() % 6;
        t.tweets = t.count;
        ranks[p]->add(t);
        want.push_back(t);
      }
      ranks[p]->sources(4, 4096, {}, &sources[p], true);
    }
    EXPECT_NE(ranks[nparts - 1]->in_memory(), nullptr);
    EXPECT_FALSE(ranks[0]->marked_runs().empty());
    std::sort(want.begin(), want.end(), rank_before);
    std::vector<std::string> got, pieces;
    ASSERT_TRUE(merge_part_rankings(
                    ranks, sources, piece_of,
                    [&](const WordTally& t, std::string_view piece) {
                      got.emplace_back(t.word());
                      pieces.emplace_back(piece);
                    },
                    {}, c.memory)
                    .ok());
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
      ASSERT_EQ(got[i], want[i].word()) << "at " << i;
      ASSERT_EQ(pieces[i], piece_text(want[i])) << "at " << i;
    }
    for (const SpillFile& f : files) EXPECT_TRUE(f.status().ok());
  }
}

}  // namespace
}  // namespace zb
