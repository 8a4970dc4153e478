// What the analyses (app/analyses) found, as the summary and the report
// show it: per grouping the first groups and, for periods, the counts of
// the watched words over every period; per network its size and heaviest
// edges; per n-gram length the most frequent.  Plain data, filled by
// Analyses::finish().
//
// analyses_html() appends the report's sections for them: per period
// grouping a line chart of the watched hashtags and one of the watched
// words over the periods, per language grouping bars of posts per
// language, per network a table of its heaviest edges, per n-gram length
// a table of the most frequent.  Inline SVG and tables, no script.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace zb {

// What the report and the summary show of the analyses.
struct AnalysisResults {
  struct Group {
    std::string key;
    uint64_t posts = 0;
  };
  struct Series {  // a watched word's count in each period of `periods`
    std::string word;
    std::vector<uint64_t> counts;
  };
  struct Grouping {
    std::string key;      // day, week, month, hour, lang or author
    bool period = false;  // key is a period
    uint64_t groups = 0;
    uint64_t posts_without = 0;        // posts in the empty group
    std::vector<Group> first;          // the first kFirstGroups groups in order
    std::vector<std::string> periods;  // periods only: every period in order
    std::vector<Series> series;        // periods only: one per watched word
  };
  struct Edge {
    std::string source, target;
    uint64_t weight = 0;
  };
  struct Network {
    bool directed = false;
    uint64_t nodes = 0, edges = 0;
    uint64_t posts_without_author = 0;  // mentions only
    std::vector<Edge> heaviest;         // the first kHeaviestEdges edges
  };
  struct Ngram {
    std::string text;
    uint64_t count = 0, tweets = 0;
  };
  struct Ngrams {
    int n = 2;
    uint64_t distinct = 0;
    std::vector<Ngram> top;  // the first kTopNgrams
  };
  static constexpr size_t kFirstGroups = 50;
  static constexpr size_t kHeaviestEdges = 25;
  static constexpr size_t kTopNgrams = 25;

  std::vector<Grouping> groupings;  // in the order of AnalysisOptions::by
  std::optional<Network> hashtags, mentions;
  std::vector<Ngrams> ngrams;
  uint64_t count_runs = 0;  // runs the counting tables spilled
  uint64_t spill_runs = 0;  // every run written, the finishing steps' too
  uint64_t spill_bytes = 0;
};

void analyses_html(std::string& out, const AnalysisResults& a);

}  // namespace zb
