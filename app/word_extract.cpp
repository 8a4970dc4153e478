// Line cleaning and word extraction: pure passes over byte buffers, and
// the phase that feeds the word table from the line table.
#include "app/word_extract.h"

#include <array>
#include <cstring>

#include "app/progress.h"
#include "app/tweet_counts.h"
#include "runtime/ascii.h"
#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/filefuncs.h"
#include "runtime/value.h"
#include "table/ntx.h"
#include "table/workarea.h"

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
  const size_t n = s.size(), m = find.size();
  // An empty find has no first byte for memchr to look for, and one longer than s cannot occur, so
  // both leave s as it is.
  if (m == 0 || m > n) return;
  char* d = s.data();
  const char first = find[0];
  size_t r = 0, w = 0;
  while (r < n) {
    const void* hit = std::memchr(d + r, first, n - r);
    size_t h = hit ? static_cast<size_t>(static_cast<const char*>(hit) - d) : n;
    if (w != r) std::memmove(d + w, d + r, h - r);
    w += h - r;
    r = h;
    if (r >= n) break;
    if (r + m <= n && std::memcmp(d + r, find.data(), m) == 0) {
      d[w++] = repl;
      r += m;
    } else {
      // Only the first byte matched, so one byte is kept and the search resumes right after it:
      // looking for &# in &&# keeps the first & and still finds the pair behind it.
      d[w++] = d[r++];
    }
  }
  s.resize(w);
}

// Lower-case letters and bytes from 0x80 up are not in the table, so text must be upper-cased
// before filter_chars or its letters vanish.
constexpr std::array<bool, 256> make_kept() {
  std::array<bool, 256> k{};
  for (int c = 'A'; c <= 'Z'; ++c) k[c] = true;
  for (int c = '0'; c <= '9'; ++c) k[c] = true;
  k[' '] = k['#'] = k['&'] = k['@'] = k['_'] = true;
  return k;
}
constexpr std::array<bool, 256> kKept = make_kept();

}  // namespace

// The search is for lower-case http, so it needs the line before upper-casing. A token starts at
// http even inside a longer word and runs to the next blank or the end.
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
  // The cuts work on the joined list, so a comma in the first link also drops every later one:
  // httpA,b + httpC ends as httpA. The bare semicolon goes last, since cutting there first would
  // leave &quot behind.
  cut_at(links, ",");
  cut_at(links, "&#");
  cut_at(links, "&quot;");
  cut_at(links, ";");
  return links;
}

void normalise(std::string& s) {
  replace_pass(s, "\t", ' ');
  replace_pass(s, "&QUOT;", ' ');
  // This pass must precede the && pass: &&# becomes & and a blank here, whereas halving && first
  // would leave a new &# in the text.
  replace_pass(s, "&#", ' ');
  // Replaced bytes are not scanned again, so a run is halved, not collapsed: both ### and ####
  // become ##.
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
  // The entities must go first, because the filter drops the semicolon and would leave &QUOT
  // standing as part of a word.
  normalise(s);
  filter_chars(s);
}

void clean_line_into(std::string_view line_field, std::string& out) {
  size_t n = line_field.size();
  while (n > 0 && line_field[n - 1] == ' ') --n;
  // One blank more than the text stays at the end, so an empty or all-blank line gives a single
  // blank.
  out.assign(n + 1, ' ');
  char* d = out.data();
  for (size_t i = 0; i < n; ++i) {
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
  return word.find("HTTP") != std::string_view::npos;
}

void extract_words_phase(WordRules rules, RunSummary* summary, TweetCounts* tweets,
                         GatheredKeys* keys) {
  ZB_PROC("WORDEXTRACT");
  ZB_LINE();
  DBSELECTAREA(Value::integer(1));
  // FIELDPOS answers for the selected area, so each table is selected before its positions are
  // looked up.
  const int f_line = FIELDPOS("LINE");
  const int f_nr = FIELDPOS("NR");
  DBSELECTAREA(Value::integer(2));
  const int w_nr = FIELDPOS("NR");
  const int w_allwords = FIELDPOS("ALLWORDS");
  const int w_word = FIELDPOS("WORD");
  const int w_http = FIELDPOS("HTTP");
  DBSELECTAREA(Value::integer(1));

  // Field values and buffers reused across rows, so that a row costs no
  // allocation.
  Value v_word = Value::string("");
  Value v_nr = Value::string("");
  Value v_http = Value::string("");
  LineWords lw;
  uint64_t invalid_lines = 0;

  DBGOTOP();
  progress_step(RunStep::Extract, [] {
    const WorkArea* lines = area_if_used(1);
    if (lines == nullptr || lines->table->record_count() == 0) return 0.0;
    return static_cast<double>(lines->table->recno()) / lines->table->record_count();
  });
  ZB_LINE();
  if (tweets) tweets->begin_words();
  while (!DBEOF()) {
    extract_line(FIELDBYTES(f_line), rules, lw);
    v_nr.s.assign(FIELDBYTES(f_nr));
    v_http.s = lw.links;
    // Counts the line once, however many invalid bytes it holds.
    if (lw.invalid_bytes > 0) ++invalid_lines;

    DBSELECTAREA(Value::integer(2));
    for (size_t i = 0; i < lw.size(); ++i) {
      DBAPPEND();
      v_word.s.assign(lw.word(i));
      FIELDPUT(w_word, v_word);
      FIELDPUT(w_allwords, v_word);
      FIELDPUT(w_nr, v_nr);
      if (lw.words[i].carries_link) FIELDPUT(w_http, v_http);
      if (tweets) tweets->word(lw.word(i));
      if (keys) keys->add(v_word.s);
      console_tick();
    }
    // Runs for lines without words too, so tweets sees one end_line per row of the line table.
    if (tweets) tweets->end_line();
    // DBSKIP and the DBEOF test of the loop act on the selected area, so the line table must be
    // current again here.
    DBSELECTAREA(Value::integer(1));
    DBSKIP(1);
    console_tick();
  }
  ZB_LINE();
  // The share above reads area 1, which is about to hold other tables.
  progress_step(RunStep::Index, 0);
  if (summary != nullptr) {
    // LASTREC counts the rows of the selected area. Area 1 is selected again afterwards because
    // the close below must hit the line table, not the word table, which stays open.
    DBSELECTAREA(Value::integer(2));
    summary->words = LASTREC();
    summary->invalid_utf8_lines = invalid_lines;
    DBSELECTAREA(Value::integer(1));
  }
  // The line table is erased at once: committing it to disk first would
  // only write it for nothing.
  DBCLOSENOCOMMIT();
  FERASE(Value::string("RECORDS.DBF"));
  FERASE(Value::string("temp1.dbf"));
  FERASE(Value::string("temp2.dbf"));
}

}  // namespace zb
