// The Unicode word rules, on ICU's character properties, normalisation,
// case mapping and word-break rules.
#include "app/unicode_words.h"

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

#include <memory>
#include <stdexcept>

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
  U8_NEXT(s.data(), k, n, c);
  i = static_cast<size_t>(k);
  return c;
}

inline UChar32 cp_at(std::string_view s, size_t i) { return next_cp(s, i); }

constexpr UChar32 kVs16 = 0xFE0F;      // emoji presentation selector
constexpr UChar32 kZwj = 0x200D;       // zero width joiner
constexpr UChar32 kKeycap = 0x20E3;    // combining enclosing keycap
constexpr UChar32 kTagFirst = 0xE0020, kTagLast = 0xE007E, kTagEnd = 0xE007F;

inline bool prop(UChar32 c, UProperty p) { return u_hasBinaryProperty(c, p) != 0; }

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
  if (prop(c, UCHAR_REGIONAL_INDICATOR)) {
    size_t k = j;
    if (k < n && prop(cp_at(s, k), UCHAR_REGIONAL_INDICATOR)) next_cp(s, k);
    return k;
  }
  bool vs = false;
  if (!prop(c, UCHAR_EMOJI_PRESENTATION)) {
    // Shown as emoji only when asked: by U+FE0F, or inside a sequence
    // that a joiner already made one.
    if (!prop(c, UCHAR_EMOJI) && !(after_zwj && prop(c, UCHAR_EXTENDED_PICTOGRAPHIC))) return i;
    if (j < n && cp_at(s, j) == kVs16) {
      next_cp(s, j);
      vs = true;
    } else if (!after_zwj) {
      return i;
    }
  }
  if (j < n && prop(cp_at(s, j), UCHAR_EMOJI_MODIFIER)) next_cp(s, j);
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

inline bool is_mark(UChar32 c) { return (U_GET_GC_MASK(c) & U_GC_M_MASK) != 0; }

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

std::string unicode_library_version() { return std::string("ICU ") + U_ICU_VERSION; }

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

void filter_unicode(std::string_view s, std::string& out, bool separate_emoji) {
  out.clear();
  out.reserve(s.size() + 8);
  const size_t n = s.size();
  auto word_char_before = [&] { return !out.empty() && out.back() != ' '; };
  size_t i = 0;
  while (i < n) {
    const unsigned char b = byte_at(s, i);
    const size_t em = emoji_length(s, i);
    if (em > 0) {
      if (separate_emoji && word_char_before()) out.push_back(' ');
      out.append(s.substr(i, em));
      if (separate_emoji) out.push_back(' ');
      i += em;
      continue;
    }
    if (b < 0x80) {
      if (b == ' ' || (b >= 9 && b <= 13)) {
        out.push_back(' ');
      } else if ((b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '#' || b == '&' ||
                 b == '@' || b == '_') {
        out.push_back(static_cast<char>(b));
      }
      ++i;
      continue;
    }
    size_t j = i;
    const UChar32 c = next_cp(s, j);
    if (u_isUWhiteSpace(c)) {
      out.push_back(' ');
    } else {
      const uint32_t gc = U_GET_GC_MASK(c);
      if ((gc & (U_GC_L_MASK | U_GC_ND_MASK)) != 0 ||
          ((gc & U_GC_M_MASK) != 0 && word_char_before())) {
        out.append(s.substr(i, j - i));
      }
    }
    i = j;
  }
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
    if (!dictionary_script(c)) {
      i = j;
      continue;
    }
    // The run of dictionary letters (with their marks) from i.
    size_t end = j;
    while (end < n) {
      size_t k = end;
      const UChar32 d = next_cp(piece, k);
      if (!dictionary_script(d) && !is_mark(d)) break;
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
std::string unicode_library_version() { return std::string(); }
void nfc_upper(std::string_view, std::string&) { missing(); }
size_t emoji_length(std::string_view, size_t) { missing(); }
bool is_emoji_word(std::string_view) { missing(); }
void filter_unicode(std::string_view, std::string&, bool) { missing(); }
void split_unicode(std::string_view, const std::function<void(std::string_view)>&) { missing(); }
bool unicode_numeric_word(std::string_view) { missing(); }

}  // namespace zb

#endif
