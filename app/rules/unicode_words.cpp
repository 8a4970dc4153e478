// The Unicode word rules, on ICU's character properties, normalisation,
// case mapping and word-break rules.
#include "app/rules/unicode_words.h"

#ifdef ZB_HAVE_ICU

#include <unicode/uchar.h>
#include <unicode/uversion.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "app/rules/icu_text.h"

namespace zb {

using namespace icutext;

namespace {

inline bool keycap_base(UChar32 c) { return (c >= '0' && c <= '9') || c == '#' || c == '*'; }

// One emoji element at s[i]: its end, or i when none starts there.
size_t emoji_element(std::string_view s, size_t i, bool after_zwj) {
  const size_t n = s.size();
  size_t j = i;
  const UChar32 c = next_cp(s, j);
  if (keycap_base(c)) {
    size_t k = j;
    if (k < n && cp_at(s, k) == kVs16) next_cp(s, k);
    if (k < n && cp_at(s, k) == kKeycap) {
      next_cp(s, k);
      return k;
    }
    return i;
  }
  if (has(c, kRegional)) {
    size_t k = j;
    if (k < n && has(cp_at(s, k), kRegional)) next_cp(s, k);
    return k;
  }
  bool vs = false;
  if (!has(c, kEmojiPresentation)) {
    // Shown as emoji only when asked: by U+FE0F, or inside a sequence
    // that a joiner already made one.
    // A skin tone makes one too (a modifier sequence such as ✌🏻).
    if (!has(c, kEmoji) && !(after_zwj && has(c, kPictographic))) return i;
    if (j < n && cp_at(s, j) == kVs16) {
      next_cp(s, j);
      vs = true;
    } else if (!after_zwj && !(has(c, kModifierBase) && j < n && has(cp_at(s, j), kEmojiModifier))) {
      return i;
    }
  }
  if (j < n && has(cp_at(s, j), kEmojiModifier)) next_cp(s, j);
  if (!vs && j < n && cp_at(s, j) == kVs16) next_cp(s, j);
  // A tag sequence (subdivision flags) ends with the cancel tag.
  size_t k = j;
  bool tags = false;
  while (k < n) {
    size_t t = k;
    const UChar32 g = next_cp(s, t);
    if (g < kTagFirst || g > kTagLast) break;
    tags = true;
    k = t;
  }
  if (tags && k < n) {
    size_t t = k;
    if (next_cp(s, t) == kTagEnd) j = t;
  }
  return j;
}

}  // namespace

bool unicode_available() { return true; }

bool unicode_ready(std::string* why) {
  try {
    tools();
    nfc();
    return true;
  } catch (const std::exception& e) {
    if (why) *why = e.what();
    return false;
  }
}

void nfc_upper(std::string_view s, std::string& out) {
  std::string normal;
  const std::string_view src = nfc_of(s, normal);
  out.clear();
  append_upper(src, out);
}

size_t emoji_length(std::string_view s, size_t i) {
  const size_t n = s.size();
  if (i >= n) return 0;
  const unsigned char b = byte_at(s, i);
  if (b < 0x80) {
    // Only a keycap starts with an ASCII character: its next byte leads
    // U+FE0F or U+20E3.
    if (i + 1 >= n || (byte_at(s, i + 1) != 0xEF && byte_at(s, i + 1) != 0xE2)) return 0;
  }
  size_t end = emoji_element(s, i, false);
  if (end == i) return 0;
  // Joined elements.
  while (end < n) {
    size_t j = end;
    if (next_cp(s, j) != kZwj || j >= n) break;
    const size_t e2 = emoji_element(s, j, true);
    if (e2 == j) break;
    end = e2;
  }
  return end - i;
}

bool is_emoji_word(std::string_view word) { return !word.empty() && emoji_length(word, 0) > 0; }

namespace {

// What the filter does with an ASCII byte.
enum AsciiAction : unsigned char { kDrop, kKeep, kBlank, kKeycapBase };

constexpr std::array<unsigned char, 128> make_ascii_actions() {
  std::array<unsigned char, 128> a{};
  for (int c = 'A'; c <= 'Z'; ++c) a[c] = kKeep;
  for (int c = '0'; c <= '9'; ++c) a[c] = kKeycapBase;
  a['#'] = kKeycapBase;
  a['*'] = kDrop;  // a keycap base too, checked below; alone it goes
  a['&'] = a['@'] = a['_'] = kKeep;
  for (int c = 9; c <= 13; ++c) a[c] = kBlank;
  a[' '] = kBlank;
  return a;
}
constexpr std::array<unsigned char, 128> kAsciiActions = make_ascii_actions();

}  // namespace

void filter_unicode(std::string_view s, std::string& out, bool separate_emoji) {
  const size_t n = s.size();
  // An emoji of four bytes may gain two blanks: half again is room enough.
  out.resize(n + n / 2 + 8);
  char* const base = out.data();
  char* w = base;
  auto word_char_before = [&] { return w != base && w[-1] != ' '; };
  auto put_emoji = [&](size_t i, size_t len) {
    if (separate_emoji && word_char_before()) *w++ = ' ';
    std::memcpy(w, s.data() + i, len);
    w += len;
    if (separate_emoji) *w++ = ' ';
  };
  size_t i = 0;
  while (i < n) {
    const unsigned char b = byte_at(s, i);
    if (b < 0x80) {
      const unsigned char act = kAsciiActions[b];
      if (act == kKeep) {
        *w++ = static_cast<char>(b);
      } else if (act == kBlank) {
        *w++ = ' ';
      } else if (act == kKeycapBase || b == '*') {
        const size_t em = emoji_length(s, i);
        if (em > 0) {
          put_emoji(i, em);
          i += em;
          continue;
        }
        if (act == kKeycapBase) *w++ = static_cast<char>(b);
      }
      ++i;
      continue;
    }
    size_t j = i;
    const UChar32 c = next_cp(s, j);
    const uint16_t f = classes(c);
    if (f & (kEmoji | kRegional)) {
      const size_t em = emoji_length(s, i);
      if (em > 0) {
        put_emoji(i, em);
        i += em;
        continue;
      }
    }
    if (f & kWhite) {
      *w++ = ' ';
    } else if ((f & kWordChar) || ((f & (kMark | kTagSpecial)) && word_char_before())) {
      std::memcpy(w, s.data() + i, j - i);
      w += j - i;
    }
    i = j;
  }
  out.resize(static_cast<size_t>(w - base));
}

namespace {

// True when w holds a character other than the ones kept inside words
// (a wave dash or a middle dot that the dictionary split left alone).
bool more_than_specials(std::string_view w) {
  size_t i = 0;
  while (i < w.size()) {
    if (!has(next_cp(w, i), kTagSpecial)) return true;
  }
  return false;
}

// Splits one blank-free piece that holds dictionary text.  A tag (a # or
// @ at the start of the piece or after dictionary text) runs to the end
// of the piece, unsplit.
void split_dictionary(std::string_view piece,
                      const std::function<void(std::string_view)>& on_word) {
  const size_t n = piece.size();
  size_t seg = 0;  // start of the text not yet given out
  size_t i = 0;
  if (piece[0] == '#' || piece[0] == '@') {
    on_word(piece);
    return;
  }
  while (i < n) {
    size_t j = i;
    const UChar32 c = next_cp(piece, j);
    if (!has(c, kDictionary)) {
      i = j;
      continue;
    }
    // The run of dictionary letters (with their marks) from i.
    size_t end = j;
    while (end < n) {
      size_t k = end;
      const UChar32 d = next_cp(piece, k);
      if (!has(d, kDictionary | kMark)) break;
      end = k;
    }
    const std::string_view before = piece.substr(seg, i - seg);
    if (!before.empty()) {
      if (before[0] == '#' || before[0] == '@') break;  // a tag: the rest whole
      if (more_than_specials(before)) on_word(before);
    }
    const std::string_view run = piece.substr(i, end - i);
    for_each_break(run, [&](size_t from, size_t to, int32_t) {
      const std::string_view w = run.substr(from, to - from);
      if (more_than_specials(w)) on_word(w);
    });
    i = seg = end;
  }
  if (seg < n && more_than_specials(piece.substr(seg))) on_word(piece.substr(seg));
}

}  // namespace

void split_unicode(std::string_view s, const std::function<void(std::string_view)>& on_word) {
  const size_t n = s.size();
  size_t p = 0;
  while (p < n) {
    while (p < n && s[p] == ' ') ++p;
    if (p >= n) break;
    size_t q = p;
    bool wide = false;  // holds a character of three bytes or more
    while (q < n && s[q] != ' ') {
      if (byte_at(s, q) >= 0xE0) wide = true;
      ++q;
    }
    const std::string_view piece = s.substr(p, q - p);
    if (wide && !is_emoji_word(piece)) {
      split_dictionary(piece, on_word);
    } else {
      on_word(piece);
    }
    p = q;
  }
}

bool unicode_numeric_word(std::string_view w) {
  size_t i = 0;
  while (i < w.size()) {
    const UChar32 c = next_cp(w, i);
    if (u_charType(c) != U_DECIMAL_DIGIT_NUMBER) return false;
    if (u_charDigitValue(c) > 0) return true;
  }
  return false;
}

}  // namespace zb

