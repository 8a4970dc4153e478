// The few plain lines a command-line run writes to standard error at its
// end: lines read, words, distinct words per category, stop words removed,
// where the results are and how long the run took; and the line before a
// run that may not have the disk space it needs.
#pragma once

#include <string>

#include "app/common/run_options.h"
#include "app/full/disk_estimate.h"
#include "runtime/number_text.h"  // grouped()

namespace zb {

// Every line ends with a newline.  Numbers are grouped by thousands with
// commas; the emoji count appears only when there are emoji.
std::string summary_text(const RunSummary& s, const std::string& output_dir, double seconds);

// The line before a full run whose work tables may not fit (without
// "zembar: " and the line end): the estimate, the free space, and the way
// on - the lean run, or --force (forced: the run goes on).
std::string disk_shortage(const DiskNeed& need, bool forced);

}  // namespace zb
