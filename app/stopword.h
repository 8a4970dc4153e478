// Stop-word removal, the procedure STOPWORD: reads the list through
// the text conversion into stopword.dbf, cleans each stop word as lines
// are cleaned, deletes from lotisk.dbf every ordinary word equal to a stop
// word and every word whose numeric value is above zero, and packs.
// Entered and left with all tables closed.
#pragma once

#include <string>
#include <string_view>

#include "app/run_options.h"

namespace zb {

// The cleaning of one stop-word field value (already upper-cased): the
// value without trailing blanks, one blank appended, then the
// normalisations and the character filter that lines get.
std::string clean_stop_field(std::string_view field);

// True when VAL of the trimmed word is above zero (the word starts with a
// number that is not zero).
bool numeric_word(std::string_view word);

// list: the stop-word list (stopword.txt in the dialogue run).  The
// summary, when given, gets the count of distinct words removed.
void STOPWORD(const std::string& list, RunSummary* summary = nullptr);

}  // namespace zb
