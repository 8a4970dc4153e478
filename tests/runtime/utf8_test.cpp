// UTF-8 byte rules: well-formed sequences, dropping bad bytes, cuts.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "runtime/utf8.h"

namespace zb {
namespace {

TEST(Utf8, WellFormedSequencesAndDroppedBytes) {
  // dropped counts bytes, not sequences: a four-byte character cut after three bytes counts as 3.
  struct Case {
    std::string in, kept;
    size_t dropped;
  };
  const Case cases[] = {
      {"plain", "plain", 0},
      {"\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x82", "\xC3\xA9\xE6\x9D\xB1\xF0\x9F\x98\x82", 0},
      {"a\xFF" "b", "ab", 1},
      {"\x80\xBF", "", 2},                    // continuation bytes alone
      {"\xC3(", "(", 1},                       // lead without continuation
      {"\xC0\x80\xC1\xBF", "", 4},             // overlong two-byte forms
      {"\xE0\x80\xAF", "", 3},                 // overlong three-byte form
      {"\xED\xA0\x80", "", 3},                 // surrogate
      {"\xF4\x90\x80\x80", "", 4},             // above U+10FFFF
      {"\xF0\x9F\x98", "", 3},                 // cut four-byte sequence
      {"x\xE6\x9D", "x", 2},
  };
  for (const Case& c : cases) {
    // The function edits its argument and returns the number of bytes removed, so it works on a
    // copy. The untouched input is then needed for utf8_valid, which must be true exactly when
    // nothing was dropped.
    std::string s = c.in;
    EXPECT_EQ(utf8_drop_invalid(s), c.dropped) << c.in;
    EXPECT_EQ(s, c.kept);
    EXPECT_EQ(utf8_valid(c.in), c.dropped == 0);
  }
}

TEST(Utf8, CutsEndOnCharacterBoundaries) {
  // In "a" plus a four-byte character, width 4 ends inside the character, so both lengths fall
  // back to 1.
  struct Cut {
    std::string s;
    size_t width, cut, complete;  // utf8_cut(s, width); utf8_complete_length(first width bytes)
  };
  const std::string e = "\xC3\xA9", han = "\xE6\x9D\xB1", face = "\xF0\x9F\x98\x82";
  const Cut cuts[] = {
      {"abc", 5, 3, 3},
      {"ab" + e, 3, 2, 2},
      {"ab" + e, 4, 4, 4},
      {"a" + han, 2, 1, 1},
      {"a" + han, 3, 1, 1},
      {"a" + han + "z", 4, 4, 4},
      {"a" + face, 4, 1, 1},
      {"a" + face + "z", 5, 5, 5},
      {"a\x80\x80\x80\x80", 3, 3, 3},  // stray continuations cut anywhere
      {"a\xC3(", 2, 2, 1},             // a bad lead byte: cut at width, yet incomplete
  };
  for (const Cut& c : cuts) {
    EXPECT_EQ(utf8_cut(c.s, c.width), c.cut) << c.s << " at " << c.width;
    // This function sees only the bytes before the width. For "a\xC3(" at 2 it cannot know that a
    // wrong byte follows and so reports 1, while utf8_cut sees the "(" and keeps 2.
    EXPECT_EQ(utf8_complete_length(std::string_view(c.s).substr(0, c.width)), c.complete)
        << c.s << " at " << c.width;
    // Without the flag, field_cut is a plain byte limit; with it, the cut must match utf8_cut.
    EXPECT_EQ(field_cut(c.s, c.width, false), std::min(c.s.size(), c.width));
    EXPECT_EQ(field_cut(c.s, c.width, true), c.cut);
  }
}

TEST(Utf8, AppendsTheShortestFormOfACodePoint) {
  // The values sit at the edges of the lengths: 0x7F is the last one-byte form, 0x7FF the last of
  // two bytes, 0x800 the first of three.
  const std::pair<char32_t, std::string> cases[] = {
      {U'A', "A"},          {0x7F, "\x7F"},         {0xE9, "\xC3\xA9"},      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"}, {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const auto& [c, want] : cases) {
    // The leading x shows that the bytes are added behind existing text.
    std::string out = "x";
    utf8_append(out, c);
    EXPECT_EQ(out, "x" + want) << static_cast<uint32_t>(c);
    EXPECT_TRUE(utf8_valid(out));
  }
}

}  // namespace
}  // namespace zb
