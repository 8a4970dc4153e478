// The words' numbers (shared, per thread, ranked) and the count table of
// keys of numbers, against plain counts of the keys' bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/analyses/id_table.h"
#include "app/analyses/key_hash.h"
#include "app/analyses/word_ids.h"
#include "app/lean/spill_runs.h"

namespace {

// Numbers words through zb::WordIds, either directly with the hash from hash_of or through a
// WordIdCache, and checks the results against standard containers filled from the same strings.
// The first two tests put several caches over one WordIds, where the number 0 marks a refused
// word. The third takes the ranks again after each round of new words. The last joins numbers into
// keys, feeds them to an IdTable in batches, sorts it by the ranks and walks it beside a std::map.
uint64_t hash_of(std::string_view w) {
  zb::KeyHash h;
  h.add(w);
  return h.hash();
}

// The same seed gives the same list on every run. Lengths run from 0 to 11 and bytes from 0x21 to
// 0x7E, so empty and repeated words occur, but never a blank, tab or NUL.
std::vector<std::string> some_words(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<std::string> out;
  for (size_t i = 0; i < n; ++i) {
    std::string w;
    const size_t len = rng() % 12;
    for (size_t k = 0; k < len; ++k) w.push_back(static_cast<char>(0x21 + rng() % 0x5E));
    out.push_back(w);
  }
  return out;
}

TEST(WordIds, SameNumberEveryTimeAndOnEveryThread) {
  zb::WordIds ids(64 << 20);
  const std::vector<std::string> words = some_words(20000, 1);
  std::vector<std::vector<uint32_t>> got(4);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < got.size(); ++t) {
    // Each thread appends only to its own got[t], and the outer vector keeps its size, so the
    // results need no lock; t is copied because the loop goes on changing it.
    threads.emplace_back([&, t] {
      zb::WordIdCache cache(ids, t == 0 ? 4096 : 1 << 20);  // the first forgets often
      for (const std::string& w : words) got[t].push_back(cache.id(w));
    });
  }
  for (std::thread& t : threads) t.join();
  std::map<std::string, uint32_t> seen;
  for (size_t i = 0; i < words.size(); ++i) {
    for (size_t t = 0; t < got.size(); ++t) ASSERT_EQ(got[t][i], got[0][i]) << words[i];
    ASSERT_NE(got[0][i], 0u);
    EXPECT_EQ(ids.bytes(got[0][i]), words[i]);
    // For a repeated word emplace keeps the first entry, so the next check compares this number
    // with the one from its first occurrence.
    auto [it, fresh] = seen.emplace(words[i], got[0][i]);
    EXPECT_EQ(it->second, got[0][i]);
  }
  std::set<uint32_t> distinct;
  for (const auto& [w, id] : seen) distinct.insert(id);
  EXPECT_EQ(distinct.size(), seen.size());
}

TEST(WordIds, RefusedWordsAndTheBudget) {
  zb::WordIds ids(200 << 10);
  zb::WordIdCache cache(ids, 1 << 20);
  const std::string longest(zb::WordIds::kLongest, 'x');
  // The length 3 is passed because a string built from the literal alone would end at the NUL.
  for (const std::string& w : {std::string("a\tb"), std::string("a\0b", 3), longest + "x"})
    EXPECT_EQ(cache.id(w), 0u) << w.size();
  EXPECT_NE(cache.id(longest), 0u);
  EXPECT_NE(cache.id(""), 0u);
  // Numbers run out with the budget; the numbered stay numbered, and a
  // word refused once is refused again.
  const std::vector<std::string> words = some_words(40000, 2);
  std::vector<uint32_t> first;
  for (const std::string& w : words) first.push_back(cache.id(w));
  const size_t numbered = std::count_if(first.begin(), first.end(), [](uint32_t v) { return v; });
  EXPECT_GT(numbered, 100u);
  EXPECT_LT(numbered, words.size() / 2);
  zb::WordIdCache other(ids, 1 << 20);
  // The new cache starts without the first one's entries, so a refusal has to hold in the shared
  // numbers too.
  for (size_t i = 0; i < words.size(); ++i) EXPECT_EQ(other.id(words[i]), first[i]) << words[i];
}

