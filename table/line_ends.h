// How a text file that is imported is cut into lines, for every reader of
// one (the table engine's imports, the lean run's stream of lines): only
// the pair CR LF ends a line, a lone CR or LF is data, and one 0x1A that
// is the very last byte of the file is not data.
#pragma once

#include <cstring>
#include <string_view>

namespace zb {

// The end-of-file marker of the text files the system writes.
inline constexpr char kTextEndMarker = 0x1A;

// The CR of the first CR LF that lies wholly in [p, e), or nullptr.
inline const char* find_line_end(const char* p, const char* e) {
  while (p < e) {
    const char* cr = static_cast<const char*>(std::memchr(p, '\r', static_cast<size_t>(e - p)));
    if (cr == nullptr || cr + 1 >= e) return nullptr;
    if (cr[1] == '\n') return cr;
    p = cr + 1;
  }
  return nullptr;
}

// The CR of the last CR LF that lies wholly in [p, e), or nullptr.
inline const char* find_last_line_end(const char* p, const char* e) {
  std::string_view s(p, static_cast<size_t>(e - p));
  for (size_t lf = s.rfind('\n'); lf != std::string_view::npos && lf > 0;
       lf = s.rfind('\n', lf - 1)) {
    if (s[lf - 1] == '\r') return p + lf - 1;
  }
  return nullptr;
}

}  // namespace zb
