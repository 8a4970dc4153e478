// The extra outputs: lotisk.csv byte for byte, the report's content and
// escaping, and the flat memory of the rank-frequency plot.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <string>
#include <vector>

#include "app/outputs/csv_writer.h"
#include "app/outputs/report_writer.h"
#include "app/outputs/result_files.h"
#include "app/outputs/result_format.h"
#include "app/rules/run_files.h"
#include "runtime/output_file.h"
#include "support/test_support.h"

namespace zb {
namespace {

using zbtest::dir_entries;
using zbtest::read_file;
using zbtest::ScratchDir;

// Feeds hand-made word rows to the CSV and report writers and checks what comes out, together with
// the percent and rank helpers and the removal of leftover temporaries. The CSV tests follow a
// writer from row() to finish(), which puts the file in place, and then compare the bytes on disk.
// The report tests call page() and search the returned HTML, so they need no file. Rows go in with
// counts that never rise, the order in which equal counts can share a rank. Tests that touch the
// disk hold a ScratchDir and expect its listing to contain just the files they name.
size_t count_of(const std::string& s, const std::string& what) {
  size_t n = 0;
  // The search resumes behind each match, so matches do not overlap: "aa" is found twice in
  // "aaaa". The text looked for must not be empty, because p advances by its length.
  for (size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + what.size())) ++n;
  return n;
}

TEST(ResultFormat, PercentAndRanks) {
  struct Case {
    int64_t count;
    uint64_t total;
    const char* text;
  };
  // Halves round up: 1 of 800 is 0.125 and gives 0.13, 1 of 20000 is 0.005 and gives 0.01. A total
  // of zero gives 0.00 instead of a division by zero. With 2^50 of 2^51, count times 10000 is
  // about 1.13e19, too large for a signed 64-bit product.
  const Case cases[] = {{1, 3, "33.33"}, {2, 3, "66.67"}, {1, 8, "12.50"}, {1, 800, "0.13"},
                        {1, 80000, "0.00"}, {3, 3, "100.00"}, {5, 0, "0.00"},
                        {1, 200000, "0.00"}, {1, 20000, "0.01"}, {int64_t{1} << 50, uint64_t{1} << 51, "50.00"},
                        {9999999999, 9999999999, "100.00"}};
  for (const Case& c : cases) EXPECT_EQ(percent_text(c.count, c.total), c.text) << c.count;

  RankCounter ranks;
  std::vector<uint64_t> got;
  // Equal counts share the rank of the first of them, and the next lower count takes its position
  // in the list: three fives at positions 2 to 4 all rank 2, and the 2 behind them ranks 5.
  for (int64_t c : {9, 5, 5, 5, 2, 1, 1}) got.push_back(ranks.next(c));
  EXPECT_EQ(got, (std::vector<uint64_t>{1, 2, 2, 2, 5, 6, 6}));
}

TEST(CsvWriter, ExactBytesQuotingAndPlace) {
  ScratchDir dir;
  // The 8 is the total that the percentages divide by, not a sum over the rows, whose counts add
  // up to 9 here. So 3 gives 37.50 and 1 gives 12.50.
  CsvWriter w("lotisk.csv", 8);
  w.row({3, "#TAG", WordCategory::Hashtag, "", 2});
  w.row({2, "HTTPXAB", WordCategory::Link, "http://x/Ab + http://q/\"z\"", 2});
  w.row({2, "SEE", WordCategory::Word, "", 1});
  w.row({1, "HTTPNOLINK", WordCategory::Link, "", 1});
  // A comma or a line end inside a value forces quotes around the field, and the CR LF in it is
  // kept as it is. In the link with "z" above, the inner quotes are doubled as well.
  w.row({1, "WEIRD", WordCategory::Word, "a,b\r\nc", 1});
  // Nothing is in place before finish().
  EXPECT_FALSE(zbtest::file_exists("lotisk.csv"));
  std::string msg;
  ASSERT_TRUE(w.finish(RunSummary{}, &msg)) << msg;
  EXPECT_EQ(read_file("lotisk.csv"),
            "\xEF\xBB\xBFrank,word,category,count,percent,tweets,link\r\n"
            "1,#TAG,hashtag,3,37.50,2,\r\n"
            "2,HTTPXAB,http,2,25.00,2,\"http://x/Ab + http://q/\"\"z\"\"\"\r\n"
            "2,SEE,word,2,25.00,1,\r\n"
            "4,HTTPNOLINK,http,1,12.50,1,\r\n"
            "4,WEIRD,word,1,12.50,1,\"a,b\r\nc\"\r\n");
  // The listing also shows that finish() leaves no temporary beside the result.
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"lotisk.csv"});
}

