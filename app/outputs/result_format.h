// How the extra outputs spell the values of a result row: the rank, and
// the share of all words counted (the category's name is category_name of
// run_files.h).
#pragma once

#include <cstdint>
#include <string>

namespace zb {

// count / total as a percentage with two decimals, rounded half up:
// "12.50"; "0.00" when total is 0.
std::string percent_text(int64_t count, uint64_t total);
void append_percent(std::string& out, int64_t count, uint64_t total);

// Ranks of rows that come in falling count: equal counts share the rank of
// the first of them (1, 2, 2, 4, ...).
class RankCounter {
 public:
  uint64_t next(int64_t count) {
    ++seen_;
    if (seen_ == 1 || count != last_) rank_ = seen_;
    last_ = count;
    return rank_;
  }

 private:
  uint64_t seen_ = 0;
  uint64_t rank_ = 0;
  int64_t last_ = 0;
};

}  // namespace zb
