// UTF-8 byte rules.
#include "runtime/utf8.h"

namespace zb {

namespace {

inline unsigned char byte(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]);
}

inline bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length a lead byte announces, and the range its second byte must
// fall in (which rules out overlong forms, surrogates and values past
// U+10FFFF).  0 for a byte that cannot lead.
struct Lead {
  unsigned char len, lo, hi;
};

inline Lead lead_of(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c < 0xC2) return {0, 0, 0};
  if (c < 0xE0) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c < 0xF0) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c < 0xF4) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

size_t utf8_sequence_length(std::string_view s, size_t i) {
  const Lead l = lead_of(byte(s, i));
  if (l.len <= 1) return l.len;
  if (i + l.len > s.size()) return 0;
  const unsigned char c1 = byte(s, i + 1);
  if (c1 < l.lo || c1 > l.hi) return 0;
  for (size_t k = 2; k < l.len; ++k) {
    if (!continuation(byte(s, i + k))) return 0;
  }
  return l.len;
}

namespace {

// The index of the first byte of s that belongs to no well-formed
// sequence; s.size() when there is none.
size_t first_invalid(std::string_view s) {
  size_t i = 0;
  const size_t n = s.size();
  while (i < n) {
    if (byte(s, i) < 0x80) {
      ++i;
      continue;
    }
    const size_t k = utf8_sequence_length(s, i);
    if (k == 0) return i;
    i += k;
  }
  return n;
}

}  // namespace

bool utf8_valid(std::string_view s) { return first_invalid(s) == s.size(); }

size_t utf8_drop_invalid(std::string& s) {
  const size_t n = s.size();
  // Nothing moves until the first bad byte.
  size_t r = first_invalid(s);
  if (r == n) return 0;
  size_t w = r;
  size_t dropped = 0;
  while (r < n) {
    const size_t k = byte(s, r) < 0x80 ? 1 : utf8_sequence_length(s, r);
    if (k == 0) {
      ++dropped;
      ++r;
      continue;
    }
    for (size_t j = 0; j < k; ++j) s[w++] = s[r++];
  }
  s.resize(w);
  return dropped;
}

size_t utf8_cut(std::string_view s, size_t width) {
  if (s.size() <= width) return s.size();
  // Step back from the cut over at most three continuation bytes to the
  // byte that leads the character holding s[width].
  size_t lead = width;
  while (lead > 0 && width - lead < 3 && continuation(byte(s, lead))) --lead;
  if (lead == width) return width;  // the cut falls before a character
  const size_t k = utf8_sequence_length(s, lead);
  return (k != 0 && lead + k > width) ? lead : width;
}

void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

size_t utf8_complete_length(std::string_view f) {
  const size_t n = f.size();
  size_t lead = n;
  while (lead > 0 && n - lead < 3 && continuation(byte(f, lead - 1))) --lead;
  if (lead == 0) return n;
  --lead;  // the byte before the continuation bytes, if any
  const Lead l = lead_of(byte(f, lead));
  if (l.len <= 1 || lead + l.len <= n) return n;
  // Fewer bytes than announced: check the ones present are its own.
  if (lead + 1 < n) {
    const unsigned char c1 = byte(f, lead + 1);
    if (c1 < l.lo || c1 > l.hi) return n;
  }
  return lead;
}

}  // namespace zb
