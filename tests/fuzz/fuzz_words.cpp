// Fuzz target: link collection, cleaning and the word split of one line
// against a literal reference: the link loop with AT and SUBSTR, the six
// replacement passes, the filter deleting one character at a time, and the
// word loop over the 1360-character field image.
#include <string>
#include <vector>

#include "app/word_extract.h"
#include "fuzz_support.h"
#include "reference.h"

using zbfuzz::show;

namespace {

constexpr size_t kWidth = 1360;

// The link text: take the first token from the line and join it to the
// text, until no "http" is left; then the four cuts.
std::string ref_links(const std::string& line) {
  std::string links;
  std::string word = zbref::trim(line);
  while (zbref::contains("http", word)) {
    int64_t p = zbref::at("http", word);
    std::string token = zbref::substr(word, p);
    std::string before = zbref::substr(word, 1, p - 1);
    std::string after;
    if (zbref::contains(" ", token)) {
      int64_t b = zbref::at(" ", token);
      after = zbref::substr(token, b + 1);
      token = zbref::substr(token, 1, b - 1);
    } else {
      after = " ";
    }
    if (zbref::compare(zbref::trim(links), " ") < 0) {
      links = token;
    } else {
      links = links + " + " + token;
    }
    word = before + " " + after;
  }
  for (const char* cut : {",", "&#", "&quot;", ";"}) {
    int64_t p = zbref::at(cut, links);
    if (p > 0) links = zbref::substr(links, 1, p - 1);
  }
  return links;
}

std::string ref_normalise(std::string s) {
  s = zbref::strtran(s, "\t", " ");
  s = zbref::strtran(s, "&QUOT;", " ");
  s = zbref::strtran(s, "&#", " ");
  s = zbref::strtran(s, "##", "#");
  s = zbref::strtran(s, "@@", "@");
  s = zbref::strtran(s, "&&", "&");
  return s;
}

bool kept(unsigned char c) {
  return (c >= 65 && c <= 90) || (c >= 48 && c <= 57) || c == 32 || c == 35 || c == 38 ||
         c == 64 || c == 95;
}

// The filter as a loop over positions that deletes the character in place
// and looks at the same position again.
std::string ref_filter(std::string s) {
  size_t len = s.size();
  size_t c1 = 1;
  while (c1 <= len) {
    unsigned char c = static_cast<unsigned char>(s[c1 - 1]);
    if (kept(c)) {
      ++c1;
    } else {
      s.erase(c1 - 1, 1);
      --len;
    }
  }
  return s;
}

std::string ref_clean_line(const std::string& field) {
  return ref_filter(ref_normalise(zbref::upper(zbref::trim(field)) + " "));
}

// The word loop over the field: split at the first blank, keep the rest
// padded to the field width again, stop when the field starts with ten
// blanks.  A field without any blank is taken as one word.
std::vector<std::string> ref_words(const std::string& cleaned) {
  std::vector<std::string> words;
  std::string line = zbref::field(cleaned + " ", kWidth);
  while (zbref::compare(zbref::substr(line, 1, 10), zbref::space(10)) > 0) {
    int64_t b = zbref::at(" ", line);
    if (b == 0) {
      words.push_back(line);
      break;
    }
    std::string word = zbref::substr(line, 1, b - 1);
    line = zbref::field(zbref::substr(line, b + 1), kWidth);
    if (!zbref::trim(word).empty()) words.push_back(word);
  }
  return words;
}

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
