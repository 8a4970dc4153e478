// Spelling of result values shared by the CSV and the report.
#include "app/outputs/result_format.h"

#include <charconv>

namespace zb {

void append_percent(std::string& out, int64_t count, uint64_t total) {
  uint64_t hundredths = 0;
  if (total > 0 && count > 0) {
    const uint64_t c = static_cast<uint64_t>(count);
    if (c < (uint64_t{1} << 40) && total < (uint64_t{1} << 62)) {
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
  out.push_back(static_cast<char>('0' + hundredths / 10 % 10));
  out.push_back(static_cast<char>('0' + hundredths % 10));
}

std::string percent_text(int64_t count, uint64_t total) {
  std::string s;
  append_percent(s, count, total);
  return s;
}

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
size_t markup_utf8_length(std::string_view s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

// Appends text for element content or a quoted attribute: markup
// characters as references, control characters and bytes that are not
// UTF-8 as U+FFFD.
void append_markup_text(std::string& out, std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      case '\'': out += "&#39;"; ++i; continue;
      default: break;
    }
    const size_t n = markup_utf8_length(s, i);
    const unsigned char u = static_cast<unsigned char>(c);
    if (n == 0 || (n == 1 && (u < 0x20 || u == 0x7F))) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
}

}  // namespace zb
