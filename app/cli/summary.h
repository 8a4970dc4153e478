// The few plain lines a command-line run writes to standard error at its
// end: lines read, words, distinct words per category, stop words removed,
// where the results are and how long the run took; and the warning before
// a run that may not have the disk space it needs.
#pragma once

#include <string>

#include "app/common/run_options.h"

namespace zb {

// Every line ends with a newline.  A run whose input went through the
// readers starts with the posts read, the inputs (the first ten named),
// what was not counted (skipped kinds, duplicates, retweets left out,
// invalid lines, values of no known shape) and the posts cut to the line.  Numbers are grouped by thousands with
// commas; the emoji count appears only when there are emoji.
std::string summary_text(const RunSummary& s, const std::string& output_dir, double seconds);

// The warning before a run whose input is large for the free disk space
// (a run takes up to about 100 times its input while it works); empty when
// there is room or the input's size is not known (0).
std::string disk_space_warning(uint64_t input_bytes, uint64_t free_bytes);

// 1234567 -> "1,234,567".
std::string grouped(uint64_t n);

}  // namespace zb
