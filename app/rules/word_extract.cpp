// Line cleaning and word extraction: pure passes over byte buffers.
#include "app/rules/word_extract.h"

#include <array>
#include <cstring>

#include "runtime/ascii.h"

namespace zb {

namespace {

// Keeps only what precedes the first occurrence of cut.
void cut_at(std::string& s, std::string_view cut) {
  size_t p = s.find(cut);
  if (p != std::string::npos) s.resize(p);
}

// One left-to-right pass replacing every non-overlapping occurrence of find
// by the single byte repl.  The write position never passes the read
// position, so the pass works in place.
void replace_pass(std::string& s, std::string_view find, char repl) {
  // What a pass writes is not searched again, so with ## replaced by #, #### becomes ## and not #.
  const size_t n = s.size(), m = find.size();
  if (m == 0 || m > n) return;
  char* d = s.data();
  const char first = find[0];
  size_t r = 0, w = 0;
  while (r < n) {
    const void* hit = std::memchr(d + r, first, n - r);
    size_t h = hit ? static_cast<size_t>(static_cast<const char*>(hit) - d) : n;
    // The bytes before the hit move down as one block; source and target may overlap, hence
    // memmove.
    if (w != r) std::memmove(d + w, d + r, h - r);
    w += h - r;
    r = h;
    if (r >= n) break;
    if (r + m <= n && std::memcmp(d + r, find.data(), m) == 0) {
      d[w++] = repl;
      r += m;
    } else {
      // Only the first byte matched: it is copied alone, so the search goes on right behind it and
      // every round makes progress.
      d[w++] = d[r++];
    }
  }
  s.resize(w);
}

constexpr std::array<bool, 256> make_kept() {
  std::array<bool, 256> k{};
  for (int c = 'A'; c <= 'Z'; ++c) k[c] = true;
  for (int c = '0'; c <= '9'; ++c) k[c] = true;
  k[' '] = k['#'] = k['&'] = k['@'] = k['_'] = true;
  return k;
}
constexpr std::array<bool, 256> kKept = make_kept();

}  // namespace

std::string collect_links(std::string_view s) {
  std::string links;
  size_t pos = 0;
  while (pos < s.size()) {
    size_t at = s.find("http", pos);
    if (at == std::string_view::npos) break;
    size_t end = s.find(' ', at);
    std::string_view token =
        s.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
    if (!links.empty()) links += " + ";
    links.append(token);
    if (end == std::string_view::npos) break;
    pos = end + 1;
  }
  cut_at(links, ",");
  cut_at(links, "&#");
  cut_at(links, "&quot;");
  cut_at(links, ";");
  return links;
}

void normalise(std::string& s) {
  // The order shows in the result: &&# becomes & and a blank, because &# is replaced before && is
  // folded. Folding first would leave a blank alone.
  replace_pass(s, "\t", ' ');
  replace_pass(s, "&QUOT;", ' ');
  replace_pass(s, "&#", ' ');
  replace_pass(s, "##", '#');
  replace_pass(s, "@@", '@');
  replace_pass(s, "&&", '&');
}

void filter_chars(std::string& s) {
  size_t w = 0;
  for (size_t r = 0; r < s.size(); ++r) {
    unsigned char c = static_cast<unsigned char>(s[r]);
    if (kKept[c]) s[w++] = static_cast<char>(c);
  }
  s.resize(w);
}

void clean_text(std::string& s) {
  // The filter must come second: it would delete a tab, joining the words on both sides, and the
  // semicolon by which &QUOT; is recognised.
  normalise(s);
  filter_chars(s);
}

void clean_line_into(std::string_view line_field, std::string& out) {
  size_t n = line_field.size();
  while (n > 0 && line_field[n - 1] == ' ') --n;
  // The buffer is one longer than the text, so its last byte stays as the appended blank; a line
  // of blanks gives a single blank.
  out.assign(n + 1, ' ');
  char* d = out.data();
  for (size_t i = 0; i < n; ++i) {
    // Upper case comes before the cleaning, which matches &QUOT; in capitals and keeps no
    // lower-case letters.
    d[i] = ascii::to_upper(line_field[i]);
  }
  clean_text(out);
}

std::string clean_line(std::string_view line_field) {
  std::string s;
  clean_line_into(line_field, s);
  return s;
}

void split_words(std::string_view cleaned,
                 const std::function<void(std::string_view)>& on_word) {
  for_each_word(cleaned, on_word);
}

std::vector<std::string> split_words(std::string_view cleaned_line) {
  std::vector<std::string> out;
  split_words(cleaned_line, [&](std::string_view w) { out.emplace_back(w); });
  return out;
}

bool has_http(std::string_view word) {
  // Case counts here: XHTTP1 is a match, http is not.
  return word.find("HTTP") != std::string_view::npos;
}

}  // namespace zb
