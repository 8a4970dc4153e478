// The outputs a command-line run writes on request besides those of the
// dialogue run: lotisk.csv (--csv) and report.html (--report), beside the
// other results.
//
// The full run counts the lines per word as it counts the words: tweets()
// is handed to the phases, and write() feeds the writers from the sorted
// lotisk.dbf at the end of the phases, while the run holds the directory.
// written() then tells whether the files are in place; a run that stopped
// before (or was refused the directory) wrote none.  Nothing is counted or
// written when neither option is given.
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/common/run_options.h"
#include "app/full/tweet_counts.h"
#include "app/outputs/report_writer.h"
#include "app/outputs/result_rows.h"

namespace zb {

class ExtraOutputs {
 public:
  explicit ExtraOutputs(const RunOptions& options);
  ~ExtraOutputs();

  bool wanted() const { return csv_ || report_ || analyses_writer_ != nullptr; }
  TweetCounts* tweets() { return tweets_.get(); }
  // The names of the files it writes, work files included.
  std::vector<std::string> files() const;

  // Writes the files asked for, in the current directory.
  void write(const RunSummary& summary);
  // The lean run feeds the writers itself, from its counts: lean_writers()
  // makes those asked for (summary: what has been counted so far), the
  // run gives them every row and finishes each, and lean_written() then
  // records what the first one that failed said (empty: every file is in
  // place), which written() tells as for the full run.
  std::vector<ResultWriter*> lean_writers(const RunSummary& summary);
  void lean_written(std::string failure) {
    done_ = failure.empty();
    failure_ = std::move(failure);
  }
  // The analyses the lean run's report shows (filled before it finishes).
  void show_analyses(const AnalysisResults* a) { analyses_ = a; }
  // The full run's analyses: the writer that finishes them, fed before
  // the others, and what it finds, which the report shows.
  void full_analyses(ResultWriter* writer, const AnalysisResults* a) {
    analyses_writer_ = writer;
    analyses_ = a;
    if (!tweets_) tweets_ = std::make_unique<TweetCounts>();
  }
  // True when every file asked for was written; else false with *message.
  bool written(std::string* message) const;

 private:
  bool csv_;
  bool report_;
  WordRules rules_;
  ReportHeading heading_;
  std::unique_ptr<TweetCounts> tweets_;
  std::vector<std::unique_ptr<ResultWriter>> lean_writers_;
  bool done_ = false;
  const AnalysisResults* analyses_ = nullptr;
  ResultWriter* analyses_writer_ = nullptr;
  std::string failure_;
};

}  // namespace zb
