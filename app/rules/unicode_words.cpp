// The Unicode word rules, on ICU's character properties, normalisation,
// case mapping and word-break rules.
#include "app/rules/unicode_words.h"

#ifdef ZB_HAVE_ICU

#include <unicode/brkiter.h>
#include <unicode/bytestream.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/uscript.h>
#include <unicode/utext.h>
#include <unicode/utf8.h>
#include <unicode/uversion.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace zb {

namespace {

inline unsigned char byte_at(std::string_view s, size_t i) {
  return static_cast<unsigned char>(s[i]);
}

// The code point at s[i] (well-formed text) and the index after it.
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

constexpr UChar32 kVs16 = 0xFE0F;      // emoji presentation selector
constexpr UChar32 kZwj = 0x200D;       // zero width joiner
constexpr UChar32 kKeycap = 0x20E3;    // combining enclosing keycap
constexpr UChar32 kTagFirst = 0xE0020, kTagLast = 0xE007E, kTagEnd = 0xE007F;

// What the rules ask of a character, as bits.  Taken from ICU's
// properties; for the Basic Multilingual Plane once, into a table, since
// a line asks it of every character.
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
};

bool dictionary_script(UChar32 c);

uint16_t classify(UChar32 c) {
  uint16_t f = 0;
  if (u_hasBinaryProperty(c, UCHAR_EMOJI)) f |= kEmoji;
  if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) f |= kEmojiPresentation;
  if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER)) f |= kEmojiModifier;
  if (u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR)) f |= kRegional;
  if (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC)) f |= kPictographic;
  if (u_isUWhiteSpace(c)) f |= kWhite;
  const uint32_t gc = U_GET_GC_MASK(c);
  if ((gc & (U_GC_L_MASK | U_GC_ND_MASK)) != 0) f |= kWordChar;
  if ((gc & U_GC_M_MASK) != 0) f |= kMark;
  if (dictionary_script(c)) f |= kDictionary;
  return f;
}

const std::vector<uint16_t>& bmp_classes() {
  static const std::vector<uint16_t> table = [] {
    std::vector<uint16_t> t(0x10000);
    for (UChar32 c = 0; c < 0x10000; ++c) t[static_cast<size_t>(c)] = classify(c);
    return t;
  }();
  return table;
}

inline uint16_t classes(UChar32 c) {
  static const uint16_t* const bmp = bmp_classes().data();
  return c >= 0 && c < 0x10000 ? bmp[c] : classify(c);
}

inline bool has(UChar32 c, uint16_t bits) { return (classes(c) & bits) != 0; }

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
    if (!has(c, kEmoji) && !(after_zwj && has(c, kPictographic))) return i;
    if (j < n && cp_at(s, j) == kVs16) {
      next_cp(s, j);
      vs = true;
    } else if (!after_zwj) {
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

// Text of dictionary scripts: split by the word-break rules' dictionaries.
bool dictionary_script(UChar32 c) {
  UErrorCode e = U_ZERO_ERROR;
  switch (uscript_getScript(c, &e)) {
    case USCRIPT_HAN:
    case USCRIPT_HIRAGANA:
    case USCRIPT_KATAKANA:
    case USCRIPT_THAI:
    case USCRIPT_LAO:
    case USCRIPT_KHMER:
    case USCRIPT_MYANMAR:
      return true;
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
      // The prolonged sound mark, the iteration marks and the voicing
      // marks belong to those scripts by their script extensions.
      return uscript_hasScript(c, USCRIPT_HAN) || uscript_hasScript(c, USCRIPT_HIRAGANA) ||
             uscript_hasScript(c, USCRIPT_KATAKANA);
    default:
      return false;
  }
}


// Per thread, since the lean run counts on several: the case map and the
// word-break iterator are costly to open and not to be shared.
struct Tools {
  UCaseMap* casemap = nullptr;
  std::unique_ptr<icu::BreakIterator> words;
  Tools() {
    UErrorCode e = U_ZERO_ERROR;
    casemap = ucasemap_open("", 0, &e);
    if (U_FAILURE(e)) throw std::runtime_error(std::string("ICU case map: ") + u_errorName(e));
    e = U_ZERO_ERROR;
    words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), e));
    if (U_FAILURE(e) || !words)
      throw std::runtime_error(std::string("ICU word breaks: ") + u_errorName(e));
  }
  ~Tools() { ucasemap_close(casemap); }
};

