// The phases of the frequency run, in the order ZEMBAR calls them.
#pragma once

#include <string>
#include <vector>

#include "app/common/run_options.h"
#include "app/full/corpus_text.h"
#include "app/full/work_areas.h"
#include "app/inputs/corpus.h"
#include "app/rules/word_rules.h"

namespace zb {

class ExtraOutputs;

// What the phases read besides the input.  The dialogue run uses the
// defaults: stopword.txt in the current directory when it exists.
struct PhasePlan {
  // The stop-word list; used when it exists.  Empty: no stop words.
  std::string stopwords = "stopword.txt";
  // The word rules (the dialogue's: the classic ASCII rules) and the
  // tweet rules' choices.
  WordRules rules = WordRules::Ascii;
  TweetOptions tweet;
  // lotisk.csv and report.html, when asked for (command line only).
  ExtraOutputs* extras = nullptr;
  // An input with a UTF-16 byte-order mark read as UTF-8 (command line
  // only; the dialogue reads the bytes as they are).
  bool decode_utf16 = false;
  // The command line's inputs when they are more than one plain text
  // file: their lines are the input instead of the input's (line_import.h).
  const Corpus* corpus = nullptr;
  // With a corpus: handed each line of it as it is read (the analyses;
  // command line only), and the names of the files that reader writes.
  CorpusLines lines;
  std::vector<std::string> lines_files;
};

// The first of the input and the stop-word list (empty: none) that cannot be
// opened for reading (missing, a directory, no permission, held by
// another program), with the DOS code in *oscode; empty when both can.
std::string unreadable_user_file(const std::string& input, const std::string& stopwords,
                                 int* oscode);

// Runs, from the main area, line import (of the input), word extraction,
// the frequency table, stop-word removal when the plan's list exists, and
// the result export.
// When the input or the stop-word list cannot be read, or the run would
// write over one of them, it raises an error first and, unless retried,
// does nothing.  A summary, when given, is filled as the phases go.  Under
// the Unicode and the tweet rules character fields keep whole UTF-8
// characters for the run's length, and the tables get their code-page
// files.  Stop-word removal runs without a list too when the tweet rules
// drop numbers.  The plan's
// extra outputs, when given, count along and are written at the end,
// while the run still holds the directory.
void run_phases(const std::string& input, const PhasePlan& plan = {},
                RunSummary* summary = nullptr);

}  // namespace zb
