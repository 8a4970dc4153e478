// The HTML report with its inline SVG charts.
#include "app/outputs/report_writer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>
#include <vector>

#include "app/rules/run_files.h"
#include "runtime/env.h"
#include "runtime/output_file.h"

namespace zb {

namespace {

// Decades a log axis needs to reach n (at least one): 10^d >= n.
int decades(uint64_t n) {
  // For n = 1000, p passes 1, 10 and 100, giving 3; for 1001 it gives 4. The limit of 20 ends the
  // loop once p can no longer hold the next power of ten. An n of 0 or 1 still gives 1, so callers
  // can divide by the result.
  int d = 0;
  for (uint64_t p = 1; p < n && d < 20; p *= 10) ++d;
  return std::max(d, 1);
}

// Length of the well-formed UTF-8 sequence at s[i], 0 when there is none.
size_t utf8_length(std::string_view s, size_t i) {
  // i must lie inside s; the byte is read before any length check.
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n;
  unsigned lo = 0x80, hi = 0xBF;  // the allowed range of the second byte
  if (c < 0x80) return 1;
  // C0 and C1 are left out as lead bytes, as they could only start an overlong form of an ASCII
  // character.
  if (c >= 0xC2 && c <= 0xDF) {
    n = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    n = 3;
    // The narrower second byte rules out overlong forms after E0 and F0, surrogates after ED and
    // values above U+10FFFF after F4.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    n = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // A character cut off by the end of the text counts as malformed, and the bytes after it are
  // never read.
  if (i + n > s.size()) return 0;
  for (size_t k = 1; k < n; ++k) {
    const unsigned char b = static_cast<unsigned char>(s[i + k]);
    // Only the second byte has the special range; the later ones may be anything from 80 to BF.
    if (b < (k == 1 ? lo : 0x80) || b > (k == 1 ? hi : 0xBF)) return 0;
  }
  return n;
}

// Appends text for element content or a quoted attribute: markup
// characters as references, control characters and bytes that are not
// UTF-8 as U+FFFD.
void escape(std::string& out, std::string_view s) {
  // Every pass moves i on by at least one byte, so the loop ends on any input.
  for (size_t i = 0; i < s.size();) {
    const char c = s[i];
    switch (c) {
      case '&': out += "&amp;"; ++i; continue;
      case '<': out += "&lt;"; ++i; continue;
      case '>': out += "&gt;"; ++i; continue;
      case '"': out += "&quot;"; ++i; continue;
      case '\'': out += "&#39;"; ++i; continue;
      default: break;
    }
    const size_t n = utf8_length(s, i);
    const unsigned char u = static_cast<unsigned char>(c);
    // A bad byte is replaced alone and reading goes on with the next one, so a character cut to
    // two bytes gives two U+FFFD. Tabs and line breaks are below 0x20 and are replaced as well.
    if (n == 0 || (n == 1 && (u < 0x20 || u == 0x7F))) {
      out += "\xEF\xBF\xBD";
      ++i;
      continue;
    }
    out.append(s.substr(i, n));
    i += n;
  }
}

// s in at most max_chars characters: when longer, its first and last
// characters with an ellipsis between, so that both ends stay readable
// (a hashtag's start and its distinguishing end).
std::string shortened(std::string_view s, size_t max_chars) {
  // A byte that is not UTF-8 counts as one character here, just as escape() shows it as one, so
  // the length measured is the length displayed.
  std::vector<size_t> starts;  // the byte where each character starts
  for (size_t i = 0; i < s.size();) {
    starts.push_back(i);
    const size_t n = utf8_length(s, i);
    i += n ? n : 1;
  }
  if (starts.size() <= max_chars) return std::string(s);
  // The ellipsis takes one of the characters and the end gets the odd one: 32 gives 15 + 1 + 16.
  // max_chars must be at least 2, or there is no tail to index.
  const size_t head = (max_chars - 1) / 2, tail = max_chars - 1 - head;
  return std::string(s.substr(0, starts[head])) + "\xE2\x80\xA6" +
         std::string(s.substr(starts[starts.size() - tail]));
}

// The domain of a link: its host after the scheme, lower-cased, without a
// user, a port or a leading "www.".
std::string link_domain(std::string_view link) {
  // A link without a scheme is read from its first byte, so a bare host works too.
  const size_t scheme = link.find("://");
  const size_t start = scheme == std::string_view::npos ? 0 : scheme + 3;
  // When no path, query or fragment follows, find_first_of gives npos; the length is then huge and
  // substr cuts it at the end of the link.
  std::string_view host = link.substr(start, link.find_first_of("/?#", start) - start);
  // The path is already gone, so an '@' in it cannot be taken for the end of a user name. The user
  // goes before the port because a user part may hold a colon itself.
  if (const size_t at = host.rfind('@'); at != std::string_view::npos) host.remove_prefix(at + 1);
  host = host.substr(0, host.find(':'));
  std::string d(host);
  for (char& c : d)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (d.rfind("www.", 0) == 0) d.erase(0, 4);
  return d.empty() ? "(no domain)" : d;
}

// One bar of a chart: its label (shortened when long), count and tooltip.
struct Bar {
  std::string_view label;
  uint64_t count;
  std::string tip;
};

// A bar chart of the bars in the order given, the first the longest.
void bar_chart(std::string& out, std::string_view category, const std::vector<Bar>& bars,
               size_t label_chars) {
  constexpr int kLabel = 230, kBar = 420, kRow = 20;
  const int height = static_cast<int>(bars.size()) * kRow + 4;
  const int width = kLabel + kBar + 80;
  out += "<svg class=\"bars\" data-category=\"";
  out += category;
  out += "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" + std::to_string(width) +
         "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " + std::to_string(width) +
         " " + std::to_string(height) + "\" role=\"img\">\n";
  // bars must not be empty. Both callers see to that: bars_html() leaves before an empty category,
  // and links_html() runs only when there was a link, hence a domain. The floor of 1 avoids a
  // division by zero.
  const double top = static_cast<double>(std::max<uint64_t>(bars.front().count, 1));
  int y = 2;
  for (const Bar& b : bars) {
    // Half the top count gives 210 of the 420 pixels; a count too small for a pixel still gets
    // one.
    const int w = std::max(1, static_cast<int>(std::lround(static_cast<double>(b.count) / top * kBar)));
    out += "<g class=\"bar\"><title>";
    escape(out, b.tip);
    out += "</title><text x=\"" + std::to_string(kLabel - 6) + "\" y=\"" +
           std::to_string(y + 14) + "\" text-anchor=\"end\">";
    // The label is shortened before it is escaped; the other way round, the cut could fall inside
    // a reference such as &amp; and the length would count its letters.
    escape(out, shortened(b.label, label_chars));
    out += "</text><rect x=\"" + std::to_string(kLabel) + "\" y=\"" + std::to_string(y + 2) +
           "\" width=\"" + std::to_string(w) + "\" height=\"15\"/><text x=\"" +
           std::to_string(kLabel + w + 5) + "\" y=\"" + std::to_string(y + 14) + "\">";
    out += std::to_string(b.count);
    out += "</text></g>\n";
    y += kRow;
  }
  out += "</svg>\n";
}

void number(std::string& out, uint64_t n) { out += std::to_string(n); }

// The text is escaped here, so callers pass it raw; text already escaped would show its
// references. cls is added as it is.
void cell(std::string& out, std::string_view text, const char* cls = nullptr) {
  out += cls ? std::string("<td class=\"") + cls + "\">" : std::string("<td>");
  escape(out, text);
  out += "</td>";
}

// The month is printed as it comes, while the year is counted from 1900 and needs the offset.
std::string today() {
  const os::Date d = os::today();
  char buf[40];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.years_since_1900 + 1900, d.month, d.day);
  return buf;
}

// The heading is ready-made HTML, with its ampersands already as references, and must be added
// without escape().
struct CategoryShown {
  WordCategory category;
  const char* heading;
};

// The order of the category files.
constexpr CategoryShown kShown[] = {
    {WordCategory::Hashtag, "Hashtags (#)"}, {WordCategory::Atsign, "@-names (@)"},
    {WordCategory::Asand, "&amp;-words (&amp;)"}, {WordCategory::Word, "Ordinary words"},
    {WordCategory::Link, "Links"},            {WordCategory::Emoji, "Emoji"},
    {WordCategory::Cashtag, "Cashtags ($)"},
};

// The categories that only some rules have are left out when empty, and
// the &-words under the tweet rules, which have none.
bool shown(WordCategory c, WordRules rules, bool empty) {
  // The &-words are dropped under the tweet rules before emptiness is looked at. Hashtags,
  // @-names, words and links are shown even when empty.
  if (c == WordCategory::Asand && rules == WordRules::Tweet) return false;
  return !empty || (c != WordCategory::Emoji && c != WordCategory::Cashtag);
}
// The fonts, the viewer's own first; then fonts that have the Indic
// scripts and the emoji, for a viewer whose default fonts lack them (the
// browser takes each character from the first font in the list that has it).
#define ZB_FONTS                                                                         \
  "system-ui,'Segoe UI',Roboto,'Noto Sans',Arial,'Noto Sans Devanagari',"                \
  "'Noto Sans Bengali','Noto Sans Tamil','Noto Sans Telugu','Noto Sans Gujarati',"       \
  "'Noto Sans Gurmukhi','Noto Sans Kannada','Noto Sans Malayalam','Nirmala UI',Mangal,"  \
  "'Lohit Devanagari','Kohinoor Devanagari',sans-serif,'Noto Color Emoji',"              \
  "'Apple Color Emoji','Segoe UI Emoji','Segoe UI Symbol','Noto Emoji'"

// The class names here must match those in the markup below: n and t for cells, bar, axis, grid
// and points for the charts. The sheet is inline because the page's policy lets no style be loaded
// from elsewhere.
constexpr const char* kStyle =
    "body{font-family:" ZB_FONTS ";margin:2em;color:#222;max-width:70em}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em}"
    "table{border-collapse:collapse}td,th{padding:2px 8px;text-align:left;"
    "border-bottom:1px solid #ddd;vertical-align:top}"
    "td.n{text-align:right;font-variant-numeric:tabular-nums}"
    "td.t{word-break:break-all}"
    "svg text{font-family:" ZB_FONTS ";font-size:12px;fill:#222}"
    ".bar rect{fill:#4a78b5}.axis{stroke:#888;stroke-width:1}.grid{stroke:#e4e4e4;stroke-width:1}"
    ".points{stroke:#c0392b;stroke-width:3;stroke-linecap:round;fill:none}";

}  // namespace

// Nothing is opened here; the path is first used in finish().
ReportWriter::ReportWriter(std::string path, ReportHeading heading)
    : path_(std::move(path)), heading_(std::move(heading)) {}

// Maps a count to a pixel row from 0 at the top to 399 for a count of 1. With a largest count of
// 1000 there are 3 decades, so a count of 10 has f = 1/3 and lands on row 266. Counts below 1 are
// drawn as 1, as they have no usable logarithm. y_decades_ must be set before the first call.
int ReportWriter::plot_y(int64_t count) const {
  const double c = static_cast<double>(std::max<int64_t>(count, 1));
  const double f = std::log10(c) / y_decades_;
  return static_cast<int>(std::lround((1.0 - f) * (kPlotHeight - 1)));
}

// Takes in one row and keeps only what the page needs. Rows must come in falling count: the axis,
// the top lists and the pixel runs all rely on it, and nothing is sorted again later.
void ReportWriter::row(const ResultRow& r) {
  ++rows_;
  const uint64_t rank = ranks_.next(r.count);
  // The first row has the largest count, so it fixes the count axis for the whole plot. This has
  // to happen before plot_y() is called below.
  if (rows_ == 1) {
    max_count_ = std::max<int64_t>(r.count, 1);
    y_decades_ = decades(static_cast<uint64_t>(max_count_));
  }
  // The category's value is the index into distinct_ and top_, so a new category also needs a
  // larger kCategories.
  const size_t c = static_cast<size_t>(r.category);
  ++distinct_[c];
  // Makes its own copies of the word and the link, so they outlive the row. It is called only
  // where there is room, so later rows cost no copies.
  auto keep = [&] {
    return Kept{rank, r.count, r.tweets, r.category, std::string(r.word), std::string(r.link)};
  };
  // The first 25 rows of a category are its most frequent ones, since rows come in falling count.
  if (top_[c].size() < kBarsPerCategory) top_[c].push_back(keep());
  if (r.category == WordCategory::Link) {
    // A row without a link text has its link in the word itself.
    const std::string domain = link_domain(r.link.empty() ? r.word : r.link);
    auto it = domains_.find(domain);
    // A domain already known keeps growing when the map is full; only new ones go to
    // other_domains_. The lookup comes before the insertion so that the limit is tested without
    // adding an entry.
    Domain* d = it != domains_.end()           ? &it->second
                : domains_.size() < kMaxDomains ? &domains_[domain]
                                                : &other_domains_;
    d->count += static_cast<uint64_t>(std::max<int64_t>(r.count, 0));
    ++d->links;
  }
  if (table_.size() < kTableRows) table_.push_back(keep());
  const int y = plot_y(r.count);
  // Runs use the row's position, not its shared rank, so that equal counts spread along the rank
  // axis. If rows 5 to 9 fall on one pixel row, they become a single run {y, 5, 9}. As y never
  // goes back up the plot, there are at most 400 runs.
  if (!runs_.empty() && runs_.back().y == y) {
    runs_.back().last = rows_;
  } else {
    runs_.push_back({y, rows_, rows_});
  }
}

void ReportWriter::summary_html(std::string& out, const RunSummary& s) const {
  // The label is added as markup and the value is escaped by cell(), so only fixed text may be a
  // label.
  auto line = [&](const char* label, const std::string& value) {
    out += "<tr><th>";
    out += label;
    out += "</th>";
    cell(out, value, "n");
    out += "</tr>\n";
  };
  auto count = [&](const char* label, uint64_t n) { line(label, std::to_string(n)); };
  // Each row received adds one to its category, so this sum is the number of rows.
  uint64_t distinct = 0;
  for (uint64_t n : distinct_) distinct += n;
  out += "<h2>Summary</h2>\n<table class=\"summary\">\n";
  out += "<tr><th>Input file</th>";
  cell(out, heading_.input);
  out += "</tr>\n";
  count("Lines", s.lines);
  count("Words counted", s.words);
  count("Distinct words", distinct);
  for (const CategoryShown& c : kShown) {
    const uint64_t n = distinct_[static_cast<size_t>(c.category)];
    if (!shown(c.category, s.rules, n == 0)) continue;
    // The label must stay markup for its non-breaking spaces to indent the line. The temporary
    // string lives until the call returns, so passing its c_str() is sound.
    line((std::string("&nbsp;&nbsp;") + c.heading).c_str(), std::to_string(n));
  }
  count("Stop words removed", s.stopwords_removed);
  count("Stop-word occurrences removed", s.stopword_occurrences);
  if (s.invalid_utf8_lines > 0) count("Lines not valid UTF-8", s.invalid_utf8_lines);
  // Differs from line() only in leaving out the class "n", which would align the text to the right
  // like a number.
  auto text = [&](const char* label, const std::string& value) {
    out += "<tr><th>";
    out += label;
    out += "</th>";
    cell(out, value);
    out += "</tr>\n";
  };
  text("Word rules", heading_.rules);
  // The name of a list counts only when stop words were used; an empty name then means the default
  // file.
  text("Stop-word list", !s.stopwords_used           ? std::string("none")
                         : heading_.stopwords.empty() ? std::string("stopword.txt of the output folder")
                                                      : heading_.stopwords);
  text("Options", heading_.options.empty() ? std::string("none") : heading_.options);
  out += "<tr><th>Date</th>";
  // The date of today is read only when the heading gives none, so a caller can fix it and get the
  // same page each time.
  cell(out, heading_.date.empty() ? today() : heading_.date);
  out += "</tr>\n<tr><th>Program version</th>";
  cell(out, heading_.version);
  out += "</tr>\n</table>\n";
}

// Goes through the categories in the order of kShown. The kept rows are already in falling count,
// which is the order bar_chart() needs.
void ReportWriter::bars_html(std::string& out, WordRules rules) const {
  for (const CategoryShown& c : kShown) {
    const std::vector<Kept>& rows = top_[static_cast<size_t>(c.category)];
    if (!shown(c.category, rules, rows.empty())) continue;
    out += "<h2>";
    out += c.heading;
    out += "</h2>\n";
    // A category that is shown but empty gets a sentence in place of a chart, as bar_chart() reads
    // the first bar.
    if (rows.empty()) {
      out += "<p class=\"empty\">No words in this category.</p>\n";
      continue;
    }
    // Links are charted by domain and listed in full, so they leave the common path here.
    if (c.category == WordCategory::Link) {
      links_html(out);
      continue;
    }
    std::vector<Bar> bars;
    for (const Kept& k : rows) {
      const uint64_t n = static_cast<uint64_t>(k.count);
      // The label only views k.word, which lives in top_ and outlasts the chart; the tooltip is a
      // string of its own.
      bars.push_back({k.word, n, k.word + ": " + std::to_string(n)});
    }
    bar_chart(out, category_name(c.category), bars, kLabelChars);
  }
}

// The names are views of the map's keys, which stay in place during this const call.
void ReportWriter::links_html(std::string& out) const {
  // The domains by falling count, equal counts by name.
  std::vector<std::pair<std::string_view, Domain>> ranked(domains_.begin(), domains_.end());
  // The remaining domains compete as one entry, so their bar stands where its total puts it.
  if (other_domains_.links > 0) ranked.emplace_back("(other domains)", other_domains_);
  // The map yields the domains by name, and a stable sort keeps that order among equal counts.
  std::stable_sort(ranked.begin(), ranked.end(),
                   [](const auto& a, const auto& b) { return a.second.count > b.second.count; });
  // The list is cut only after sorting; cut earlier, it would keep the first 25 names and not the
  // 25 largest counts.
  if (ranked.size() > kBarsPerCategory) ranked.resize(kBarsPerCategory);
  std::vector<Bar> bars;
  for (const auto& [name, d] : ranked) {
    bars.push_back({name, d.count,
                    std::string(name) + ": " + std::to_string(d.count) + " (" +
                        std::to_string(d.links) + (d.links == 1 ? " link)" : " links)")});
  }
  out += "<p>By domain, the counts of each domain's links added up:</p>\n";
  bar_chart(out, category_name(WordCategory::Link), bars, kLabelChars);
  const std::vector<Kept>& links = top_[static_cast<size_t>(WordCategory::Link)];
  out += "<h2>The ";
  number(out, links.size());
  out += " most frequent links</h2>\n<table class=\"links\">\n<thead><tr><th>Rank</th>"
         "<th>Link</th><th>Count</th><th>Tweets</th></tr></thead>\n<tbody>\n";
  for (const Kept& k : links) {
    out += "<tr>";
    cell(out, std::to_string(k.rank), "n");
    cell(out, k.link.empty() ? k.word : k.link, "t");
    cell(out, std::to_string(k.count), "n");
    cell(out, std::to_string(k.tweets), "n");
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

void ReportWriter::plot_html(std::string& out) const {
  constexpr int kLeft = 70, kTop = 10, kRight = 20, kBottom = 45;
  const int width = kLeft + kPlotWidth + kRight, height = kTop + kPlotHeight + kBottom;
  // The rank axis has its own number of decades: 5000 rows need 4. With no rows it is still 1.
  const int x_decades = decades(rows_);
  // Rank 1 gives column 0 and the last possible rank column 719. Ranks start at 1, so the
  // logarithm is defined and not negative.
  auto px = [&](uint64_t rank) {
    const double f = std::log10(static_cast<double>(rank)) / x_decades;
    return static_cast<int>(std::lround(f * (kPlotWidth - 1)));
  };
  out += "<h2>Rank and frequency</h2>\n";
  if (rows_ == 0) {
    out += "<p class=\"empty\">No words.</p>\n";
    return;
  }
  out += "<svg class=\"plot\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         std::to_string(width) + "\" height=\"" + std::to_string(height) + "\" viewBox=\"0 0 " +
         std::to_string(width) + " " + std::to_string(height) + "\" role=\"img\">\n";
  out += "<title>Count by rank, both axes logarithmic</title>\n";
  // Decade lines and their labels.
  uint64_t p = 1;
  for (int d = 0; d <= x_decades; ++d, p *= 10) {
    // Adding half the divisor rounds the integer division, so a grid line meets the points of
    // px(). With 3 decades, rank 10 is at (719 + 1) / 3 = 240 in both.
    const int x = kLeft + (d * (kPlotWidth - 1) + x_decades / 2) / x_decades;
    out += "<line class=\"grid\" x1=\"" + std::to_string(x) + "\" y1=\"" + std::to_string(kTop) +
           "\" x2=\"" + std::to_string(x) + "\" y2=\"" + std::to_string(kTop + kPlotHeight) +
           "\"/><text x=\"" + std::to_string(x) + "\" y=\"" +
           std::to_string(kTop + kPlotHeight + 16) + "\" text-anchor=\"middle\">" +
           std::to_string(p) + "</text>\n";
  }
  p = 1;
  for (int d = 0; d <= y_decades_; ++d, p *= 10) {
    // The same rounding as for the rank axis, counted up from the bottom row. With 3 decades the
    // line for 10 is on row 399 - 133 = 266, where plot_y() puts that count.
    const int y = kTop + (kPlotHeight - 1) - (d * (kPlotHeight - 1) + y_decades_ / 2) / y_decades_;
    out += "<line class=\"grid\" x1=\"" + std::to_string(kLeft) + "\" y1=\"" + std::to_string(y) +
           "\" x2=\"" + std::to_string(kLeft + kPlotWidth) + "\" y2=\"" + std::to_string(y) +
           "\"/><text x=\"" + std::to_string(kLeft - 6) + "\" y=\"" + std::to_string(y + 4) +
           "\" text-anchor=\"end\">" + std::to_string(p) + "</text>\n";
  }
  out += "<line class=\"axis\" x1=\"" + std::to_string(kLeft) + "\" y1=\"" +
         std::to_string(kTop + kPlotHeight) + "\" x2=\"" + std::to_string(kLeft + kPlotWidth) +
         "\" y2=\"" + std::to_string(kTop + kPlotHeight) + "\"/>\n";
  out += "<line class=\"axis\" x1=\"" + std::to_string(kLeft) + "\" y1=\"" +
         std::to_string(kTop) + "\" x2=\"" + std::to_string(kLeft) + "\" y2=\"" +
         std::to_string(kTop + kPlotHeight) + "\"/>\n";
  out += "<text x=\"" + std::to_string(kLeft + kPlotWidth / 2) + "\" y=\"" +
         std::to_string(height - 6) + "\" text-anchor=\"middle\">rank</text>\n";
  out += "<text x=\"14\" y=\"" + std::to_string(kTop + kPlotHeight / 2) +
         "\" text-anchor=\"middle\" transform=\"rotate(-90 14 " +
         std::to_string(kTop + kPlotHeight / 2) + ")\">count</text>\n";
  // One point per pixel: each pixel row's ranks reach a range of columns.
  std::string d;
  uint64_t points = 0;
  int last_x = -1, last_y = -1;
  for (const PixelRun& r : runs_) {
    // A run fills each column between its two ends, also where no rank falls. With 3 decades,
    // ranks 1 and 2 are at columns 0 and 72, so a run of these two draws 73 points.
    for (int x = px(r.first), x1 = px(r.last); x <= x1; ++x) {
      if (x == last_x && r.y == last_y) continue;
      d += 'M';
      d += std::to_string(kLeft + x);
      d += ' ';
      d += std::to_string(kTop + r.y);
      // A line of length zero shows as a dot only through the round line caps that kStyle gives
      // the class "points".
      d += "h0";
      last_x = x;
      last_y = r.y;
      ++points;
    }
  }
  // The number of points is kept in an attribute, so it can be read without parsing the path.
  out += "<path class=\"points\" data-points=\"" + std::to_string(points) + "\" d=\"" + d +
         "\"/>\n</svg>\n";
}

// total_words is the base of the percentages: all words counted, not the sum of the rows listed,
// so the column need not add up to 100.
void ReportWriter::table_html(std::string& out, uint64_t total_words) const {
  out += "<h2>The ";
  number(out, table_.size());
  out += " most frequent words</h2>\n<table class=\"top\">\n<thead><tr><th>Rank</th><th>Word</th>"
         "<th>Category</th><th>Count</th><th>Percent</th><th>Tweets</th><th>Link</th></tr>"
         "</thead>\n<tbody>\n";
  for (const Kept& k : table_) {
    out += "<tr>";
    cell(out, std::to_string(k.rank), "n");
    cell(out, k.word, "t");
    cell(out, category_name(k.category));
    cell(out, std::to_string(k.count), "n");
    cell(out, percent_text(k.count, total_words), "n");
    cell(out, std::to_string(k.tweets), "n");
    // For a row that is not a link this cell may be empty, but it is still written to keep the
    // columns in step.
    cell(out, k.link, "t");
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

// Builds the page from the kept rows and changes no state, so it can be called more than once. The
// rows must all have been given by then.
std::string ReportWriter::page(const RunSummary& summary) const {
  std::string out;
  out.reserve(64 * 1024);
  out += "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
         "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
         "style-src 'unsafe-inline'\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  // The title is escaped once and then used both in the head and as the heading; escaping it again
  // would show the references.
  std::string title = "zembar report: ";
  escape(title, heading_.input);
  out += title;
  out += "</title>\n<style>";
  out += kStyle;
  out += "</style>\n</head>\n<body>\n<h1>";
  out += title;
  out += "</h1>\n";
  summary_html(out, summary);
  bars_html(out, summary.rules);
  plot_html(out);
  table_html(out, summary.words);
  out += "</body>\n</html>\n";
  return out;
}

// The page is built in memory and handed over in one write. The result of commit() decides
// success, and message is passed on to it.
bool ReportWriter::finish(const RunSummary& summary, std::string* message) {
  OutputFile out(path_);
  out.write(page(summary));
  return out.commit(message);
}

}  // namespace zb
