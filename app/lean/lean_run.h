// The lean run: the results of the full run, counted in memory.
//
// It reads the input once, as a stream, and reproduces what the full run
// does to it: the block-wise text conversion, the fixed-width line import
// (only CR LF ends a line; a line keeps its first 1360 characters; one
// 0x1A at the very end is not data), the removal of lines whose first 80
// characters are blank, the link texts, cleaning and word loop, the stop
// words, and the order of the results (falling count, equal counts by
// word).  It writes the result files of the full run byte for byte
// (result_files.h), with their code-page files under the Unicode and the
// tweet rules, and none of its work files or indexes.  Under the tweet
// rules it reads every post whole instead (up to kPostWidth bytes), blank
// lines and long ones alike, so there its results may differ from the
// full run's where a post is longer than the line field.
//
// A reader (the calling thread) cuts the converted input into chunks at
// line ends; counting threads each count chunks into their own table.
// Tables that grow past their share of the memory budget are written to a
// spill file in the output folder as runs sorted by word; at the end the
// tables (or runs) are merged by word, a word's link text taken from its
// earliest line, and the words ranked, again within the budget.
//
// With a corpus (the command line's inputs when they are more than one
// plain text file) its lines are counted instead of options.input's: the
// text inputs' lines, and the posts of the others decoded on the counting
// threads, settled in input order (decoded_slots.h); the readers' counts
// go to the summary.
//
// LeanRun carries one run through its steps, a method each: plan (the
// memory shares, the stop-word list, the overwrite check), hold the
// folder (and finish the commit of a run killed in it), load the stop
// words, count, rank in memory or rank spilled, write (put the results
// in place as one step, then finish every extra output).  Each step
// returns a Status with the failure's sub-code (runtime/error.h) and is a
// procedure of its own in the cancel report (LEANCOUNT, ...).  Every loop
// that reads and every wait looks for a break signal, and for a counting
// thread that failed: a failed allocation on any thread ends the run with
// "Memory low".
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "app/common/dir_hold.h"
#include "app/common/overwrite_guard.h"
#include "app/common/line_fields.h"
#include "app/common/run_options.h"
#include "app/inputs/corpus.h"
#include "app/lean/spill_runs.h"
#include "app/outputs/result_files.h"
#include "app/outputs/result_rows.h"
#include "app/rules/stop_list.h"
#include "app/rules/word_rules.h"
#include "runtime/status.h"

namespace zb {

// The writers of extra outputs, made once the words are counted (summary:
// the lines and words so far).
using ResultWriterMaker = std::function<std::vector<ResultWriter*>(const RunSummary& summary)>;

// How a lean run shares out its memory budget.
struct MemoryShares {
  unsigned workers = 1;
  size_t budget = 0;        // bytes
  size_t read_size = 0;     // input bytes per chunk
  size_t queue_depth = 0;   // chunks waiting for a counter
  size_t table_share = 0;   // per counting thread
  size_t merge_buffer = 0;  // per run being read back
  size_t fan_in = 0;        // runs merged at once
};
MemoryShares share_memory(const RunOptions& options);

// Counts made beside the words (the analyses).  begin() comes before the
// counting threads start, with their number, the memory it may take and
// the run's stop rule (true: the word goes; empty without a list); then
// each counting thread hands it every line that is not blank, as its
// words, with the line's number (rising within a thread) and its fields,
// and the words' number slots in the thread's table (numbers[i] for
// word i, word_table.h), valid for the call.  A failed begin() stops the
// run.  With a hook, half the memory budget is the hook's.
class LineHook {
 public:
  virtual ~LineHook() = default;
  virtual Status begin(unsigned threads, size_t budget,
                       std::function<bool(std::string_view)> stopped) = 0;
  virtual void line(unsigned thread, const LineWords& words, uint64_t id,
                    const LineFields& fields, uint32_t* const* numbers) = 0;
  // The files it writes in the output folder (for the overwrite guard;
  // each written under its name and six added characters, then renamed).
  virtual std::vector<std::string> files() const = 0;
  // Every line is counted: work on the counts may start, on threads of
  // the hook's own, beside the run's ranking.
  virtual void counted() {}
  // The run is over (done or failed): nothing of it may be called back
  // any more (the stop rule given to begin()), so work still under way
  // ends here.
  virtual void run_over() {}
};

class LeanCounter;

class LeanRun {
 public:
  // summary: filled as the run goes (may be null); make_writers: the
  // extra outputs (may be empty); corpus: the posts of several inputs or
  // formats (null: options.input as a text file); hook: the analyses (may
  // be null).
  LeanRun(const RunOptions& options, RunSummary* summary, ResultWriterMaker make_writers,
          const Corpus* corpus = nullptr, LineHook* hook = nullptr);
  ~LeanRun();
  LeanRun(const LeanRun&) = delete;
  LeanRun& operator=(const LeanRun&) = delete;

  // Every step in turn; the first failure, not yet raised.  A failure
  // leaves no result of this run in place (nor its temporary files).  OK
  // once the results are in place, also when an extra output failed.
  Status run();
  // After run(): the first extra output that could not be written, as the
  // writer said it; empty when every one was.  Every writer is finished
  // either way, so each puts its file in place when it can.
  const std::string& writer_failure() const { return writer_failure_; }

 private:
  Status plan();
  Status load_stop_words();
  Status open_input();
  Status hold_folder();
  Status count();
  Status read_chunks();
  Status read_corpus_chunks();
  bool fits_in_memory() const;
  Status rank_in_memory();
  Status rank_spilled();
  Status write();
  // The summary's category counts and the extra outputs, for one row of
  // the results in their order.
  void take_row(const WordTally& t);
  bool stopped(std::string_view word) const;
  std::string input_shown() const;

  const RunOptions& options_;
  const Corpus* corpus_;
  RunSummary local_summary_;
  RunSummary& sum_;
  ResultWriterMaker make_writers_;
  LineHook* hook_;
  std::vector<ResultWriter*> writers_;
  WordRules rules_;
  RunNames names_;  // what the run may write and remove in its folder
  MemoryShares shares_;
  std::string stop_name_;
  std::vector<SpillFile> rank_files_;  // the rankings' of a merge past the budget, a part each
  std::vector<std::unique_ptr<SpillFile>> reduced_files_;  // a part's runs merged down, or null
  StopList stops_;
  int input_fd_ = -1;
  bool own_input_ = false;
  DirectoryHold hold_;
  SpillFile spill_;
  std::vector<std::unique_ptr<LeanCounter>> counters_;
  ResultFiles files_;
  std::string writer_failure_;
};

// Runs with the input, output folder, stop-word list, memory budget and
// threads of options (a LeanRun); fills summary and feeds every writer the
// rows of the results in order, then finishes each.  False after a
// failure, which has been raised through the error handler (when it
// returns) and leaves no result written by this run.  True once the
// results are in place; *writer_failure (when given) then says which
// extra output could not be written, empty when all were.
bool run_lean(const RunOptions& options, RunSummary* summary,
              const ResultWriterMaker& make_writers = {}, std::string* writer_failure = nullptr,
              const Corpus* corpus = nullptr, LineHook* hook = nullptr);

}  // namespace zb
