// The analyses hooked into the lean run.
#include "app/cli/analyses_hook.h"

#include <algorithm>

#include "app/cli/summary.h"
#include "app/rules/run_files.h"
#include "runtime/console.h"

namespace zb {

namespace {

// Of each category the report draws over the periods this many words.
constexpr size_t kWatched = 10;

}  // namespace

// Puts the run's options into the form Analyses takes. Each text in group_by must be a name
// parse_group_key() knows, since its result is used without a test.
AnalysesHook::AnalysesHook(const RunOptions& o)
    : rules_(o.rules) {
  for (const std::string& k : o.group_by) options_.by.push_back(*parse_group_key(k));
  options_.tz_minutes = o.tz_minutes;
  options_.top = static_cast<size_t>(o.top);
  options_.hashtags = o.hashtag_network;
  options_.mentions = o.mention_network;
  options_.min_weight = o.min_weight;
  options_.top_nodes = static_cast<size_t>(o.top_nodes);
  options_.ngrams = o.ngrams;
  // Sorted, so that --ngrams 3 --ngrams 2 asks for the same as the other order.
  std::sort(options_.ngrams.begin(), options_.ngrams.end());
}

// A finish under way writes into results_: it stops first.
AnalysesHook::~AnalysesHook() { analyses_.reset(); }

// Must succeed before line() is called, which uses analyses_ without a test. The budget is kept
// for counted(), which derives the merge's limits from it.
Status AnalysesHook::begin(unsigned threads, size_t budget,
                           std::function<bool(std::string_view)> stopped) {
  budget_ = budget;
  analyses_ = std::make_unique<Analyses>(options_, rules_, std::move(stopped));
  return analyses_->open("", threads, budget);
}

void AnalysesHook::line(unsigned thread, const LineWords& words, uint64_t id,
                        const LineFields& fields, uint32_t* const* numbers) {
  PostWords p{&words, fields.time, fields.lang, fields.author, numbers};
  analyses_->counter(thread).add(p, id);
}

// The stop list is loaded before begin(), because the function handed over reads stops_ at each
// call. That function holds this, so the hook must stay where it is and stops_ must outlive
// analyses_.
Status AnalysesHook::begin_full(const std::string& stopwords, const TweetOptions& tweet,
                                size_t budget) {
  tweet_ = tweet;
  stops_ = std::make_unique<StopList>(rules_, tweet);
  if (!stopwords.empty()) {
    if (Status s = stops_->load(stopwords, poll_keys); !s.ok()) return s;
  }
  std::function<bool(std::string_view)> stopped;
  if (stops_->applies()) stopped = [this](std::string_view w) { return stops_->stopped(w); };
  return begin(1, budget, std::move(stopped));
}

// As the full run's line field holds it.
void AnalysesHook::full_line(std::string_view line, const LineFields& fields) {
  const std::string_view field = line.substr(0, std::min(line.size(), kLineWidth));
  if (!line_counted(field, rules_)) return;
  extract_line(field, rules_, words_, tweet_);
  // Only lines that passed line_counted() take a number, so the ids run without gaps. The
  // parameter line hides the method, hence this->.
  this->line(0, words_, next_line_++, fields, nullptr);
}

// The names follow from the options and rules alone, so a temporary Analyses gives them even
// before begin().
std::vector<std::string> AnalysesHook::files() const {
  return Analyses(options_, rules_).file_names();
}

// Starts the finish at most once. finish() calls it again, for a run that has not done so itself.
void AnalysesHook::counted() {
  if (!analyses_ || finishing_) return;
  MergeLimits limits;
  limits.buffer = std::clamp<size_t>(budget_ / 64, 16 << 10, 256 << 10);
  // A quarter of the budget is shared out in buffers: 8 MiB gives buffers of 128 KiB and a fan-in
  // of 2 MiB / 128 KiB = 16. A merge needs at least two inputs, however small the budget.
  limits.fan_in = std::clamp<size_t>(budget_ / 4 / limits.buffer, 2, 256);
  limits.rank_limit = std::max<size_t>(budget_ / 4, 1 << 20);
  limits.memory = budget_;
  analyses_->begin_finish("", limits, &results_);
  finishing_ = true;
}

void AnalysesHook::run_over() {
  // A run that failed before finish() leaves its steps to stop here.
  analyses_.reset();
  // Without this, counted() would start nothing after another begin().
  finishing_ = false;
}

void AnalysesHook::row(const ResultRow& r) {
  const bool tag = r.category == WordCategory::Hashtag;
  if (!tag && r.category != WordCategory::Word) return;
  // The two categories fill up separately, each with its first ten rows in the order they come.
  size_t& n = tag ? watched_tags_ : watched_words_;
  if (n >= kWatched) return;
  ++n;
  watched_.emplace_back(r.word);
  // With both lists full nothing more can be added, so a finish under way learns the words now;
  // otherwise finish() hands them over.
  if (finishing_ && watched_tags_ == kWatched && watched_words_ == kWatched)
    analyses_->watch(watched_);
}

bool AnalysesHook::finish(const RunSummary&, std::string* message) {
  if (!analyses_) return true;
  counted();
  analyses_->watch(watched_);
  // Ctrl+C and the other signals are seen while the analyses merge.
  return analyses_->end_finish(message, [] { poll_keys(); });
}

std::string AnalysesHook::summary_lines() const {
  std::string s;
  auto line = [&s](const std::string& label, const std::string& value) {
    s += "  " + label + ": " + value + "\n";
  };
  for (const AnalysisResults::Grouping& g : results_.groupings) {
    std::string v = grouped(g.groups) + (g.groups == 1 ? " group" : " groups");
    if (g.posts_without > 0)
      v += ", " + grouped(g.posts_without) + " posts without " +
           std::string(g.key == "lang" ? "language"
                       : g.period      ? "time"
                                       : "author") +
           " (the empty group)";
    line("by_" + g.key + ".csv", v);
  }
  // The networks are optional results; the address of the member tells which file the line is
  // about.
  for (const auto* n : {&results_.hashtags, &results_.mentions}) {
    if (!*n) continue;
    line(n == &results_.hashtags ? "hashtags.gexf" : "mentions.gexf",
         grouped((*n)->nodes) + ((*n)->nodes == 1 ? " node, " : " nodes, ") +
             grouped((*n)->edges) + ((*n)->edges == 1 ? " edge" : " edges"));
  }
  for (const AnalysisResults::Ngrams& g : results_.ngrams)
    line("ngrams_" + std::to_string(g.n) + ".csv", grouped(g.distinct) + " distinct");
  if (results_.spill_runs > 0)
    line("spilled",
         grouped(results_.spill_runs) + " runs, " + grouped(results_.spill_bytes / 1000) + " kB");
  return s;
}

}  // namespace zb
