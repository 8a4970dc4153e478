// Line import: builds the working tables from structure tables, converts
// the input into t.txt, imports it into records.dbf one record per line,
// numbers the lines and removes those whose first 80 characters are blank.
//
// Afterwards records.dbf is open in area 1 (current) ordered by nr.ntx,
// words.dbf is open and empty in area 2, and when stopword.txt exists an
// empty stopword.dbf is on disk.  The summary, when given, gets the count of
// lines read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/run_options.h"
#include "app/inputs/corpus.h"
#include "app/rules/word_rules.h"
#include "runtime/error.h"

namespace zb {

// Line numbers are 8 digits wide (NR holds them right-aligned in 8
// characters and two blanks), so a run numbers at most 99,999,999 lines.
constexpr uint64_t kLineNumberLimit = 99999999;

// The error that stops a run of `lines` lines from the input vt1, or none
// when the lines can be numbered.
std::optional<RtError> line_number_limit_error(uint64_t lines, const std::string& vt1);

// stopwords: the stop-word list the run will use, empty for none.  Under
// the Unicode rules the word table has an EMOJI column after A_SAND.
// False when the run must stop: the input has more lines than can be
// numbered (the limit error was raised).
// With a corpus (the command line's inputs when they are more than one
// plain text file) its lines are the work text instead of vt1's
// conversion (corpus_text.h), and the readers' counts go to the summary.
bool line_import_phase(const std::string& vt1, const std::string& stopwords,
                       RunSummary* summary = nullptr, WordRules rules = WordRules::Ascii,
                       const Corpus* corpus = nullptr);

}  // namespace zb
