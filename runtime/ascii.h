// ASCII letter case and character classes.
//
// The engine's names, keys and words are compared and upper-cased by the
// ASCII rules only: bytes 0x80 and above are never letters and never
// change.  These are the one place those rules are written.
#pragma once

#include <string>
#include <string_view>

namespace zb::ascii {

constexpr bool is_lower(char c) { return c >= 'a' && c <= 'z'; }
constexpr bool is_upper(char c) { return c >= 'A' && c <= 'Z'; }
constexpr bool is_letter(char c) { return is_lower(c) || is_upper(c); }
constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr char to_upper(char c) { return is_lower(c) ? static_cast<char>(c - 32) : c; }
constexpr char to_lower(char c) { return is_upper(c) ? static_cast<char>(c + 32) : c; }

inline void upper_in_place(std::string& s) {
  for (char& c : s) c = to_upper(c);
}
inline void lower_in_place(std::string& s) {
  for (char& c : s) c = to_lower(c);
}

// a equals b upper-cased, letter case ignored on a's side only: b is
// already upper case (a keyword, a driver name).
inline bool equals_upper(std::string_view a, std::string_view upper_b) {
  if (a.size() != upper_b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (to_upper(a[i]) != upper_b[i]) return false;
  return true;
}

}  // namespace zb::ascii
