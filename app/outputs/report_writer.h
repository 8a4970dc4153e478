// report.html: one self-contained page that shows the shape of the
// results, for any browser, offline.
//
// The page holds, in this order: a summary (input file, lines, words,
// distinct words per category, stop words removed as distinct words and as
// occurrences, the word rules, the stop-word list, the options, date,
// program version); per category (hashtag, atsign, a_sand, word, then
// emoji and cashtag when there are any; no a_sand under the tweet rules)
// a bar chart of its 25 most frequent words with their counts; for the
// links a bar chart of their 25 most frequent domains (the counts of a
// domain's links added up) and a table of the 25 most frequent links in
// full; the rank-frequency plot of all rows on log-log axes; and the 100
// most frequent rows as a table.  A bar's label longer than 32 characters
// is shortened in the middle (its start and its end kept, an ellipsis
// between); the bar's tooltip (SVG <title>) holds the whole word and its
// count.  Charts are inline SVG; the page has no script and loads nothing
// (its content-security policy forbids any request); its font stack names
// common emoji and Indic fonts, for viewers whose default fonts lack them.
// Every word and link is escaped, bytes that are not UTF-8 shown as
// U+FFFD, so no text of the input can add markup.
//
// Memory stays flat however many rows come: the writer keeps the rows it
// shows (at most 25 per category and 100 in the table), the domains of at
// most kMaxDomains links' hosts (later new domains are added up as one
// "other domains" bar) and, for the plot, one run of ranks per pixel row:
// rows come in falling count, so each count's pixel row covers one range
// of ranks.  The plot draws one point per pixel those ranges reach, at
// most width + height points.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "app/outputs/result_format.h"
#include "app/outputs/result_rows.h"

namespace zb {

struct ReportHeading {
  std::string input;      // the input file as named by the user
  std::string version;    // the program's version
  std::string date;       // empty: today's local date, YYYY-MM-DD
  std::string rules;      // the word rules, in words ("ASCII: ...")
  std::string stopwords;  // the stop-word list named; empty: stopword.txt of the output folder
  std::string options;    // the options of the run, as a command line would give them
};

class ReportWriter : public ResultWriter {
 public:
  static constexpr size_t kBarsPerCategory = 25;
  static constexpr size_t kTableRows = 100;
  static constexpr int kPlotWidth = 720;   // pixels of the plot area
  static constexpr int kPlotHeight = 400;
  static constexpr size_t kLabelChars = 32;     // longer bar labels are shortened
  static constexpr size_t kMaxDomains = 10000;  // link domains counted one by one

  ReportWriter(std::string path, ReportHeading heading);
  void row(const ResultRow& r) override;
  bool finish(const RunSummary& summary, std::string* message) override;

  // The page itself, as finish() writes it (for tests).
  std::string page(const RunSummary& summary) const;

 private:
  struct Kept {
    uint64_t rank;
    int64_t count;
    uint64_t tweets;
    WordCategory category;
    std::string word;
    std::string link;
  };
  struct PixelRun {  // ranks first..last, all drawn on pixel row y
    int y;
    uint64_t first;
    uint64_t last;
  };
  struct Domain {
    uint64_t count = 0;  // the counts of its links added up
    uint64_t links = 0;  // its distinct links
  };
  static constexpr size_t kCategories = 7;

  int plot_y(int64_t count) const;
  void summary_html(std::string& out, const RunSummary& s) const;
  void bars_html(std::string& out, WordRules rules) const;
  void links_html(std::string& out) const;
  void plot_html(std::string& out) const;
  void table_html(std::string& out, uint64_t total_words) const;

  std::string path_;
  ReportHeading heading_;
  uint64_t rows_ = 0;
  RankCounter ranks_;
  int64_t max_count_ = 0;
  int y_decades_ = 1;
  std::array<uint64_t, kCategories> distinct_{};
  std::array<std::vector<Kept>, kCategories> top_;
  std::vector<Kept> table_;
  std::vector<PixelRun> runs_;
  std::map<std::string, Domain> domains_;
  Domain other_domains_;
};

}  // namespace zb
