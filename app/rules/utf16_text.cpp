// UTF-16 to UTF-8.
#include "app/rules/utf16_text.h"

#include "runtime/utf8.h"

namespace zb {

namespace {

// Tells from the first bytes of a text whether it is UTF-16, and turns such text into UTF-8. The
// two detectors only inspect the head they are given: one compares a byte-order mark, the other
// counts NUL bytes. The decoder converts whatever it is fed, so a mark left in its input comes out
// as U+FEFF. An odd byte and a high surrogate carry over from one feed() to the next, and finish()
// must follow the last piece to flush them.
constexpr uint32_t kReplacement = 0xFFFD;

}  // namespace

TextEncoding utf16_mark(std::string_view head) {
  if (head.size() < 2) return TextEncoding::Bytes;
  const unsigned char a = static_cast<unsigned char>(head[0]);
  const unsigned char b = static_cast<unsigned char>(head[1]);
  if (a == 0xFF && b == 0xFE) return TextEncoding::Utf16Le;
  if (a == 0xFE && b == 0xFF) return TextEncoding::Utf16Be;
  return TextEncoding::Bytes;
}

TextEncoding likely_utf16(std::string_view head) {
  const size_t pairs = head.size() / 2;
  if (pairs < 8) return TextEncoding::Bytes;
  size_t first_nul = 0, second_nul = 0;
  for (size_t i = 0; i < pairs; ++i) {
    first_nul += head[2 * i] == '\0';
    second_nul += head[2 * i + 1] == '\0';
  }
  // Ratios in whole numbers: with 8 pairs, most needs all 8 (70 is below 72) and few allows none
  // (10 is above 8).
  const auto most = [pairs](size_t n) { return n * 10 >= pairs * 9; };
  const auto few = [pairs](size_t n) { return n * 10 <= pairs; };
  if (most(second_nul) && few(first_nul)) return TextEncoding::Utf16Le;
  if (most(first_nul) && few(second_nul)) return TextEncoding::Utf16Be;
  return TextEncoding::Bytes;
}

const char* encoding_name(TextEncoding e) {
  switch (e) {
    case TextEncoding::Utf16Le: return "UTF-16LE";
    case TextEncoding::Utf16Be: return "UTF-16BE";
    case TextEncoding::Bytes: break;
  }
  return "bytes";
}

void Utf16Decoder::feed(std::string_view bytes, std::string& out) {
  size_t i = 0;
  while (i < bytes.size()) {
    unsigned first;
    if (odd_ >= 0) {
      first = static_cast<unsigned>(odd_);
      odd_ = -1;
    } else {
      first = static_cast<unsigned char>(bytes[i++]);
      if (i == bytes.size()) {
        odd_ = static_cast<int>(first);
        return;
      }
    }
    const unsigned second = static_cast<unsigned char>(bytes[i++]);
    const uint32_t unit = big_ ? (first << 8 | second) : (second << 8 | first);
    if (unit >= 0xDC00 && unit <= 0xDFFF) {  // a low surrogate
      // D83D followed by DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      utf8_append(out, high_ != 0 ? 0x10000 + ((high_ - 0xD800) << 10) + (unit - 0xDC00)
                               : kReplacement);
      high_ = 0;
      continue;
    }
    if (high_ != 0) utf8_append(out, kReplacement);  // a high one without its pair
    high_ = 0;
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      high_ = unit;
    } else {
      utf8_append(out, unit);
    }
  }
}

void Utf16Decoder::finish(std::string& out) {
  // A waiting surrogate and a waiting byte together give one U+FFFD.
  if (high_ != 0 || odd_ >= 0) utf8_append(out, kReplacement);
  high_ = 0;
  odd_ = -1;
}

}  // namespace zb