TEST(CsvWriter, ValuesCutInsideACharacterEndBeforeIt) {
  // A link text cut at its 100 bytes inside a character, one cut after a
  // lead byte, and a Latin-1 byte: the CSV holds UTF-8 only.
  std::string cut = "http://";
  while (cut.size() + 3 <= 98) cut += "\xE3\x81\x82";
  // The prefix has 7 bytes and 30 characters of 3 bytes follow, so whole ends at 97 bytes on a
  // character boundary. The two bytes added next start a 31st character that never completes, and
  // the writer has to drop both.
  const std::string whole = cut;
  cut += "\xE3\x81";
  ScratchDir dir;
  CsvWriter w("lotisk.csv", 3);
  w.row({1, "HTTPA", WordCategory::Link, cut, 1});
  w.row({1, "HTTPB", WordCategory::Link, "http://x/\xC3", 1});
  // The byte E9 is followed by a slash, so it forms no character and is dropped alone. The valid
  // pair C3 A9 behind it stays, which shows that a bad byte does not end the value.
  w.row({1, "HTTPC", WordCategory::Link, "http://caf\xE9/\xC3\xA9", 1});
  std::string msg;
  ASSERT_TRUE(w.finish(RunSummary{}, &msg)) << msg;
  EXPECT_EQ(read_file("lotisk.csv"),
            "\xEF\xBB\xBFrank,word,category,count,percent,tweets,link\r\n"
            "1,HTTPA,http,1,33.33,1," + whole + "\r\n"
            "1,HTTPB,http,1,33.33,1,http://x/\r\n"
            "1,HTTPC,http,1,33.33,1,http://caf/\xC3\xA9\r\n");
}

TEST(Leftovers, WhatAKilledRunLeavesIsWhatTheNextRunRemoves) {
  // The temporaries of every writer, as a run killed while they are open
  // leaves them: the next run's leftover names and patterns take them all,
  // and nothing else.
  ScratchDir dir;
  std::vector<std::string> left;
  {
    CsvWriter csv(kCsvFile, 1);
    OutputFile page(kReportFile);  // as the report's finish() writes it
    OutputFile counts("tweets2.wrk", false);
    ResultFiles results;
    ASSERT_TRUE(results.create("", WordRules::Unicode));
    // The listing has to be taken inside this block, while the writers are open, because leaving
    // the block destroys them and their temporaries may go with them.
    left = dir_entries();
  }
  // Three single files, plus a table and a text file for each of seven names: lotisk and the six
  // categories of the Unicode rules.
  ASSERT_EQ(left.size(), 3u + 2 * 7) << ::testing::PrintToString(left);
  zbtest::write_file("movie.mkv.part", "mine");
  zbtest::write_file("lotisk.csv.bak", "mine");
  for (const std::string& f : left) zbtest::write_file(f, "left");
  // The files were left by a run under the Unicode rules, so the Ascii pass shows that the next
  // run also clears names it would not write itself, such as those of the emoji category.
  for (const WordRules rules : {WordRules::Ascii, WordRules::Unicode}) {
    for (const bool lean : {false, true}) {
      for (const std::string& f : left) zbtest::write_file(f, "left");
      std::vector<std::string> removed = remove_leftovers(run_names({rules, lean}));
      std::sort(removed.begin(), removed.end());
      EXPECT_EQ(removed, left);
      EXPECT_EQ(dir_entries(), (std::vector<std::string>{"lotisk.csv.bak", "movie.mkv.part"}));
    }
  }
}

TEST(CsvWriter, DroppedWriterLeavesNothing) {
  ScratchDir dir;
  {
    // The writer goes out of scope without finish(), so its destructor has to remove what it had
    // opened.
    CsvWriter w("lotisk.csv", 1);
    w.row({1, "A", WordCategory::Word, "", 1});
  }
  EXPECT_TRUE(dir_entries().empty());
  // A failure names the file.
  CsvWriter w("no/such/dir/lotisk.csv", 1);
  std::string msg;
  // A path that cannot be opened does not stop the constructor; the failure comes out here, as a
  // message that starts with the path.
  EXPECT_FALSE(w.finish(RunSummary{}, &msg));
  EXPECT_NE(msg.find("no/such/dir/lotisk.csv: "), std::string::npos) << msg;
}

ReportHeading heading(const char* input, const char* version, const char* date) {
  ReportHeading h;
  h.input = input;
  h.version = version;
  h.date = date;
  return h;
}

