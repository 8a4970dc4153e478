// Fuzz target: the Unicode word rules of one line, on any bytes.  Every
// word and the link text are well-formed UTF-8 of at most 100 bytes, a
// word holds no white space and no control character, an ASCII word holds
// only A-Z, 0-9, #, &, @ and _, the count of dropped bytes is what the
// UTF-8 rules drop, and the stop-word cleaning gives well-formed text.
#include <string>

#include "app/rules/unicode_words.h"
#include "app/rules/word_rules.h"
#include "fuzz_support.h"
#include "runtime/utf8.h"

using zbfuzz::show;

namespace {

// Maps bytes onto pieces that the rules treat specially, so that emoji
// sequences, dictionary text, marks and bad bytes meet often.
std::string widen(std::string_view s) {
  static const char* const kPieces[] = {
      " ", "a", "#", "@", "&", "_", "1", "\xEF\xB8\x8F", "\xE2\x80\x8D", "\xE2\x83\xA3",
      "\xF0\x9F\x98\x82", "\xF0\x9F\x8F\xBD", "\xF0\x9F\x87\xAB", "\xE2\x9D\xA4", "\xCC\x81",
      "\xC3\x9F", "\xE6\x9D\xB1", "\xE4\xBA\xAC", "\xE3\x82\xBF", "\xE0\xB8\xA0", "\xE0\xB8\xB2",
      "\xD0\x96", "\xE3\x80\x80", "\xFF", "\xC3", "\x80", "http://", "&quot;", "\t", "\xF3\xA0\x81\xA7",
      "\xF3\xA0\x81\xBF", "I\xCC\x87",
  };
  constexpr size_t kCount = sizeof kPieces / sizeof kPieces[0];
  std::string out;
  for (unsigned char c : s) out += kPieces[c % kCount];
  return out;
}

void check_word(std::string_view w) {
  ZBFUZZ_CHECK(!w.empty() && w.size() <= 100, show(w));
  ZBFUZZ_CHECK(zb::utf8_valid(w), show(w));
  bool ascii = true;
  for (unsigned char c : w) {
    ZBFUZZ_CHECK(c > ' ', show(w));
    if (c >= 0x80) ascii = false;
  }
  if (ascii) {
    for (unsigned char c : w) {
      const bool kept = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#' ||
                        c == '&' || c == '@' || c == '_';
      ZBFUZZ_CHECK(kept, show(w));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || !zb::unicode_available()) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  const bool wide = static_cast<uint8_t>(all[0]) & 1;
  std::string_view body = all.substr(1);
  if (body.size() > 1600) body = body.substr(0, 1600);
  const std::string line = wide ? widen(body.substr(0, 400)) : std::string(body);

  zb::LineWords lw;
  zb::extract_line(line, zb::WordRules::Unicode, lw);
  for (size_t i = 0; i < lw.size(); ++i) check_word(lw.word(i));
  ZBFUZZ_CHECK(lw.links.size() <= 100 && zb::utf8_valid(lw.links), show(lw.links));

  // The dropped bytes are those of the line as the field keeps it.
  std::string kept = line.size() >= 1360 ? line.substr(0, 1360) : line;
  kept.resize(zb::utf8_complete_length(kept));
  if (line.size() < 1360) kept = line;
  while (!kept.empty() && kept.back() == ' ') kept.pop_back();
  ZBFUZZ_CHECK(zb::utf8_drop_invalid(kept) == lw.invalid_bytes, show(line));

  const std::string stop = zb::clean_stop_field(line.substr(0, 40), zb::WordRules::Unicode);
  ZBFUZZ_CHECK(zb::utf8_valid(stop), show(stop));
  return 0;
}
