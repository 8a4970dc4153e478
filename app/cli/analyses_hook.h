// The analyses of a lean command-line run: the hook the counting threads
// hand their lines to, and the writer that sees the results' rows and, at
// its finish, writes the analyses' files.  Each line is a post with the
// fields the run knows of it.
//
// It must be the first writer the run finishes, so that the report, which
// shows the analyses, finds them done.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/analyses/analyses.h"
#include "app/lean/lean_run.h"
#include "app/rules/stop_list.h"
#include "app/rules/word_extract.h"

namespace zb {

class AnalysesHook : public LineHook, public ResultWriter {
 public:
  explicit AnalysesHook(const RunOptions& options);
  ~AnalysesHook() override;

  Status begin(unsigned threads, size_t budget,
               std::function<bool(std::string_view)> stopped) override;
  void line(unsigned thread, const LineWords& words, uint64_t id, const LineFields& fields,
            uint32_t* const* numbers) override;
  std::vector<std::string> files() const override;
  // The analyses' files are made from here on, beside the run's ranking
  // and writing; finish() waits for them.
  void counted() override;
  void run_over() override;

  void row(const ResultRow& r) override;
  bool finish(const RunSummary& summary, std::string* message) override;

  // The full run reads its posts as the lines of its work text: instead
  // of begin(), begin_full() counts on one thread with the stop rule of
  // the list named (empty: none) and the run's rules; full_line() then
  // takes each line as the work text is written (corpus_text.h), its
  // words those the full run reads of it.
  Status begin_full(const std::string& stopwords, const TweetOptions& tweet, size_t budget);
  void full_line(std::string_view line, const LineFields& fields);

  // What finish() found.
  const AnalysisResults& results() const { return results_; }
  // The lines the summary adds.
  std::string summary_lines() const;

 private:
  AnalysisOptions options_;
  WordRules rules_;
  size_t budget_ = 0;
  std::unique_ptr<Analyses> analyses_;
  bool finishing_ = false;  // begin_finish() called
  std::vector<std::string> watched_;
  size_t watched_tags_ = 0, watched_words_ = 0;
  AnalysisResults results_;
  // Of the full run.
  std::unique_ptr<StopList> stops_;
  TweetOptions tweet_;
  LineWords words_;
  uint64_t next_line_ = 0;
};

}  // namespace zb
