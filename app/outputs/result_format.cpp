// Spelling of result values shared by the CSV and the report.
#include "app/outputs/result_format.h"

#include <charconv>

namespace zb {

void append_percent(std::string& out, int64_t count, uint64_t total) {
  uint64_t hundredths = 0;
  if (total > 0 && count > 0) {
    const uint64_t c = static_cast<uint64_t>(count);
    // Within these bounds c * 20000 stays below 2^55 and the sum below 2^63, so 64 bits hold every
    // step.
    if (c < (uint64_t{1} << 40) && total < (uint64_t{1} << 62)) {
      // Adding total before dividing by 2 * total rounds half up: 2 of 3 gives 40003 / 6 = 6667,
      // spelled "66.67".
      hundredths = (c * 20000 + total) / (2 * total);
    } else {  // exact in 128 bits whatever the counts
      const unsigned __int128 n = static_cast<unsigned __int128>(c) * 20000u + total;
      hundredths = static_cast<uint64_t>(n / (2 * static_cast<unsigned __int128>(total)));
    }
  }
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, hundredths / 100);
  out.append(buf, r.ptr);
  out.push_back('.');
  // Both decimals are always written, so 5 hundredths come out as "0.05".
  out.push_back(static_cast<char>('0' + hundredths / 10 % 10));
  out.push_back(static_cast<char>('0' + hundredths % 10));
}

std::string percent_text(int64_t count, uint64_t total) {
  std::string s;
  append_percent(s, count, total);
  return s;
}

}  // namespace zb
