// The few plain lines a command-line run writes to standard error at its
// end: lines read, words, distinct words per category, the stop-word
// occurrences and distinct stop words removed, where the results are and how
// long the run took; the warning before a run that may not have the disk
// space it needs, and the message after a full run that filled the disk.
#pragma once

#include <string>
#include <string_view>

#include "app/common/run_options.h"
#include "app/full/disk_estimate.h"
#include "runtime/number_text.h"  // grouped()

namespace zb {

// Every line ends with a newline.  Numbers are grouped by thousands with
// commas, each with its noun in the singular for 1 ("1 hashtag"); the
// emoji and cashtag counts appear only when there are any, the &-words
// only under the rules that have them; the words removed are named stop
// words, numbers or both as the run removed them; the lines cut to the
// line field's width are told when there are any.  A run whose input went
// through the readers starts with the inputs (the first ten named), the
// posts read, what was not counted (skipped kinds, duplicates, retweets
// left out, invalid lines, values of no known shape) and the posts cut to
// the line.
std::string summary_text(const RunSummary& s, const std::string& output_dir, double seconds);

// The line before a full run whose work tables may not fit (without
// "zembar: " and the line end): the estimate, the free space, and the way
// on - the lean run, or --force (forced: the run goes on).
std::string disk_shortage(const DiskNeed& need, bool forced);

// The text with every control character but the line end shown as \xHH
// (ESC as \x1b, DEL as \x7f), so that a file name cannot act on the
// terminal when a message echoes it.
std::string printable(std::string_view text);

// The line after the error report of a full run that filled the disk: how
// much its work files took (they are removed), what the work tables of the
// whole run need (need: nullptr when not known, a pipe), and that the lean
// run needs room for the results only.  Ends with a newline.
std::string disk_full_message(uint64_t work_bytes, const DiskNeed* need);

}  // namespace zb
