// Plain reference versions of the string rules, written for obviousness
// rather than speed: byte loops, no library searches.  The fuzz targets
// compare the real functions against these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zbref {

// Three-way comparison with exact comparison off: 0 equal, -1 less, 1 greater.
inline int compare(std::string_view a, std::string_view b) {
  if (b.size() == 0) return 0;
  if (a.size() == 0) return -1;
  size_t n = a.size() < b.size() ? a.size() : b.size();
  for (size_t i = 0; i < n; ++i) {
    unsigned char x = static_cast<unsigned char>(a[i]);
    unsigned char y = static_cast<unsigned char>(b[i]);
    if (x < y) return -1;
    if (x > y) return 1;
  }
  return a.size() >= b.size() ? 0 : -1;
}

// 1-based position of find in s starting the search at position from.
inline int64_t at_from(std::string_view find, std::string_view s, size_t from) {
  if (find.empty() || find.size() > s.size()) return 0;
  for (size_t i = from; i + find.size() <= s.size(); ++i) {
    bool same = true;
    for (size_t k = 0; k < find.size(); ++k) {
      if (s[i + k] != find[k]) {
        same = false;
        break;
      }
    }
    if (same) return static_cast<int64_t>(i) + 1;
  }
  return 0;
}

inline int64_t at(std::string_view find, std::string_view s) { return at_from(find, s, 0); }

inline bool contains(std::string_view a, std::string_view b) { return at(a, b) != 0; }

inline std::string substr(std::string_view s, int64_t start,
                          std::optional<int64_t> count = std::nullopt) {
  int64_t len = static_cast<int64_t>(s.size());
  if (start == 0) start = 1;
  if (start < 0) {
    start = len + start + 1;
    if (start < 1) start = 1;
  }
  if (start > len) return "";
  int64_t take = len - start + 1;
  if (count && *count < take) take = *count;
  if (take <= 0) return "";
  return std::string(s.substr(static_cast<size_t>(start - 1), static_cast<size_t>(take)));
}

inline std::string strtran(std::string_view s, std::string_view find, std::string_view repl) {
  if (find.empty() || find.size() > s.size()) return std::string(s);
  std::string out;
  size_t i = 0;
  while (i < s.size()) {
    if (i + find.size() <= s.size() && s.substr(i, find.size()) == find) {
      out += repl;
      i += find.size();
    } else {
      out.push_back(s[i]);
      ++i;
    }
  }
  return out;
}

inline std::string trim(std::string_view s) {
  std::string out(s);
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

inline std::string upper(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  return out;
}

inline std::string lower(std::string_view s) {
  std::string out;
  for (char c : s) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return out;
}

inline std::string space(int64_t n) {
  std::string out;
  for (int64_t i = 0; i < n; ++i) out.push_back(' ');
  return out;
}

// The string cut or padded with blanks to exactly width bytes, as a
// character field holds it.
inline std::string field(std::string_view s, size_t width) {
  std::string out(s.substr(0, s.size() < width ? s.size() : width));
  out.append(width - out.size(), ' ');
  return out;
}

}  // namespace zbref
