// The rank of a count among all the counts of a list, known before the
// list is in order.
//
// In a list by falling count, a row's rank is one more than the rows
// counted more than it (equal counts share the rank of the first of
// them), which is what RankCounter gives going down the list.  CountRanks
// gets there from the counts alone: each part of a list adds its counts
// to a CountRanks of its own, the parts are merged, and after finish()
// rank(c) is the rank of any row counted c.  The ranks can then be
// written on whichever thread makes a row, in any order.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace zb {

class CountRanks {
 public:
  CountRanks() : small_(kSmall, 0) {}

  void add(uint64_t count) {
    if (count < kSmall) ++small_[count];
    else large_.push_back(count);
  }
  void merge(const CountRanks& other) {
    for (size_t c = 0; c < kSmall; ++c) small_[c] += other.small_[c];
    large_.insert(large_.end(), other.large_.begin(), other.large_.end());
  }
  // After the last add() or merge().
  void finish() {
    std::sort(large_.begin(), large_.end(), std::greater<uint64_t>());
    above_.assign(kSmall, 0);
    uint64_t more = large_.size();
    for (size_t c = kSmall; c-- > 0;) {
      above_[c] = more;
      more += small_[c];
    }
  }
  uint64_t rank(uint64_t count) const {
    if (count < kSmall) return above_[count] + 1;
    // The large counts fall: those before the first not above count.
    const auto end = std::partition_point(large_.begin(), large_.end(),
                                          [count](uint64_t c) { return c > count; });
    return static_cast<uint64_t>(end - large_.begin()) + 1;
  }

 private:
  static constexpr size_t kSmall = 4096;
  std::vector<uint64_t> small_;  // how many rows have each count below kSmall
  std::vector<uint64_t> large_;  // the larger counts, one per row
  std::vector<uint64_t> above_;  // rows counted more than each small count
};

}  // namespace zb
