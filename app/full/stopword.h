// Stop-word removal, the procedure STOPWORD: reads the list through
// the text conversion into stopword.dbf, cleans each stop word as lines
// are cleaned, deletes from lotisk.dbf every ordinary word equal to a stop
// word and every word whose numeric value is above zero, and packs.  Under
// the tweet rules the numbers go only when asked (drop_numbers), with a
// list or without one.  Entered and left with all tables closed; lotisk.dbf
// is in the main area meanwhile, stopword.dbf in the side area.
#pragma once

#include <string>

#include "app/common/run_options.h"
#include "app/full/work_areas.h"
#include "app/rules/word_rules.h"

namespace zb {

class TweetCounts;

// list: the stop-word list (stopword.txt in the dialogue run; empty for
// none, under the tweet rules with drop_numbers).  The summary, when
// given, gets the count of distinct words removed and of their
// occurrences.  Stop words are cleaned
// by the rules the words were (clean_stop_field), and the numeric rule
// follows them too (numeric_word).  With tweets, the lines per word follow
// the rows that stay.
void STOPWORD(const std::string& list, RunSummary* summary = nullptr,
              WordRules rules = WordRules::Ascii, TweetCounts* tweets = nullptr,
              const TweetOptions& tweet = {});

}  // namespace zb
