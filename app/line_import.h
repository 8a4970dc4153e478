// Line import: builds the working tables from structure tables, converts
// the input into t.txt, imports it into records.dbf one record per line,
// numbers the lines and removes those whose first 80 characters are blank.
//
// Afterwards records.dbf is open in area 1 (current) ordered by nr.ntx,
// words.dbf is open and empty in area 2, and when stopword.txt exists an
// empty stopword.dbf is on disk.  The summary, when given, gets the count of
// lines read.
#pragma once

#include <string>

#include "app/run_options.h"
#include "app/word_rules.h"

namespace zb {

// stopwords: the stop-word list the run will use, empty for none.  Under
// the Unicode rules the word table has an EMOJI column after A_SAND.
void line_import_phase(const std::string& vt1, const std::string& stopwords,
                       RunSummary* summary = nullptr, WordRules rules = WordRules::Ascii);

}  // namespace zb
