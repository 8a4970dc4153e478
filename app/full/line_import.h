// Line import: builds the working tables from structure tables, converts
// the input into t.txt (text_convert.h), imports it into records.dbf one
// record per line, numbers the lines and removes the blank ones (those
// blank_line() of run_files.h drops).
//
// Afterwards records.dbf is open in the main area (current) ordered by
// nr.ntx, words.dbf is open and empty in the side area, and when the run
// has a stop-word list an empty stopword.dbf is on disk.  The summary,
// when given, gets the count of lines read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "app/common/run_options.h"
#include "app/full/work_areas.h"
#include "app/full/corpus_text.h"
#include "app/inputs/corpus.h"
#include "app/rules/word_rules.h"
#include "runtime/error.h"

namespace zb {

// Line numbers are 8 digits wide (NR holds them right-aligned in 8
// characters and two blanks), so a run numbers at most 99,999,999 lines.
constexpr uint64_t kLineNumberLimit = 99999999;

// The error that stops a run of `lines` lines from the input, or none
// when the lines can be numbered.
std::optional<RtError> line_number_limit_error(uint64_t lines, const std::string& input);

// stopwords: the stop-word list the run will use, empty for none.  The
// word table has the columns of the rules' categories, those that only
// some rules have (CASHTAG, EMOJI) after A_SAND.  Under the tweet rules
// the summary counts the lines longer than the line field (lines_cut).
// False when the run must stop: the input has more lines than can be
// numbered (the limit error was raised).  decode_utf16: a UTF-16 input
// with a byte-order mark is read as UTF-8 (the command line; text_convert).
// With a corpus (the command line's inputs when they are more than one
// plain text file) its lines are the work text instead of the input's
// conversion (corpus_text.h), and the readers' counts go to the summary;
// lines, when given, is handed each of its lines as it is written.
bool line_import_phase(const std::string& input, const std::string& stopwords,
                       RunSummary* summary = nullptr, WordRules rules = WordRules::Ascii,
                       bool decode_utf16 = false, const Corpus* corpus = nullptr,
                       const CorpusLines& lines = {});

}  // namespace zb
