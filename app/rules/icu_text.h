// ICU's character properties, normalisation, case maps and word breaks,
// as the word rules use them (the Unicode rules and the tweet rules).
//
// Only a build with ICU (ZB_HAVE_ICU) includes this header.  The text
// given is well-formed UTF-8: the callers drop bad bytes first.  The case
// map and the word-break iterator are per thread (the lean run counts on
// several); the property table and the normaliser are shared, built once.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/normalizer2.h>
#include <unicode/ucasemap.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace zb::icutext {

inline unsigned char byte_at(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// The code point at s[i] and the index after it.
inline UChar32 next_cp(std::string_view s, size_t& i) {
  UChar32 c;
  const int32_t n = static_cast<int32_t>(s.size());
  int32_t k = static_cast<int32_t>(i);
  // ICU's macro narrows an int to a byte within itself.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wconversion"
  U8_NEXT(s.data(), k, n, c);
#pragma GCC diagnostic pop
  i = static_cast<size_t>(k);
  return c;
}

inline UChar32 cp_at(std::string_view s, size_t i) { return next_cp(s, i); }

// The code point that ends before s[i] (i > 0).
inline UChar32 cp_before(std::string_view s, size_t i) {
  size_t k = i - 1;
  while (k > 0 && (byte_at(s, k) & 0xC0) == 0x80) --k;
  return cp_at(s, k);
}

inline constexpr UChar32 kVs16 = 0xFE0F;    // emoji presentation selector
inline constexpr UChar32 kZwj = 0x200D;     // zero width joiner
inline constexpr UChar32 kKeycap = 0x20E3;  // combining enclosing keycap
inline constexpr UChar32 kTagFirst = 0xE0020, kTagLast = 0xE007E, kTagEnd = 0xE007F;

// What the rules ask of a character, as bits.
enum : uint16_t {
  kEmoji = 1 << 0,              // may be shown as emoji
  kEmojiPresentation = 1 << 1,  // shown as emoji by default
  kEmojiModifier = 1 << 2,      // skin tone
  kRegional = 1 << 3,           // regional indicator (half a flag)
  kPictographic = 1 << 4,       // extended pictographic
  kWhite = 1 << 5,              // white space of any kind
  kWordChar = 1 << 6,           // letter or decimal digit
  kMark = 1 << 7,               // combining mark
  kDictionary = 1 << 8,         // written without spaces: split by dictionary
  kTagSpecial = 1 << 9,         // kept inside tags and words (ZWNJ, ZWJ, geresh, middle dots ...)
  kLetter = 1 << 10,            // letter
  kModifierBase = 1 << 11,      // takes a skin tone even when shown as text by default
  kPunct = 1 << 12,             // punctuation
};

// The bits of c; for the Basic Multilingual Plane from a table made once.
uint16_t classes(UChar32 c);
inline bool has(UChar32 c, uint16_t bits) { return (classes(c) & bits) != 0; }

// The per-thread case map (root locale) and word-break iterator (root
// rules, with the dictionaries of the scripts written without spaces).
struct Tools {
  UCaseMap* casemap = nullptr;
  std::unique_ptr<icu::BreakIterator> words;
  Tools();
  ~Tools();
  Tools(const Tools&) = delete;
  Tools& operator=(const Tools&) = delete;
};
Tools& tools();

const icu::Normalizer2& nfc();

// s in NFC: s itself when it is already, otherwise the normal form put in
// buf.
std::string_view nfc_of(std::string_view s, std::string& buf);

// Walks the word-break iterator over text: on_segment(from, to, status)
// for every segment, with ICU's rule status (UBRK_WORD_*).  The iterator
// is left pointing at nothing when the walk ends.
template <class OnSegment>
void for_each_break(std::string_view text, OnSegment&& on_segment) {
  icu::BreakIterator& bi = *tools().words;
  UErrorCode e = U_ZERO_ERROR;
  UText ut = UTEXT_INITIALIZER;
  utext_openUTF8(&ut, text.data(), static_cast<int64_t>(text.size()), &e);
  bi.setText(&ut, e);
  if (U_FAILURE(e)) {
    utext_close(&ut);
    throw std::runtime_error(std::string("ICU word breaks: ") + u_errorName(e));
  }
  int32_t from = bi.first();
  for (int32_t to = bi.next(); to != icu::BreakIterator::DONE; from = to, to = bi.next()) {
    on_segment(static_cast<size_t>(from), static_cast<size_t>(to), bi.getRuleStatus());
  }
  // The iterator keeps its own shallow clone of the text; point it away
  // before the text's bytes go.
  utext_close(&ut);
}

// Appends s upper-cased (or lower-cased) by the full rules of the root
// locale.
void append_upper(std::string_view s, std::string& out);
void append_lower(std::string_view s, std::string& out);

}  // namespace zb::icutext
