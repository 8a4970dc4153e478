// The few plain lines a command-line run writes to standard error at its
// end: lines read, words, distinct words per category, stop words removed,
// where the results are and how long the run took.
#pragma once

#include <string>

#include "app/run_options.h"

namespace zb {

// Every line ends with a newline.  Numbers are grouped by thousands with
// commas; the emoji count appears only when there are emoji.
std::string summary_text(const RunSummary& s, const std::string& output_dir, double seconds);

// 1234567 -> "1,234,567".
std::string grouped(uint64_t n);

}  // namespace zb
