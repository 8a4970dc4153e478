// Result export: rewrites lotisk.dbf sorted by falling count (through
// temp.dbf), writes it whole as the delimited text lotisk.txt, and for each
// category a two-column table and a fixed-width text of its rows.  Ends
// with a full reset.  The summary, when given, gets the count of distinct
// words of each category, as the category files hold them.
#pragma once

#include "app/common/run_options.h"
#include "app/rules/word_rules.h"

namespace zb {

class TweetCounts;

// Under the Unicode rules there is a sixth category, emoji (after a_sand).
// With tweets, the lines per word are put into the sorted order as well.
void export_phase(RunSummary* summary = nullptr, WordRules rules = WordRules::Ascii,
                  TweetCounts* tweets = nullptr);

}  // namespace zb
