// The count table of a counting thread: counts, lines, first lines and
// link texts of the words added, in word order after sort_by_word(); the
// tallies it takes in from another table; its memory and clear().
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/lean/word_table.h"
#include "support/tally_words.h"

namespace zb {
namespace {

using zbtest::Word;
using zbtest::word_of;

struct Add {
  const char* word;
  uint64_t line;
  const char* link;  // what the line would give a new word
};

std::vector<Word> tallies_of(WordTable& table) {
  table.sort_by_word();
  std::vector<Word> out;
  for (size_t i = 0; i < table.size(); ++i) out.push_back(word_of(table.tally(i)));
  return out;
}

TEST(WordTable, CountsLinesFirstLinesAndLinkTexts) {
  const struct {
    const char* name;
    std::vector<Add> adds;
    std::vector<Word> want;
    size_t link_asks;  // one per word new to the table
  } cases[] = {
      {"empty", {}, {}, 0},
      {"one word", {{"A", 1, ""}}, {{"A", 1, 1, 1, ""}}, 1},
      {"twice on a line counts one line", {{"A", 1, ""}, {"A", 1, ""}}, {{"A", 2, 1, 1, ""}}, 1},
      {"on three lines",
       {{"A", 1, ""}, {"A", 4, ""}, {"A", 4, ""}, {"A", 9, ""}},
       {{"A", 4, 3, 1, ""}},
       1},
      {"word order, a prefix first",
       {{"AB", 1, ""}, {"A", 1, ""}, {"B", 2, ""}, {"#A", 2, ""}},
       {{"#A", 1, 1, 2, ""}, {"A", 1, 1, 1, ""}, {"AB", 1, 1, 1, ""}, {"B", 1, 1, 2, ""}},
       4},
      {"the link text of the first line stays",
       {{"HTTPX", 3, "http://x/1"}, {"HTTPX", 5, "http://x/2"}},
       {{"HTTPX", 2, 2, 3, "http://x/1"}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WordTable table;
    size_t asks = 0;
    for (const Add& a : c.adds) {
      table.add(a.word, a.line, [&] {
        ++asks;
        return std::string_view(a.link);
      });
    }
    EXPECT_EQ(table.size(), c.want.size());
    EXPECT_EQ(asks, c.link_asks);
    EXPECT_EQ(tallies_of(table), c.want);
  }
}

TEST(WordTable, ManyWordsAcrossSmallBlocksKeepTheirBytes) {
  // Small arena blocks and enough words to grow the slots several times.
  WordTable table(256);
  const int n = 5000;
  for (int i = 0; i < n; ++i) {
    const std::string w = "W" + std::to_string(i);
    table.add(w, static_cast<uint64_t>(i), [] { return std::string_view(); });
    table.add(w, static_cast<uint64_t>(i + 1), [] { return std::string_view("never asked"); });
  }
  ASSERT_EQ(table.size(), static_cast<size_t>(n));
  table.sort_by_word();
  std::string previous;
  for (size_t i = 0; i < table.size(); ++i) {
    const WordTally& t = table.tally(i);
    EXPECT_LT(previous, std::string(t.word()));
    EXPECT_EQ(t.count, 2u);
    EXPECT_EQ(t.tweets, 2u);
    EXPECT_EQ(t.link(), "");
    EXPECT_EQ(std::string(t.word()), "W" + std::to_string(t.first));
    previous = std::string(t.word());
  }
}

// A word's number slot starts at 0 and keeps what is put there while the
// table grows; every word has a slot of its own.
TEST(WordTable, EachWordKeepsTheNumberPutInItsSlot) {
  WordTable table(256);
  const auto none = [] { return std::string_view(); };
  for (uint32_t i = 0; i < 3000; ++i) {
    const std::string w = "W" + std::to_string(i);
    const size_t at = table.add_hashed(w, WordTable::hash_of(w), i, none);
    ASSERT_EQ(*table.number(at), 0u);
    *table.number(at) = i + 7;
  }
  for (uint32_t i = 0; i < 3000; ++i) {
    const std::string w = "W" + std::to_string(i);
    const size_t at = table.add_hashed(w, WordTable::hash_of(w), 5000 + i, none);
    ASSERT_EQ(*table.number(at), i + 7) << w;
  }
}

TEST(WordTable, ABatchCountsAsAddingOneByOne) {
  // Hashes of the table's own, and hashes that collide in every bit or
  // only in the bits that place a word: the bytes tell the words apart.
  const struct {
    const char* name;
    uint64_t (*hash)(std::string_view);
  } cases[] = {
      {"own hashes", [](std::string_view w) { return WordTable::hash_of(w); }},
      {"one hash for all", [](std::string_view) { return uint64_t{42}; }},
      {"one slot, tags apart", [](std::string_view w) { return WordTable::hash_of(w) << 20; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> words;
    std::vector<uint64_t> lines;
    for (int i = 0; i < 3000; ++i) {
      words.push_back("W" + std::to_string(i % 700) + std::string(static_cast<size_t>(i % 40), 'x'));
      lines.push_back(static_cast<uint64_t>(i / 3));
    }
    WordTable one, batch(512);
    for (size_t i = 0; i < words.size(); ++i)
      one.add(words[i], lines[i], [] { return std::string_view(); });
    batch.add_batch(words.size(), [&](size_t i) {
      return WordTable::Hashed{words[i], c.hash(words[i]), lines[i]};
    });
    EXPECT_EQ(tallies_of(batch), tallies_of(one));
  }
}

TEST(WordTable, AbsorbAddsUpAndTheEarlierFirstLineKeepsItsLink) {
  const struct {
    const char* name;
    std::vector<Add> here, other;
    std::vector<Word> want;
  } cases[] = {
      {"a word only here and one only there",
       {{"A", 1, ""}},
       {{"B", 2, ""}},
       {{"A", 1, 1, 1, ""}, {"B", 1, 1, 2, ""}}},
      {"the same word, seen here first",
       {{"HTTPX", 1, "here"}, {"HTTPX", 2, ""}},
       {{"HTTPX", 7, "there"}},
       {{"HTTPX", 3, 3, 1, "here"}}},
      {"the same word, seen there first",
       {{"HTTPX", 5, "here"}},
       {{"HTTPX", 2, "there"}, {"HTTPX", 3, ""}},
       {{"HTTPX", 3, 3, 2, "there"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WordTable here, other;
    for (const Add& a : c.here) here.add(a.word, a.line, [&] { return std::string_view(a.link); });
    for (const Add& a : c.other)
      other.add(a.word, a.line, [&] { return std::string_view(a.link); });
    // The other table's bytes stay where they are: it lives on meanwhile.
    for (size_t i = 0; i < other.size(); ++i) here.absorb(other.tally(i), other.hash(i));
    EXPECT_EQ(tallies_of(here), c.want);
  }
}

TEST(WordTable, MemoryGrowsWithTheWordsAndClearGivesItBack) {
  WordTable table(1024);
  const size_t empty = table.memory();
  EXPECT_FALSE(table.would_pass(size_t(1) << 40));
  // An empty table still needs a block for its first word.
  EXPECT_TRUE(table.would_pass(empty));
  for (int i = 0; i < 3000; ++i)
    table.add("WORD" + std::to_string(i), 1, [] { return std::string_view(); });
  const size_t full = table.memory();
  EXPECT_GT(full, empty + 3000 * 10);
  EXPECT_TRUE(table.would_pass(full));
  table.clear();
  EXPECT_EQ(table.size(), 0u);
  EXPECT_EQ(table.memory(), empty);
  // It counts again from nothing.
  table.add("A", 1, [] { return std::string_view("l"); });
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table.tally(0).count, 1u);
  EXPECT_EQ(table.tally(0).link(), "l");
}

}  // namespace
}  // namespace zb
