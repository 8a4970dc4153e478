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
#include <vector>

#include "app/run_options.h"
#include "app/tweet_counts.h"

namespace zb {

class ExtraOutputs {
 public:
  explicit ExtraOutputs(const RunOptions& options);
  ~ExtraOutputs();

  bool wanted() const { return csv_ || report_; }
  TweetCounts* tweets() { return tweets_.get(); }
  // The names of the files it writes, work files included.
  std::vector<std::string> files() const;

  // Writes the files asked for, in the current directory.
  void write(const RunSummary& summary);
  // True when every file asked for was written; else false with *message.
  bool written(std::string* message) const;

 private:
  bool csv_;
  bool report_;
  bool unicode_;
  std::string input_;
  std::unique_ptr<TweetCounts> tweets_;
  bool done_ = false;
  std::string failure_;
};

// The version shown in the report.
std::string program_version();

}  // namespace zb
