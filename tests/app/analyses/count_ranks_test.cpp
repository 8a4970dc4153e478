// The ranks worked out from the counts alone are those of the list in
// order, as RankCounter gives them going down it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "app/analyses/count_ranks.h"
#include "app/outputs/result_format.h"

namespace {

TEST(CountRanks, AreTheRanksOfTheListInOrder) {
  const struct {
    const char* what;
    uint64_t most;  // counts drawn from 1 to this
  } cases[] = {{"small counts, many ties", 5}, {"counts on both sides of the table's end", 9000},
               {"large counts only", 1u << 30}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::mt19937_64 rng(3);
    std::vector<uint64_t> counts(20000);
    for (uint64_t& n : counts) n = c.most > 9000 ? (c.most >> 1) + rng() % (c.most >> 1) : 1 + rng() % c.most;
    // Three parts of the list, merged, as the parts of a channel give them.
    std::vector<zb::CountRanks> parts(3);
    for (size_t i = 0; i < counts.size(); ++i) parts[i % 3].add(counts[i]);
    zb::CountRanks ranks;
    for (const zb::CountRanks& p : parts) ranks.merge(p);
    ranks.finish();
    std::sort(counts.begin(), counts.end(), std::greater<uint64_t>());
    zb::RankCounter going_down;
    for (size_t i = 0; i < counts.size(); ++i)
      ASSERT_EQ(ranks.rank(counts[i]), going_down.next(static_cast<int64_t>(counts[i]))) << "at " << i;
  }
}

}  // namespace