TEST(WordIds, RanksFollowTheBytesAsNumbersAreAdded) {
  zb::WordIds ids(64 << 20);
  std::vector<std::string> words = some_words(3000, 3);
  for (size_t round = 0; round < 3; ++round) {
    for (size_t i = round * 1000; i < (round + 1) * 1000; ++i) ids.id(words[i], hash_of(words[i]));
    const std::shared_ptr<const zb::IdRanks> r = ids.ranks();
    const std::set<std::string> distinct(words.begin(), words.begin() + (round + 1) * 1000);
    ASSERT_EQ(r->words.size(), distinct.size());
    for (size_t k = 1; k < r->words.size(); ++k) ASSERT_LE(r->words[k - 1], r->words[k]);
    // Words of earlier rounds are checked again, since a new word that sorts before them moves
    // their ranks.
    for (size_t i = 0; i < (round + 1) * 1000; ++i) {
      const uint32_t id = ids.id(words[i], hash_of(words[i]));
      EXPECT_EQ(r->words[r->rank[id]], words[i]);
    }
  }
}

// Keys of one, two and five numbers, each added once per "post" with its
// occurrences, come out as their bytes sorted, with the counts and posts
// a map of the bytes gives; the table grows on the way.
TEST(IdTable, CountsAndByteOrderOfTheKeys) {
  zb::WordIds ids(64 << 20);
  const std::vector<std::string> words = some_words(300, 4);
  std::vector<uint32_t> num;
  for (const std::string& w : words) num.push_back(ids.id(w, hash_of(w)));
  std::mt19937 rng(5);
  for (const size_t pieces : {1u, 2u, 5u}) {
    zb::IdTable table(pieces <= 2);
    std::map<std::string, std::pair<uint64_t, uint64_t>> want;
    std::vector<zb::IdTable::Item> batch;
    for (size_t post = 0; post < 4000; ++post) {  // one key a post
      uint32_t k[5];
      std::string bytes;
      for (size_t p = 0; p < pieces; ++p) {
        // One-piece keys come from 300 words. With 20 words, two pieces make at most 400 keys,
        // which repeat often in 4000 posts, while five make up to 3.2 million, which are mostly
        // new.
        const size_t i = rng() % (pieces == 1 ? 300 : 20);
        k[p] = num[i];
        if (p > 0) bytes.push_back(' ');
        bytes += words[i];
      }
      // Words of the same bytes have one number: their keys are one.
      const uint64_t times = 1 + rng() % 3;
      batch.push_back({zb::id_key(k, pieces), times});
      want[bytes].first += times;
      want[bytes].second += 1;
      if (batch.size() == 50) {
        table.add_batch(batch.data(), batch.size());
        batch.clear();
      }
    }
    // 4000 posts fill exactly 80 batches of 50, so this last call hands over an empty batch.
    table.add_batch(batch.data(), batch.size());
    ASSERT_EQ(table.size(), want.size());
    EXPECT_FALSE(table.would_pass(table.memory() * 4, 1));
    EXPECT_TRUE(table.would_pass(table.memory(), table.memory() / 16));
    const std::shared_ptr<const zb::IdRanks> r = ids.ranks();
    table.sort_by_bytes(*r);
    // std::map walks its strings in byte order, so entry i of the sorted table must be the map's
    // i-th key.
    auto it = want.begin();
    std::string key;
    uint64_t bytes = 0;
    for (size_t i = 0; i < table.size(); ++i, ++it) {
      table.key_bytes(i, *r, ' ', key);
      ASSERT_EQ(key, it->first) << pieces;
      EXPECT_EQ(table.tally(i).count, it->second.first);
      EXPECT_EQ(table.tally(i).tweets, it->second.second);
      zb::WordTally t;
      // The longest key is five words of 11 bytes and four blanks, 59 bytes, well within 16 bits.
      t.word_len = static_cast<uint16_t>(key.size());
      t.count = table.tally(i).count;
      t.tweets = table.tally(i).tweets;
      bytes += zb::run_record_size(t);
    }
    EXPECT_EQ(table.run_bytes(*r), bytes);
  }
}

}  // namespace
