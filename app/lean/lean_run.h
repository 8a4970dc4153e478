// The lean run: the results of the full run, counted in memory.
//
// It reads the input once, as a stream, and reproduces what the full run
// does to it: the block-wise text conversion, the fixed-width line import
// (only CR LF ends a line; a line keeps its first 1360 characters; one
// 0x1A at the very end is not data), the removal of lines whose first 80
// characters are blank, the link texts, cleaning and word loop, the stop
// words, and the order of the results (falling count, equal counts by
// word).  It writes the result files of the full run byte for byte
// (result_files.h) and none of its work files or indexes.
//
// A reader (the calling thread) cuts the converted input into chunks at
// line ends; counting threads each count chunks into their own table.
// Tables that grow past their share of the memory budget are written to a
// spill file in the output folder as runs sorted by word; at the end the
// tables (or runs) are merged by word, a word's link text taken from its
// earliest line, and the words ranked, again within the budget.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/run_options.h"
#include "app/outputs/result_rows.h"
#include "app/rules/word_rules.h"

namespace zb {

// The writers of extra outputs, made once the words are counted (summary:
// the lines and words so far).
using ResultWriterMaker = std::function<std::vector<ResultWriter*>(const RunSummary& summary)>;

// What a line is known to hold besides its text: a post read from a
// format that has them gives its time (seconds since 1970-01-01 00:00
// UTC), language and author; a line of text input has none.
struct LineFields {
  std::optional<int64_t> time;
  std::string_view lang;
  std::string_view author;
};

// Counts made beside the words (the analyses).  begin() comes before the
// counting threads start, with their number, the memory it may take and
// the run's stop rule (true: the word goes; empty without a list); then
// each counting thread hands it every line that is not blank, as its
// words, with the line's number (rising within a thread) and its fields.  A false
// begin() (with *error) stops the run.
class LineHook {
 public:
  virtual ~LineHook() = default;
  virtual bool begin(unsigned threads, size_t budget, std::function<bool(std::string_view)> stopped,
                     std::string* error) = 0;
  virtual void line(unsigned thread, const LineWords& words, uint64_t id,
                    const LineFields& fields) = 0;
  // The files it writes in the output folder (for the overwrite guard;
  // each written under its name and six added characters, then renamed).
  virtual std::vector<std::string> files() const = 0;
};

// Runs with the input, output folder, stop-word list, memory budget and
// threads of options; fills summary and feeds every writer the rows of
// the results in order (then finish()).  False after an error, which has
// been raised through the error handler (when it returns) and leaves no
// result written by this run.
// With a hook, three quarters of the memory budget are the hook's.
bool run_lean(const RunOptions& options, RunSummary* summary,
              const ResultWriterMaker& make_writers = {}, LineHook* hook = nullptr);

}  // namespace zb
