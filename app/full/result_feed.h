// Feeds the extra outputs of the full run from its tables: the rows of the
// sorted lotisk.dbf in record order, each with its tweets count.
#pragma once

#include <string>
#include <vector>

#include "app/full/tweet_counts.h"
#include "app/outputs/result_rows.h"
#include "app/rules/word_rules.h"

namespace zb {

// Reads lotisk.dbf (all tables closed at entry and exit) and gives every
// writer every row, then finishes each with the summary.  False on a
// failure, with *message saying what failed first: when the counts cannot
// be read no writer is finished (none leaves a file); a writer that fails
// does not keep the others from putting their files in place.
bool feed_result_writers(TweetCounts& tweets, const std::vector<ResultWriter*>& writers,
                         const RunSummary& summary, WordRules rules, std::string* message);

}  // namespace zb
