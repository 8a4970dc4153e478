// Spelling of result values shared by the CSV and the report.
#include "app/result_format.h"

namespace zb {

std::string_view category_name(ResultCategory c) {
  switch (c) {
    case ResultCategory::Word: return "word";
    case ResultCategory::Hashtag: return "hashtag";
    case ResultCategory::Atsign: return "atsign";
    case ResultCategory::Asand: return "a_sand";
    case ResultCategory::Link: return "http";
    case ResultCategory::Emoji: return "emoji";
  }
  return "word";
}

std::string percent_text(int64_t count, uint64_t total) {
  uint64_t hundredths = 0;
  if (total > 0 && count > 0) {
    // Exact in 128 bits whatever the counts.
    const unsigned __int128 n = static_cast<unsigned __int128>(count) * 20000u + total;
    hundredths = static_cast<uint64_t>(n / (2 * static_cast<unsigned __int128>(total)));
  }
  std::string s = std::to_string(hundredths / 100);
  s.push_back('.');
  s.push_back(static_cast<char>('0' + hundredths / 10 % 10));
  s.push_back(static_cast<char>('0' + hundredths % 10));
  return s;
}

}  // namespace zb