// The page of rows with the given counts per category, words W<n>.
std::string page_of(std::vector<std::pair<WordCategory, int>> groups, RunSummary s = {}) {
  ReportWriter w("report.html", heading("tweets.txt", "1.2.3", "2026-01-02"));
  // One counter runs down through all groups, so the counts stay distinct and falling across
  // category borders, whatever the sizes of the groups.
  int64_t count = 1000000;
  for (auto [cat, n] : groups) {
    for (int i = 0; i < n; ++i) {
      const std::string word = (cat == WordCategory::Hashtag ? "#W" : "W") + std::to_string(i);
      w.row({count--, word, cat, "", 1});
    }
  }
  return w.page(s);
}

TEST(ReportWriter, BarsPerCategorySummaryAndTable) {
  RunSummary s;
  s.lines = 77;
  s.words = 1234;
  s.stopwords_removed = 5;
  const std::string page =
      page_of({{WordCategory::Hashtag, 30}, {WordCategory::Word, 7}}, s);
  EXPECT_NE(page.find("<title>zembar report: tweets.txt</title>"), std::string::npos);
  // 25 hashtag bars, 7 word bars, no emoji section; empty categories say so.
  const std::regex svg("<svg class=\"bars\" data-category=\"([a-z_]+)\"[^]*?</svg>");
  std::vector<std::pair<std::string, size_t>> bars;
  for (std::sregex_iterator it(page.begin(), page.end(), svg), end; it != end; ++it)
    bars.emplace_back((*it)[1], count_of(it->str(), "<rect "));
  // The 30 hashtags are capped at 25 bars, while the 7 words stay below the cap and are all drawn.
  EXPECT_EQ(bars, (std::vector<std::pair<std::string, size_t>>{{"hashtag", 25}, {"word", 7}}));
  EXPECT_EQ(count_of(page, "No words in this category."), 3u);
  EXPECT_EQ(page.find("<h2>Emoji"), std::string::npos);
  // The 37 distinct words are set nowhere in the summary; they are the 30 and 7 rows handed to the
  // writer.
  for (const char* want : {"<th>Lines</th><td class=\"n\">77</td>",
                           "<th>Words counted</th><td class=\"n\">1234</td>",
                           "<th>Distinct words</th><td class=\"n\">37</td>",
                           "Hashtags (#)</th><td class=\"n\">30</td>",
                           "<th>Stop words removed</th><td class=\"n\">5</td>",
                           "<td>2026-01-02</td>", "<td>1.2.3</td>"})
    EXPECT_NE(page.find(want), std::string::npos) << want;
  // The table: all 37 rows (fewer than 100).
  const size_t tbody = page.find("<tbody>");
  EXPECT_EQ(count_of(page.substr(tbody), "<tr>"), 37u);
  // No request of any kind: no script, no URL attribute.
  for (const char* bad : {"<script", "src=", "href=", "url("})
    EXPECT_EQ(page.find(bad), std::string::npos) << bad;
}

TEST(ReportWriter, LinksByDomainLongLabelsTheRunAndFonts) {
  ReportHeading h = heading("t.txt", "9.8.7", "d");
  h.rules = "ASCII rules";
  h.stopwords = "my stop.txt";
  h.options = "--csv --report";
  ReportWriter w("report.html", h);
  // The shortened label has 32 characters: the first 15, an ellipsis and the last 16.
  const std::string tag = "#ISAVERYLONGHASHTAGTHATPEOPLEUSE2024";  // 36 characters
  w.row({9, tag, WordCategory::Hashtag, "", 9});
  w.row({5, "HTTP://T.CO/A", WordCategory::Link, "http://t.co/a", 5});
  w.row({4, "HTTPS://WWW.EXAMPLE.ORG/X", WordCategory::Link, "https://www.Example.org/x?y", 4});
  w.row({3, "HTTP://T.CO/B", WordCategory::Link, "http://t.co/b", 3});
  w.row({1, "HTTP://U@EXAMPLE.ORG:80", WordCategory::Link, "http://u@example.org:80", 1});
  RunSummary s;
  s.stopwords_used = true;
  s.stopwords_removed = 2;
  s.stopword_occurrences = 40;
  const std::string page = w.page(s);
  // The label keeps both ends; the tooltip has the whole word.
  EXPECT_NE(page.find(">#ISAVERYLONGHAS\xE2\x80\xA6HATPEOPLEUSE2024</text>"), std::string::npos);
  EXPECT_NE(page.find("<title>" + tag + ": 9</title>"), std::string::npos);
  // Two domains, counts added up, the larger first; the links in full below.
  const size_t chart = page.find("data-category=\"http\"");
  ASSERT_NE(chart, std::string::npos);
  // Only the link chart is cut out, so bars and tooltips of other categories cannot satisfy the
  // checks below.
  const std::string links = page.substr(chart, page.find("</svg>", chart) - chart);
  EXPECT_EQ(count_of(links, "<rect "), 2u);
  EXPECT_LT(links.find("<title>t.co: 8 (2 links)</title>"),
            links.find("<title>example.org: 5 (2 links)</title>"));
  EXPECT_NE(page.find("<h2>The 4 most frequent links</h2>"), std::string::npos);
  EXPECT_NE(page.find("<td class=\"t\">https://www.Example.org/x?y</td>"), std::string::npos);
  // What the run was.
  for (const char* want : {"<th>Stop-word occurrences removed</th><td class=\"n\">40</td>",
                           "<th>Word rules</th><td>ASCII rules</td>",
                           "<th>Stop-word list</th><td>my stop.txt</td>",
                           "<th>Options</th><td>--csv --report</td>", "<td>9.8.7</td>",
                           "'Noto Color Emoji'", "'Noto Sans Devanagari'", "'Segoe UI Emoji'"})
    EXPECT_NE(page.find(want), std::string::npos) << want;
  // page() can be called again with another summary. The list name in the heading is then ignored,
  // because the summary says that no list was used.
  s.stopwords_used = false;
  EXPECT_NE(w.page(s).find("<th>Stop-word list</th><td>none</td>"), std::string::npos);
}

