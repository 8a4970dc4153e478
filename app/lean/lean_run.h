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

#include <functional>
#include <vector>

#include "app/common/run_options.h"
#include "app/inputs/corpus.h"
#include "app/outputs/result_rows.h"

namespace zb {

// The writers of extra outputs, made once the words are counted (summary:
// the lines and words so far).
using ResultWriterMaker = std::function<std::vector<ResultWriter*>(const RunSummary& summary)>;

// Runs with the input, output folder, stop-word list, memory budget and
// threads of options; fills summary and feeds every writer the rows of
// the results in order (then finish()).  False after an error, which has
// been raised through the error handler (when it returns) and leaves no
// result written by this run.
// With a corpus (the command line's inputs when they are more than one
// plain text file) its lines are counted instead of options.input's: the
// text inputs' lines and the posts of the others, decoded on the counting
// threads and filtered in input order; the readers' counts go to the
// summary.
bool run_lean(const RunOptions& options, RunSummary* summary,
              const ResultWriterMaker& make_writers = {}, const Corpus* corpus = nullptr);

}  // namespace zb
