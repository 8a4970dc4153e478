// UTF-8 byte rules: where a text may be cut, and which bytes are not
// UTF-8 at all.  Pure byte work, no character tables.
//
// A well-formed sequence is one of the shortest forms of a code point up
// to U+10FFFF, surrogates excluded (RFC 3629).  Everything else - a stray
// continuation byte, a lead byte without its continuations, an overlong
// form, a surrogate - is not UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace zb {

// Length of the well-formed sequence that starts at s[i]; 0 when the
// bytes there do not start one (i must be inside s).
size_t utf8_sequence_length(std::string_view s, size_t i);

// True when every byte of s belongs to a well-formed sequence.
bool utf8_valid(std::string_view s);

// Removes every byte that is not part of a well-formed sequence; returns
// how many were removed.  A text that is already UTF-8 is left untouched.
size_t utf8_drop_invalid(std::string& s);

// The longest prefix of s, at most width bytes, that does not end inside
// a well-formed sequence: a sequence that the cut at width would split is
// left out whole.  Bytes that are not UTF-8 count one by one.
size_t utf8_cut(std::string_view s, size_t width);

// How many bytes of s a field of width bytes keeps: all that fit, or with
// utf8 only whole characters (utf8_cut).
inline size_t field_cut(std::string_view s, size_t width, bool utf8) {
  if (s.size() <= width) return s.size();
  return utf8 ? utf8_cut(s, width) : width;
}

// Appends the shortest UTF-8 form of the code point c (at most U+10FFFF;
// a surrogate is written as its three bytes, which are not UTF-8).
void utf8_append(std::string& out, char32_t c);

// Within a fixed-width field of the given bytes: the length without a
// trailing incomplete sequence (a lead byte and the continuation bytes
// that follow it to the field's end, fewer than the lead byte announces).
// A field cut out of a longer line ends that way when the cut fell inside
// a character.
size_t utf8_complete_length(std::string_view field);

}  // namespace zb
