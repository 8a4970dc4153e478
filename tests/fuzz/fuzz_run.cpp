// Fuzz target: the whole frequency run on an arbitrary input text, and
// optionally an arbitrary stop-word list.
//
// Input: one mode byte; with bit 0 set, a length byte and that many bytes
// of stopword.txt; the rest is the tweets file.  The run's phases work in
// a fresh scratch directory (made current for the run only).  lotisk.txt
// must then list, once each, exactly the words and counts of a reference
// made here from the raw bytes: the block-wise line-end conversion, the
// line split of the fixed-width import, the blank-line rule, the literal
// cleaning and word loop, and the stop-word and number rules.  Without a
// stop list the counts add up to the rows of words.dbf.  The lean run on
// the same input must leave the same texts and result table.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "app/full/full_reset.h"
#include "app/full/phases.h"
#include "app/lean/lean_run.h"
#include "fuzz_support.h"
#include "ref_words.h"
#include "reference.h"
#include "runtime/error.h"

using zbfuzz::read_bytes;
using zbfuzz::show;
using zbfuzz::write_bytes;

namespace {

// The work file: 512-byte blocks, each converted by itself; the last
// (short) block loses its trailing blanks.
std::string ref_convert(std::string_view data) {
  std::string out;
  for (size_t pos = 0;; pos += 512) {
    std::string_view block = data.substr(std::min(pos, data.size()), 512);
    std::string buf = zbref::field(block, 512);
    buf = zbref::strtran(buf, "\n", "\r\n");
    buf = zbref::strtran(buf, "\r\r", "\r");
    if (block.size() < 512) {
      out += zbref::trim(buf);
      break;
    }
    out += buf;
  }
  return out;
}

// The lines of a fixed-width import, each cut or padded to width.
std::vector<std::string> ref_lines(std::string_view file, size_t width) {
  if (!file.empty() && file.back() == '\x1A') file.remove_suffix(1);
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == '\r' && file[i + 1] == '\n') {
      lines.emplace_back(file.substr(start, i - start));
      start = i + 2;
      ++i;
    }
  }
  if (start < file.size()) lines.emplace_back(file.substr(start));
  for (auto& l : lines) l = zbref::field(l, width);
  return lines;
}

bool ordinary(const std::string& w) {
  return !w.empty() && w[0] != '#' && w[0] != '@' && w[0] != '&' && w.compare(0, 4, "HTTP") != 0;
}

// VAL of the word > 0: it begins with digits that are not all zeros.
bool numeric(const std::string& w) {
  for (char c : w) {
    if (c < '0' || c > '9') return false;
    if (c != '0') return true;
  }
  return false;
}

// Counts per word; links gets the link text (cut to the field) of each
// word's first occurrence.
std::map<std::string, uint64_t> ref_counts(std::string_view tweets, bool with_stops,
                                           std::string_view stops,
                                           std::map<std::string, std::string>& links) {
  std::map<std::string, uint64_t> counts;
  for (const std::string& line : ref_lines(ref_convert(tweets), 1370)) {
    std::string field = line.substr(0, zbref::kWidth);
    if (field.compare(0, 80, std::string(80, ' ')) == 0) continue;
    std::string link;
    bool link_done = false;
    for (const std::string& w : zbref::ref_words(zbref::ref_clean_line(field))) {
      std::string word = w.substr(0, 100);
      if (++counts[word] == 1 && zbref::contains("HTTP", w)) {
        if (!link_done) {
          link = zbref::ref_links(field).substr(0, 100);
          link_done = true;
        }
        links[word] = link;
      }
    }
  }
  if (!with_stops) return counts;
  std::set<std::string> stop;
  for (const std::string& line : ref_lines(ref_convert(stops), 40)) {
    std::string s = zbref::ref_filter(zbref::ref_normalise(zbref::trim(zbref::upper(line)) + " "));
    s = zbref::trim(zbref::field(s + " ", 40));
    if (!s.empty()) stop.insert(s);
  }
  for (auto it = counts.begin(); it != counts.end();) {
    bool gone = numeric(it->first) || (ordinary(it->first) && stop.count(it->first));
    it = gone ? counts.erase(it) : std::next(it);
  }
  return counts;
}