Tools& tools() {
  thread_local Tools t;
  return t;
}

const icu::Normalizer2& nfc() {
  static const icu::Normalizer2* n = [] {
    UErrorCode e = U_ZERO_ERROR;
    const icu::Normalizer2* p = icu::Normalizer2::getNFCInstance(e);
    if (U_FAILURE(e) || !p) throw std::runtime_error(std::string("ICU NFC: ") + u_errorName(e));
    return p;
  }();
  return *n;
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
  UErrorCode e = U_ZERO_ERROR;
  const icu::StringPiece sp(s.data(), static_cast<int32_t>(s.size()));
  std::string normal;
  std::string_view src = s;
  if (!nfc().isNormalizedUTF8(sp, e)) {
    e = U_ZERO_ERROR;
    icu::StringByteSink<std::string> sink(&normal, static_cast<int32_t>(s.size()));
    nfc().normalizeUTF8(0, sp, sink, nullptr, e);
    if (U_FAILURE(e)) throw std::runtime_error(std::string("ICU NFC: ") + u_errorName(e));
    src = normal;
  }
  // Upper case may grow the text (ß -> SS); one more try with the size
  // ICU asks for.
  out.resize(src.size() + src.size() / 2 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    e = U_ZERO_ERROR;
    const int32_t n = ucasemap_utf8ToUpper(tools().casemap, out.data(),
                                           static_cast<int32_t>(out.size()), src.data(),
                                           static_cast<int32_t>(src.size()), &e);
    if (e == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(static_cast<size_t>(n));
      continue;
    }
    if (U_FAILURE(e)) throw std::runtime_error(std::string("ICU upper case: ") + u_errorName(e));
    out.resize(static_cast<size_t>(n));
    return;
  }
  throw std::runtime_error("ICU upper case: the text kept growing");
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
    } else if ((f & kWordChar) || ((f & kMark) && word_char_before())) {
      std::memcpy(w, s.data() + i, j - i);
      w += j - i;
    }
    i = j;
  }
  out.resize(static_cast<size_t>(w - base));
}

namespace {

// Splits one blank-free piece that holds dictionary text.
void split_dictionary(std::string_view piece,
                      const std::function<void(std::string_view)>& on_word) {
  const size_t n = piece.size();
  icu::BreakIterator& bi = *tools().words;
  std::string joined;
  size_t seg = 0;  // start of the text not yet given out
  size_t i = 0;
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
    std::string_view before = piece.substr(seg, i - seg);
    std::string_view prefix;
    if (!before.empty()) {
      if (before.find_first_not_of("#@") == std::string_view::npos) {
        prefix = before;
      } else {
        on_word(before);
      }
    }
    const std::string_view run = piece.substr(i, end - i);
    UErrorCode e = U_ZERO_ERROR;
    UText ut = UTEXT_INITIALIZER;
    utext_openUTF8(&ut, run.data(), static_cast<int64_t>(run.size()), &e);
    bi.setText(&ut, e);
    if (U_FAILURE(e)) {
      utext_close(&ut);
      throw std::runtime_error(std::string("ICU word breaks: ") + u_errorName(e));
    }
    int32_t from = bi.first();
    for (int32_t to = bi.next(); to != icu::BreakIterator::DONE; from = to, to = bi.next()) {
      const std::string_view w = run.substr(static_cast<size_t>(from), static_cast<size_t>(to - from));
      if (!prefix.empty()) {
        joined.assign(prefix);
        joined.append(w);
        prefix = {};
        on_word(joined);
      } else {
        on_word(w);
      }
    }
    // The iterator keeps its own shallow clone of the text; point it away
    // before the run's bytes go.
    utext_close(&ut);
    i = seg = end;
  }
  if (seg < n) on_word(piece.substr(seg));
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
