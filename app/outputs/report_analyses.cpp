// The report's sections for the analyses.
#include <algorithm>
#include <cmath>

#include "app/outputs/analysis_results.h"
#include "app/outputs/result_format.h"

namespace zb {

namespace {

// Ten colours that stay apart on white.
constexpr const char* kColours[] = {"#1f77b4", "#ff7f0e", "#2ca02c", "#d62728", "#9467bd",
                                    "#8c564b", "#e377c2", "#7f7f7f", "#bcbd22", "#17becf"};

std::string num(uint64_t n) { return std::to_string(n); }

// The text is passed through append_markup_text, but cls goes into the attribute as it is, so it
// must be fixed text. Without a class the cell is a plain td.
void cell(std::string& out, std::string_view text, const char* cls = nullptr) {
  out += cls ? std::string("<td class=\"") + cls + "\">" : std::string("<td>");
  append_markup_text(out, text);
  out += "</td>";
}

// The view box has the same size as the drawing, so one unit is one pixel. The caller must close
// the element itself.
void svg_open(std::string& out, const char* cls, int width, int height) {
  out += "<svg class=\"" + std::string(cls) + "\" xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
         num(width) + "\" height=\"" + num(height) + "\" viewBox=\"0 0 " + num(width) + " " +
         num(height) + "\" role=\"img\">\n";
}

// One line per series over the periods (posts without a time left out), a
// legend beside them.
void line_chart(std::string& out, const AnalysisResults::Grouping& g,
                const std::vector<const AnalysisResults::Series*>& series, const char* what) {
  constexpr int kLeft = 60, kTop = 10, kWidth = 600, kHeight = 260, kLegend = 200;
  out += "<h3>" + std::string(what) + " by " + g.key + "</h3>\n";
  // The period with the empty key is looked for at index 0 only. From here on, chart column i
  // stands for period from + i.
  const size_t from = !g.periods.empty() && g.periods[0].empty() ? 1 : 0;
  // This return also guarantees n >= 1 below, so n - 1 cannot wrap and g.periods[from] exists.
  if (series.empty() || g.periods.size() <= from) {
    out += "<p class=\"empty\">None.</p>\n";
    return;
  }
  // Starting at 1 keeps the division in y() defined when all counts are 0. The scale is shared by
  // the series of this chart, so their heights can be compared.
  uint64_t top = 1;
  for (const auto* s : series)
    for (size_t i = from; i < s->counts.size(); ++i) top = std::max(top, s->counts[i]);
  const size_t n = g.periods.size() - from;
  // Spreads the periods evenly over 600 pixels, the first at the left edge. With n = 3 the columns
  // are 60, 359 and 659. A single period is put in the middle, at 360, because n - 1 would divide
  // by zero.
  auto x = [&](size_t i) {
    return kLeft + (n == 1 ? kWidth / 2 : static_cast<int>(i * (kWidth - 1) / (n - 1)));
  };
  // SVG's y grows downwards, so the height is taken off the base line at 270. With top = 4, a
  // count of 1 is round(64.75) = 65 pixels high and lands on 205; the top count lands on 11.
  auto y = [&](uint64_t c) {
    return kTop + kHeight -
           static_cast<int>(std::lround(static_cast<double>(c) / top * (kHeight - 1)));
  };
  svg_open(out, "periods", kLeft + kWidth + kLegend, kTop + kHeight + 40);
  out += "<line class=\"axis\" x1=\"" + num(kLeft) + "\" y1=\"" + num(kTop + kHeight) + "\" x2=\"" +
         num(kLeft + kWidth) + "\" y2=\"" + num(kTop + kHeight) + "\"/>\n";
  out += "<line class=\"axis\" x1=\"" + num(kLeft) + "\" y1=\"" + num(kTop) + "\" x2=\"" +
         num(kLeft) + "\" y2=\"" + num(kTop + kHeight) + "\"/>\n";
  out += "<text x=\"" + num(kLeft - 6) + "\" y=\"" + num(kTop + 10) + "\" text-anchor=\"end\">" +
         num(top) + "</text><text x=\"" + num(kLeft - 6) + "\" y=\"" + num(kTop + kHeight) +
         "\" text-anchor=\"end\">0</text>\n";
  // Only the first and the last period are labelled, so the labels do not crowd however many
  // periods there are.
  for (size_t i : {size_t{0}, n - 1}) {
    out += "<text x=\"" + num(x(i)) + "\" y=\"" + num(kTop + kHeight + 18) +
           "\" text-anchor=\"middle\">";
    append_markup_text(out, g.periods[from + i]);
    out += "</text>\n";
  }
  for (size_t k = 0; k < series.size(); ++k) {
    // The colours start again after ten series. The legend text takes the same colour as its line.
    const char* colour = kColours[k % 10];
    out += "<g class=\"series\"><title>";
    append_markup_text(out, series[k]->word);
    out += "</title><polyline fill=\"none\" stroke=\"" + std::string(colour) +
           "\" stroke-width=\"2\" points=\"";
    // Every series must have a count for each period of the grouping, since counts is read here
    // with the index of periods and without a check of its size.
    for (size_t i = 0; i < n; ++i)
      out += num(x(i)) + "," + num(y(series[k]->counts[from + i])) + (i + 1 < n ? " " : "");
    out += "\"/><text x=\"" + num(kLeft + kWidth + 12) + "\" y=\"" +
           num(kTop + 14 + 18 * static_cast<int>(k)) + "\" fill=\"" + colour + "\">";
    append_markup_text(out, series[k]->word);
    out += "</text></g>\n";
  }
  out += "</svg>\n";
}

// Draws at most the first 25 groups in the order they are given; nothing is sorted here. The
// language grouping is the one whose key is "lang", and it gets a readable heading.
void group_bars(std::string& out, const AnalysisResults::Grouping& g) {
  constexpr int kLabel = 120, kBar = 420, kRow = 20;
  constexpr size_t kBars = 25;
  out += "<h3>Posts per " + std::string(g.key == "lang" ? "language" : g.key) + "</h3>\n";
  const size_t rows = std::min(g.first.size(), kBars);
  if (rows == 0) {
    out += "<p class=\"empty\">None.</p>\n";
    return;
  }
  // The longest bar is searched for among the rows shown, so the bars need not come in falling
  // order.
  uint64_t top = 1;
  for (size_t i = 0; i < rows; ++i) top = std::max(top, g.first[i].posts);
  svg_open(out, "groups", kLabel + kBar + 80, static_cast<int>(rows) * kRow + 4);
  int y = 2;
  for (size_t i = 0; i < rows; ++i) {
    const auto& grp = g.first[i];
    // A bar is at least one pixel wide, so a small group stays visible: 1 post against a top of
    // 1000 would be 0.42 pixels and round to 0.
    const int w =
        std::max(1, static_cast<int>(std::lround(static_cast<double>(grp.posts) / top * kBar)));
    out += "<g class=\"bar\"><title>";
    // Posts without a value for this key form a group with an empty key, which needs a visible
    // name.
    append_markup_text(out, grp.key.empty() ? "(none)" : grp.key);
    out += ": " + num(grp.posts) + "</title><text x=\"" + num(kLabel - 6) + "\" y=\"" +
           num(y + 14) + "\" text-anchor=\"end\">";
    append_markup_text(out, grp.key.empty() ? "(none)" : grp.key);
    out += "</text><rect x=\"" + num(kLabel) + "\" y=\"" + num(y + 2) + "\" width=\"" + num(w) +
           "\" height=\"15\"/><text x=\"" + num(kLabel + w + 5) + "\" y=\"" + num(y + 14) + "\">" +
           num(grp.posts) + "</text></g>\n";
    y += kRow;
  }
  out += "</svg>\n";
}

// The heading counts the edges listed, while the paragraph takes its totals from the network's own
// nodes and edges fields. The title is added without escaping, so callers pass fixed text.
void edges_table(std::string& out, const AnalysisResults::Network& n, const char* title) {
  out += "<h3>" + std::string(title) + ": the " + num(n.heaviest.size()) +
         " heaviest edges</h3>\n<p>" + num(n.nodes) + " nodes, " + num(n.edges) + " edges" +
         (n.directed ? ", directed" : "") +
         ".</p>\n<table class=\"edges\">\n<thead><tr>"
         "<th>Source</th><th>Target</th><th>Weight</th></tr></thead>\n<tbody>\n";
  for (const auto& e : n.heaviest) {
    out += "<tr>";
    cell(out, e.source, "t");
    cell(out, e.target, "t");
    cell(out, num(e.weight), "n");
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

void ngram_table(std::string& out, const AnalysisResults::Ngrams& g) {
  out += "<h3>The " + num(g.top.size()) + " most frequent " + num(static_cast<uint64_t>(g.n)) +
         "-grams</h3>\n<table class=\"ngrams\">\n<thead><tr><th>Rank</th><th>N-gram</th>"
         "<th>Count</th><th>Tweets</th></tr></thead>\n<tbody>\n";
  // A new counter for each table makes its ranks start at 1. The rows must come in the order of
  // their counts, as the counter sees them one at a time.
  RankCounter ranks;
  for (const auto& t : g.top) {
    out += "<tr>";
    cell(out, num(ranks.next(static_cast<int64_t>(t.count))), "n");
    cell(out, t.text, "t");
    cell(out, num(t.count), "n");
    cell(out, num(t.tweets), "n");
    out += "</tr>\n";
  }
  out += "</tbody>\n</table>\n";
}

}  // namespace

// Appends a fragment to a page the caller has begun. A grouping by period gives two line charts,
// another grouping one bar chart; the networks and then the n-grams follow.
void analyses_html(std::string& out, const AnalysisResults& a) {
  out += "<h2>Analyses</h2>\n";
  for (const auto& g : a.groupings) {
    if (g.period) {
      std::vector<const AnalysisResults::Series*> tags, words;
      // A leading '#' sends a series to the hashtag chart and anything else to the words. The
      // emptiness test comes first because it guards word[0]. The vectors hold pointers into
      // g.series, which must stay unchanged until both charts are drawn.
      for (const auto& s : g.series)
        (!s.word.empty() && s.word[0] == '#' ? tags : words).push_back(&s);
      line_chart(out, g, tags, "The most frequent hashtags");
      line_chart(out, g, words, "The most frequent words");
    } else {
      group_bars(out, g);
    }
  }
  // Both networks are optional and are dereferenced only when present, so an analysis that was not
  // made leaves no heading behind.
  if (a.hashtags) edges_table(out, *a.hashtags, "Hashtags of the same post");
  if (a.mentions) edges_table(out, *a.mentions, "Mentions");
  for (const auto& g : a.ngrams) ngram_table(out, g);
}

}  // namespace zb
