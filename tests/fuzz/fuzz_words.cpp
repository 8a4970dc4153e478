// Fuzz target: link collection, cleaning and the word split of one line
// against a literal reference: the link loop with AT and SUBSTR, the six
// replacement passes, the filter deleting one character at a time, and the
// word loop over the 1360-character field image.
#include <string>
#include <vector>

#include "app/rules/word_extract.h"
#include "fuzz_support.h"
#include "ref_words.h"
#include "reference.h"

using zbfuzz::show;

namespace {

using namespace zbref;

std::string show_words(const std::vector<std::string>& w) {
  std::string out = "[";
  for (const auto& s : w) out += show(s) + " ";
  return out + "]";
}

void check_line(const std::string& raw) {
  // The line as the LINE field holds it.
  std::string field = zbref::field(raw, kWidth);
  std::string trimmed = zbref::trim(field);

  std::string links = zb::collect_links(trimmed);
  ZBFUZZ_CHECK(links == ref_links(field), show(trimmed) + " got " + show(links));

  std::string cleaned = zb::clean_line(field);
  std::string want_clean = ref_clean_line(field);
  ZBFUZZ_CHECK(cleaned == want_clean, show(trimmed) + " got " + show(cleaned));

  std::vector<std::string> words = zb::split_words(cleaned);
  std::vector<std::string> want_words = ref_words(want_clean);
  ZBFUZZ_CHECK(words == want_words, show(cleaned) + "\ngot  " + show_words(words) +
                                        "\nwant " + show_words(want_words));
  for (const auto& w : words) {
    ZBFUZZ_CHECK(zb::has_http(w) == zbref::contains("HTTP", w), show(w));
  }
}

// The cleaning steps on their own, on any text.
void check_steps(const std::string& s) {
  std::string n = s;
  zb::normalise(n);
  ZBFUZZ_CHECK(n == ref_normalise(s), show(s) + " got " + show(n));
  std::string f = s;
  zb::filter_chars(f);
  ZBFUZZ_CHECK(f == ref_filter(s), show(s) + " got " + show(f));
  std::string c = s;
  zb::clean_text(c);
  ZBFUZZ_CHECK(c == ref_filter(ref_normalise(s)), show(s) + " got " + show(c));
}

// Maps bytes onto a few characters so that long words, runs of blanks and
// the ten-blank stop come up often.
std::string narrow(std::string_view s, uint8_t pick) {
  static const char* const kSets[] = {" A", " AB#", "  X", " http:/aT,", "&#;QUOT@\t a"};
  std::string_view set = kSets[pick % 5];
  std::string out;
  out.reserve(s.size());
  for (unsigned char c : s) out.push_back(set[c % set.size()]);
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view all(reinterpret_cast<const char*>(data), size);
  uint8_t mode = static_cast<uint8_t>(all[0]);
  std::string_view body = all.substr(1);
  // Lines longer than the field are cut by it; a little beyond covers the cut.
  if (body.size() > kWidth + 200) body = body.substr(0, kWidth + 200);
  std::string line = (mode & 0x80) ? narrow(body, mode) : std::string(body);
  check_line(line);
  check_steps(line);
  return 0;
}
