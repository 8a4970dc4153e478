// ICU's tools for the word rules: the property table, the per-thread case
// map and word-break iterator, NFC and the case maps of whole texts.
#ifdef ZB_HAVE_ICU

#include "app/rules/icu_text.h"

#include <unicode/bytestream.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <stdexcept>
#include <vector>

namespace zb::icutext {

namespace {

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

// The characters besides letters, marks, digits and _ that a tag holds: the
// joiners of Persian, Sinhala and the emoji, the Hebrew geresh, gershayim
// and maqaf, the Cyrillic kavyka, the Japanese wave dashes, voicing marks,
// double hyphen, middle dot and ditto mark, the Tibetan tsheg and the
// Catalan middle dot.
bool tag_special(UChar32 c) {
  switch (c) {
    case 0x200C: case 0x200D: case 0xA67E: case 0x05BE: case 0x05F3: case 0x05F4:
    case 0xFF5E: case 0x301C: case 0x309B: case 0x309C: case 0x30A0: case 0x30FB:
    case 0x3003: case 0x0F0B: case 0x0F0C: case 0x00B7:
      return true;
    default:
      return false;
  }
}

uint16_t classify(UChar32 c) {
  uint16_t f = 0;
  if (u_hasBinaryProperty(c, UCHAR_EMOJI)) f |= kEmoji;
  if (u_hasBinaryProperty(c, UCHAR_EMOJI_PRESENTATION)) f |= kEmojiPresentation;
  if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER)) f |= kEmojiModifier;
  if (u_hasBinaryProperty(c, UCHAR_EMOJI_MODIFIER_BASE)) f |= kModifierBase;
  if (u_hasBinaryProperty(c, UCHAR_REGIONAL_INDICATOR)) f |= kRegional;
  if (u_hasBinaryProperty(c, UCHAR_EXTENDED_PICTOGRAPHIC)) f |= kPictographic;
  if (u_isUWhiteSpace(c)) f |= kWhite;
  const uint32_t gc = U_GET_GC_MASK(c);
  if ((gc & (U_GC_L_MASK | U_GC_ND_MASK)) != 0) f |= kWordChar;
  if ((gc & U_GC_L_MASK) != 0) f |= kLetter;
  if ((gc & U_GC_M_MASK) != 0) f |= kMark;
  if ((gc & U_GC_P_MASK) != 0) f |= kPunct;
  if (dictionary_script(c)) f |= kDictionary;
  if (tag_special(c)) f |= kTagSpecial;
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

[[noreturn]] void fail(const char* what, UErrorCode e) {
  throw std::runtime_error(std::string(what) + ": " + u_errorName(e));
}

using CaseFunction = int32_t (*)(const UCaseMap*, char*, int32_t, const char*, int32_t,
                                 UErrorCode*);

// Case maps may grow the text (ß -> SS); one more try with the size ICU
// asks for.
void append_mapped(CaseFunction map, std::string_view s, std::string& out) {
  const size_t at = out.size();
  out.resize(at + s.size() + s.size() / 2 + 16);
  for (int attempt = 0; attempt < 2; ++attempt) {
    UErrorCode e = U_ZERO_ERROR;
    const int32_t n = map(tools().casemap, out.data() + at, static_cast<int32_t>(out.size() - at),
                          s.data(), static_cast<int32_t>(s.size()), &e);
    if (e == U_BUFFER_OVERFLOW_ERROR) {
      out.resize(at + static_cast<size_t>(n));
      continue;
    }
    if (U_FAILURE(e)) fail("ICU case map", e);
    out.resize(at + static_cast<size_t>(n));
    return;
  }
  throw std::runtime_error("ICU case map: the text kept growing");
}

}  // namespace

uint16_t classes(UChar32 c) {
  static const uint16_t* const bmp = bmp_classes().data();
  return c >= 0 && c < 0x10000 ? bmp[c] : classify(c);
}

Tools::Tools() {
  UErrorCode e = U_ZERO_ERROR;
  casemap = ucasemap_open("", 0, &e);
  if (U_FAILURE(e)) fail("ICU case map", e);
  e = U_ZERO_ERROR;
  words.reset(icu::BreakIterator::createWordInstance(icu::Locale::getRoot(), e));
  if (U_FAILURE(e) || !words) fail("ICU word breaks", e);
}

Tools::~Tools() { ucasemap_close(casemap); }

Tools& tools() {
  thread_local Tools t;
  return t;
}

const icu::Normalizer2& nfc() {
  static const icu::Normalizer2* n = [] {
    UErrorCode e = U_ZERO_ERROR;
    const icu::Normalizer2* p = icu::Normalizer2::getNFCInstance(e);
    if (U_FAILURE(e) || !p) fail("ICU NFC", e);
    return p;
  }();
  return *n;
}

std::string_view nfc_of(std::string_view s, std::string& buf) {
  UErrorCode e = U_ZERO_ERROR;
  const icu::StringPiece sp(s.data(), static_cast<int32_t>(s.size()));
  if (nfc().isNormalizedUTF8(sp, e)) return s;
  e = U_ZERO_ERROR;
  buf.clear();
  icu::StringByteSink<std::string> sink(&buf, static_cast<int32_t>(s.size()));
  nfc().normalizeUTF8(0, sp, sink, nullptr, e);
  if (U_FAILURE(e)) fail("ICU NFC", e);
  return buf;
}

void append_upper(std::string_view s, std::string& out) {
  append_mapped(ucasemap_utf8ToUpper, s, out);
}

void append_lower(std::string_view s, std::string& out) {
  append_mapped(ucasemap_utf8ToLower, s, out);
}

}  // namespace zb::icutext

#endif  // ZB_HAVE_ICU