TEST(ReportWriter, HostileTextStaysText) {
  ReportWriter w("report.html", heading("<b>in</b>.txt", "v", "d"));
  const char* words[] = {"<script>alert(1)</script>", "\"onload=alert(1)", "&amp;lt;",
                         "'><img src=x onerror=alert(1)>", "bad\xff\x01utf8"};
  int64_t n = 10;
  for (const char* word : words) w.row({n--, word, WordCategory::Word, "", 1});
  w.row({1, "HTTPX", WordCategory::Link, "http://a/<svg onload=alert(1)>", 1});
  const std::string page = w.page({});
  // These strings must be missing from the whole page, so the report's own markup cannot use them
  // either. The pattern is "<svg onload" and not "<svg" because the charts are svg elements
  // themselves.
  for (const char* bad : {"<script", "<img", "<svg onload", "<b>", "\xff", "\x01"})
    EXPECT_EQ(page.find(bad), std::string::npos) << bad;
  // An entity in the input is text too: its ampersand is escaped again. The bytes FF and 01 each
  // become one replacement character here, whereas the CSV drops bytes that are not UTF-8.
  for (const char* good : {"&lt;script&gt;alert(1)&lt;/script&gt;", "&quot;onload=alert(1)",
                           "&amp;amp;lt;", "&#39;&gt;&lt;img src=x", "bad\xEF\xBF\xBD\xEF\xBF\xBDutf8",
                           "&lt;b&gt;in&lt;/b&gt;.txt"})
    EXPECT_NE(page.find(good), std::string::npos) << good;
}

TEST(ReportWriter, PlotThinsToPixelsForManyRows) {
  // A million rows of a Zipf-like list: the page stays small and the plot
  // holds at most one point per pixel column and row.
  ReportWriter w("report.html", heading("big.txt", "v", "d"));
  std::string word;
  for (uint64_t r = 1; r <= 1000000; ++r) {
    word = "W" + std::to_string(r);
    // Integer division makes long runs of equal counts: every rank above 500000 has count 1, so
    // half of the rows lie on one horizontal line of the plot.
    w.row({static_cast<int64_t>(1000000 / r), word, WordCategory::Word, "", 1});
  }
  const std::string page = w.page({});
  // At this limit not even one byte per row would fit, so the page cannot grow with the number of
  // rows.
  EXPECT_LT(page.size(), 200u * 1024);
  const std::regex pts("data-points=\"([0-9]+)\" d=\"([^\"]*)\"");
  std::smatch m;
  ASSERT_TRUE(std::regex_search(page, m, pts));
  const size_t points = std::stoul(m[1]);
  EXPECT_EQ(count_of(m[2], "M"), points);
  // The lower bound catches a plot thinned too far. The upper one holds because counts never rise
  // with rank: a curve that moves only right or down crosses at most width plus height pixels.
  EXPECT_GT(points, size_t{ReportWriter::kPlotWidth / 2});
  EXPECT_LE(points, size_t{ReportWriter::kPlotWidth + ReportWriter::kPlotHeight});
  EXPECT_EQ(count_of(page.substr(page.find("<tbody>")), "<tr>"), ReportWriter::kTableRows);
}

}  // namespace
}  // namespace zb
