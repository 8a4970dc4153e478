// UTF-16 to UTF-8: the decoder on whole and on cut input, the byte-order
// mark, and the signs of UTF-16 without one.
#include <gtest/gtest.h>

#include <string>

#include "app/rules/utf16_text.h"

namespace zb {
namespace {

// The bytes of the code units in the order given.
std::string units(std::u16string_view s, bool big) {
  std::string out;
  for (char16_t u : s) {
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

TEST(Utf16Decoder, WholeAndCutEverywhere) {
  const struct {
    std::u16string in;
    std::string out;
  } cases[] = {
      {u"", ""},
      {u"abc\r\n", "abc\r\n"},
      {u"caf\u00e9 \u00fcber", "caf\xC3\xA9 \xC3\xBC" "ber"},
      {u"\u0928\u092e\u0938\u094d\u0924\u0947", "\xE0\xA4\xA8\xE0\xA4\xAE\xE0\xA4\xB8\xE0\xA5\x8D\xE0\xA4\xA4\xE0\xA5\x87"},
      {u"\U0001F600!", "\xF0\x9F\x98\x80!"},
      {std::u16string(u"a\0b", 3), std::string("a\0b", 3)},
      // Unpaired surrogates: a low one alone, a high one before a letter
      // and one at the very end.
      {u"\xDC00x", "\xEF\xBF\xBDx"},
      {u"\xD83Dx", "\xEF\xBF\xBDx"},
      {u"x\xD83D", "x\xEF\xBF\xBD"},
  };
  for (const bool big : {false, true}) {
    for (const auto& c : cases) {
      const std::string bytes = units(c.in, big);
      for (size_t cut = 0; cut <= bytes.size(); ++cut) {
        Utf16Decoder d(big ? TextEncoding::Utf16Be : TextEncoding::Utf16Le);
        std::string out;
        d.feed(std::string_view(bytes).substr(0, cut), out);
        d.feed(std::string_view(bytes).substr(cut), out);
        d.finish(out);
        EXPECT_EQ(out, c.out) << c.out << " cut at " << cut << (big ? " BE" : " LE");
      }
    }
  }
  // An odd byte left at the end.
  Utf16Decoder d(TextEncoding::Utf16Le);
  std::string out;
  d.feed(std::string_view("a\0b", 3), out);
  d.finish(out);
  EXPECT_EQ(out, "a\xEF\xBF\xBD");
}

TEST(Utf16Text, MarkAndLikelyOrder) {
  EXPECT_EQ(utf16_mark("\xFF\xFE" "a"), TextEncoding::Utf16Le);
  EXPECT_EQ(utf16_mark("\xFE\xFF"), TextEncoding::Utf16Be);
  EXPECT_EQ(utf16_mark("\xEF\xBB\xBF" "a"), TextEncoding::Bytes);  // UTF-8's mark
  EXPECT_EQ(utf16_mark("\xFF"), TextEncoding::Bytes);
  const std::u16string text = u"#tag some words\r\n";
  EXPECT_EQ(likely_utf16(units(text, false)), TextEncoding::Utf16Le);
  EXPECT_EQ(likely_utf16(units(text, true)), TextEncoding::Utf16Be);
  EXPECT_EQ(likely_utf16("#tag some words\r\n"), TextEncoding::Bytes);
  EXPECT_EQ(likely_utf16(std::string(40, '\0')), TextEncoding::Bytes);  // NULs only
  EXPECT_EQ(likely_utf16(units(u"short", false)), TextEncoding::Bytes);  // too few pairs
  EXPECT_STREQ(encoding_name(TextEncoding::Utf16Le), "UTF-16LE");
  EXPECT_STREQ(encoding_name(TextEncoding::Utf16Be), "UTF-16BE");
}

}  // namespace
}  // namespace zb
