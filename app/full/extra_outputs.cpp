// lotisk.csv and report.html for the command-line run.
#include "app/full/extra_outputs.h"

#include <cstdio>
#include <vector>

#include "app/common/version.h"
#include "app/full/result_feed.h"
#include "app/outputs/csv_writer.h"
#include "app/outputs/report_writer.h"
#include "app/rules/run_files.h"

namespace zb {

namespace {

// The options of a run as the command line names them, in one order.
std::string options_text(const RunOptions& o) {
  // Both tables are indexed by the enumerators' numeric values, so their order has to follow the
  // declarations of WordRules and LetterCase.
  static const char* const kRules[] = {"classic", "unicode", "tweet"};
  static const char* const kCases[] = {"upper", "lower", "keep"};
  std::string t;
  auto add = [&t](const std::string& option) { t += (t.empty() ? "" : " ") + option; };
  if (!o.output_dir.empty()) add("--output " + o.output_dir);
  if (!o.stopwords.empty()) add("--stopwords " + o.stopwords);
  if (o.no_stopwords) add("--no-stopwords");
  add(std::string("--rules ") + kRules[static_cast<int>(o.rules)]);
  if (o.rules == WordRules::Tweet) {
    // Upper case is left unsaid, while the other two cases are spelled out; none of these settings
    // is listed under other rules.
    if (o.tweet.letter_case != LetterCase::Upper)
      add(std::string("--case ") + kCases[static_cast<int>(o.tweet.letter_case)]);
    if (o.tweet.keep_rt_word) add("--keep-rt-word");
    if (o.tweet.drop_numbers) add("--drop-numbers");
  }
  if (o.csv) add("--csv");
  if (o.report) add("--report");
  if (o.lean) {
    add("--lean --memory " + std::to_string(o.memory_mb) + " --threads " +
        std::to_string(o.threads));
  } else {
    add("--full");
  }
  for (const std::string& k : o.group_by) add("--by " + k);
  if (!o.group_by.empty()) {
    // The sign is split off first, since dividing would lose it for offsets under an hour: -30
    // gives "-00:30", and -210 gives "-03:30".
    const int m = o.tz_minutes < 0 ? -o.tz_minutes : o.tz_minutes;
    char tz[16];
    std::snprintf(tz, sizeof tz, "%c%02d:%02d", o.tz_minutes < 0 ? '-' : '+', m / 60, m % 60);
    add(std::string("--tz ") + tz + " --top " + std::to_string(o.top));
  }
  if (o.hashtag_network) add("--network hashtags");
  if (o.mention_network) add("--network mentions");
  if (o.hashtag_network || o.mention_network)
    add("--min-weight " + std::to_string(o.min_weight) + " --top-nodes " +
        std::to_string(o.top_nodes));
  for (const int n : o.ngrams) add("--ngrams " + std::to_string(n));
  if (o.quiet) add("--quiet");
  if (o.verbose) add("--verbose");
  return t;
}

// The word rules of a run in a few words.
std::string rules_text(const RunOptions& o) {
  switch (o.rules) {
    case WordRules::Tweet: {
      const char* cased = o.tweet.letter_case == LetterCase::Upper   ? "upper-cased"
                          : o.tweet.letter_case == LetterCase::Lower ? "lower-cased"
                                                                     : "in the case written";
      return std::string("tweet: hashtags, @-names, cashtags, links and emoji, then the words of "
                         "every script by the Unicode word breaks, ") + cased;
    }
    case WordRules::Unicode:
      return "Unicode: words of every script, upper-cased, emoji a category of their own";
    case WordRules::Ascii: break;
  }
  // The ASCII case breaks out of the switch to here, so the function has a return value on every
  // path.
  return "ASCII: upper-case words of the letters A to Z, the digits and # & @ _";
}

}  // namespace

ExtraOutputs::ExtraOutputs(const RunOptions& options)
    : csv_(options.csv), report_(options.report), rules_(options.rules) {
  heading_.input = options.input == "-" ? "standard input" : options.input;
  heading_.version = kProgramVersion;
  heading_.rules = rules_text(options);
  heading_.stopwords = options.stopwords;
  heading_.options = options_text(options);
  // No analyses writer can be set yet, so this depends on the two file options alone;
  // full_analyses() makes the counts later when neither was given.
  if (wanted()) tweets_ = std::make_unique<TweetCounts>();
}

ExtraOutputs::~ExtraOutputs() = default;

std::vector<std::string> ExtraOutputs::files() const {
  std::vector<std::string> names;
  if (csv_) names.push_back(kCsvFile);
  if (report_) names.push_back(kReportFile);
  // The counts' work files are listed even when an analyses writer is the sole reason for
  // counting.
  if (wanted()) {
    for (const char* w : TweetCounts::kWorkFiles) names.push_back(w);
  }
  return names;
}

// Meant to run once, after the counting: tweets_ is dereferenced for the feed and released at the
// end. The writers made here are owned by the two local pointers, which have to outlive the feed
// because the list holds plain pointers.
void ExtraOutputs::write(const RunSummary& summary) {
  if (!wanted()) return;
  std::unique_ptr<CsvWriter> csv;
  std::unique_ptr<ReportWriter> report;
  std::vector<ResultWriter*> writers;
  // It goes in first so that its analyses are finished before the report, which shows them, gets
  // its turn.
  if (analyses_writer_) writers.push_back(analyses_writer_);
  if (csv_) {
    csv = std::make_unique<CsvWriter>(kCsvFile, summary.words);
    writers.push_back(csv.get());
  }
  if (report_) {
    report = std::make_unique<ReportWriter>(kReportFile, heading_);
    report->show_analyses(analyses_);
    writers.push_back(report.get());
  }
  // done_ and failure_ keep the outcome for written(), which the caller asks later.
  done_ = feed_result_writers(*tweets_, writers, summary, rules_, &failure_);
  tweets_.reset();  // the work files go
}

// The object keeps ownership in lean_writers_, so the returned pointers are good only while it
// lives. The outcome is not known here; it arrives through lean_written().
std::vector<ResultWriter*> ExtraOutputs::lean_writers(const RunSummary& summary) {
  std::vector<ResultWriter*> out;
  if (csv_) lean_writers_.push_back(std::make_unique<CsvWriter>(kCsvFile, summary.words));
  if (report_) {
    auto report = std::make_unique<ReportWriter>(kReportFile, heading_);
    // The report gets the pointer as it stands now, so show_analyses() has to be called before
    // lean_writers(); the results it points to may be filled in later.
    report->show_analyses(analyses_);
    lean_writers_.push_back(std::move(report));
  }
  for (const auto& w : lean_writers_) out.push_back(w.get());
  return out;
}

// With nothing asked for this is true at once. done_ starts out false, so a run that never reached
// write() or lean_written() counts as not written, and failure_ is then still empty, which selects
// the general message.
bool ExtraOutputs::written(std::string* message) const {
  if (!wanted() || done_) return true;
  if (message) {
    *message = failure_.empty() ? "the run ended before the extra outputs were written"
                                : failure_;
  }
  return false;
}

}  // namespace zb