#else  // a build without ICU

#include <stdexcept>

namespace zb {

namespace {
[[noreturn]] void missing() {
  throw std::logic_error("the Unicode word rules need a build with ICU");
}
}  // namespace

bool unicode_available() { return false; }
bool unicode_ready(std::string* why) {
  if (why) *why = "built without ICU";
  return false;
}
void nfc_upper(std::string_view, std::string&) { missing(); }
size_t emoji_length(std::string_view, size_t) { missing(); }
bool is_emoji_word(std::string_view) { missing(); }
void filter_unicode(std::string_view, std::string&, bool) { missing(); }
void split_unicode(std::string_view, const std::function<void(std::string_view)>&) { missing(); }
bool unicode_numeric_word(std::string_view) { missing(); }

}  // namespace zb

#endif

namespace zb {

void fold_tag_signs(std::string& s) {
  // ＃ is EF BC 83, ＠ is EF BC A0.
  size_t at = s.find("\xEF\xBC");
  if (at == std::string::npos) return;
  size_t w = at;
  for (size_t r = at; r < s.size();) {
    if (r + 2 < s.size() && s[r] == '\xEF' && s[r + 1] == '\xBC' &&
        (s[r + 2] == '\x83' || s[r + 2] == '\xA0')) {
      s[w++] = s[r + 2] == '\x83' ? '#' : '@';
      r += 3;
    } else {
      s[w++] = s[r++];
    }
  }
  s.resize(w);
}

}  // namespace zb