void empty_dir(const std::string& dir) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (dirent* e = readdir(d)) {
    std::string n = e->d_name;
    if (n != "." && n != "..") std::remove((dir + "/" + n).c_str());
  }
  closedir(d);
}

// lotisk.txt as word -> count: the count, then the word in quotes.
std::map<std::string, uint64_t> listed_counts(const std::string& text,
                                              std::vector<uint64_t>& order) {
  std::map<std::string, uint64_t> out;
  std::string_view t = text;
  if (!t.empty() && t.back() == '\x1A') t.remove_suffix(1);
  while (!t.empty()) {
    size_t end = t.find("\r\n");
    ZBFUZZ_CHECK(end != std::string_view::npos, "lotisk.txt line without CR LF");
    std::string_view line = t.substr(0, end);
    t.remove_prefix(end + 2);
    size_t comma = line.find(',');
    ZBFUZZ_CHECK(comma != std::string_view::npos && comma + 1 < line.size() &&
                     line[comma + 1] == '"',
                 show(line));
    size_t close = line.find('"', comma + 2);
    ZBFUZZ_CHECK(close != std::string_view::npos, show(line));
    std::string word(line.substr(comma + 2, close - comma - 2));
    uint64_t n = std::stoull(std::string(line.substr(0, comma)));
    ZBFUZZ_CHECK(out.emplace(word, n).second, "listed twice: " + show(word));
    order.push_back(n);
  }
  return out;
}

std::string right(uint64_t n, size_t width) {
  std::string d = std::to_string(n);
  return d.size() >= width ? d : std::string(width - d.size(), ' ') + d;
}

// The fixed-width category file: column and count per line, 0x1A after
// the last line, nothing at all for no rows.
std::string category_text(const std::vector<std::pair<std::string, uint64_t>>& rows) {
  std::string out;
  for (const auto& [col, n] : rows) out += zbref::field(col, 100) + right(n, 10) + "\r\n";
  if (!rows.empty()) out += '\x1A';
  return out;
}

std::string show_diff(const std::map<std::string, uint64_t>& got,
                      const std::map<std::string, uint64_t>& want) {
  std::string out;
  int shown = 0;
  for (const auto& [w, n] : want) {
    auto it = got.find(w);
    if (it == got.end() || it->second != n) {
      out += show(w) + " want " + std::to_string(n) + " got " +
             (it == got.end() ? std::string("none") : std::to_string(it->second)) + "\n";
      if (++shown == 8) return out;
    }
  }
  for (const auto& [w, n] : got) {
    if (!want.count(w)) {
      out += show(w) + " listed " + std::to_string(n) + " but not expected\n";
      if (++shown == 8) return out;
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = [] {
    zbfuzz::scratch_dir();
    zb::set_error_handler([](const zb::RtError& e) -> zb::ErrorAnswer {
      zbfuzz::fail("unexpected run-time error", zb::error_message(e));
    });
    return true;
  }();
  (void)init;
  zbfuzz::Input in(data, size);
  const uint8_t mode = in.byte();
  const bool with_stops = mode & 1;
  std::string_view stops = with_stops ? in.str() : std::string_view();
  std::string_view tweets = in.rest();

  const std::string& dir = zbfuzz::scratch_dir();
  const std::string lean_dir = dir + "/lean";
  empty_dir(lean_dir);
  ::rmdir(lean_dir.c_str());
  empty_dir(dir);
  write_bytes(dir + "/in.txt", tweets);
  if (with_stops) write_bytes(dir + "/stopword.txt", stops);

  int back = ::open(".", O_RDONLY | O_DIRECTORY);
  if (back < 0 || ::chdir(dir.c_str()) != 0) zbfuzz::fail("chdir");
  zb::full_reset();
  zb::run_phases("in.txt");
  zb::full_reset();
  std::string lotisk = read_bytes("lotisk.txt");
  std::string lotisk_dbf = read_bytes("lotisk.dbf");
  std::string words = read_bytes("words.dbf");
  const char* const kCategories[] = {"hashtag.txt", "atsign.txt", "a_sand.txt", "word.txt",
                                     "http.txt"};
  std::string category_files[5];
  for (int c = 0; c < 5; ++c) category_files[c] = read_bytes(kCategories[c]);
  if (::fchdir(back) != 0) zbfuzz::fail("fchdir");
  ::close(back);

  // The lean run on the same input leaves the same result files.
  ::mkdir(lean_dir.c_str(), 0755);
  zb::RunOptions lean;
  lean.input = dir + "/in.txt";
  lean.output_dir = lean_dir;
  lean.threads = 2;
  if (with_stops) lean.stopwords = dir + "/stopword.txt";
  else lean.no_stopwords = true;
  ZBFUZZ_CHECK(zb::run_lean(lean, nullptr), "lean run failed");
  ZBFUZZ_CHECK(read_bytes(lean_dir + "/lotisk.txt") == lotisk, "lean lotisk.txt differs");
  ZBFUZZ_CHECK(read_bytes(lean_dir + "/lotisk.dbf") == lotisk_dbf, "lean lotisk.dbf differs");
  for (int c = 0; c < 5; ++c) {
    ZBFUZZ_CHECK(read_bytes(lean_dir + "/" + kCategories[c]) == category_files[c],
                 std::string("lean ") + kCategories[c] + " differs");
  }

  std::vector<uint64_t> order;
  std::map<std::string, uint64_t> got = listed_counts(lotisk, order);
  std::map<std::string, std::string> links;
  std::map<std::string, uint64_t> want = ref_counts(tweets, with_stops, stops, links);
  ZBFUZZ_CHECK(got == want, show_diff(got, want));

  // Falling count, equal counts in ascending word order (words hold only
  // ASCII, so the string order is the byte order).
  std::vector<std::pair<std::string, uint64_t>> sorted(want.begin(), want.end());
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const auto& a, const auto& b) { return a.second > b.second; });
  ZBFUZZ_CHECK(order.size() == sorted.size(), "");
  for (size_t i = 0; i < order.size(); ++i) {
    ZBFUZZ_CHECK(order[i] == sorted[i].second, "lotisk.txt order at row " + std::to_string(i + 1));
  }

  // lotisk.txt byte for byte: the count without leading blanks, then the
  // six character columns trimmed and quoted.
  std::string want_lotisk;
  for (const auto& [w, n] : sorted) {
    const bool link_word = w.compare(0, 4, "HTTP") == 0;
    const std::string cols[6] = {w,
                                 ordinary(w) ? w : "",
                                 w[0] == '@' ? w : "",
                                 w[0] == '#' ? w : "",
                                 w[0] == '&' ? w : "",
                                 link_word ? zbref::trim(links[w]) : ""};
    want_lotisk += std::to_string(n);
    for (const auto& c : cols) want_lotisk += ",\"" + c + "\"";
    want_lotisk += "\r\n";
  }
  if (!sorted.empty()) want_lotisk += '\x1A';
  ZBFUZZ_CHECK(lotisk == want_lotisk,
               "lotisk.txt " + show(lotisk.substr(0, 300)) + "\nwant " + show(want_lotisk.substr(0, 300)));

  // Each category file: its rows in the same order.
  std::vector<std::pair<std::string, uint64_t>> cat[5];
  for (const auto& [w, n] : sorted) {
    int c = w[0] == '#' ? 0 : w[0] == '@' ? 1 : w[0] == '&' ? 2 : 3;
    if (w.compare(0, 4, "HTTP") == 0) {
      const std::string& link = links[w];
      if (zbref::compare(zbref::trim(link), " ") > 0) cat[4].emplace_back(link, n);
    } else {
      cat[c].emplace_back(w, n);
    }
  }
  for (int c = 0; c < 5; ++c) {
    std::string want_text = category_text(cat[c]);
    ZBFUZZ_CHECK(category_files[c] == want_text,
                 std::string(kCategories[c]) + " " + show(category_files[c].substr(0, 300)) +
                     "\nwant " + show(want_text.substr(0, 300)));
  }
  if (!with_stops) {
    ZBFUZZ_CHECK(words.size() >= 8, "words.dbf missing");
    uint32_t rows = 0;
    for (int i = 7; i >= 4; --i) rows = (rows << 8) | static_cast<uint8_t>(words[i]);
    uint64_t sum = 0;
    for (const auto& [w, n] : got) sum += n;
    ZBFUZZ_CHECK(sum == rows, std::to_string(sum) + " counted, " + std::to_string(rows) + " rows");
  }
  return 0;
}
