// The phases of the frequency run, in the order ZEMBAR calls them.
#pragma once

#include <string>
#include <vector>

#include "app/common/run_options.h"
#include "app/inputs/corpus.h"
#include "app/rules/word_rules.h"

namespace zb {

class ExtraOutputs;

// What the phases read besides the input.  The dialogue run uses the
// defaults: stopword.txt in the current directory when it exists.
struct PhasePlan {
  // The stop-word list; used when it exists.  Empty: no stop words.
  std::string stopwords = "stopword.txt";
  // Words of every script (UTF-8) instead of the ASCII rules.
  bool unicode = false;
  // lotisk.csv and report.html, when asked for (command line only).
  ExtraOutputs* extras = nullptr;
  // The command line's inputs when they are more than one plain text
  // file: their lines are the input instead of vt1's (line_import.h).
  const Corpus* corpus = nullptr;
};

// The name of the run's own file (work file, table, index or result) whose
// directory entry holds the data of the input vt1 or of the stop-word list
// (empty: none): the name itself or the end of its symbolic links; empty
// when the run erases and writes over none of the user's files.  Another
// name of the same file (a hard link) does not count: the run replaces
// such an entry and the user's name keeps the data.  The rules add the
// files only they write or erase; extra_files are more files this run
// writes (the extra outputs), checked the same way.
std::string overwritten_user_file(const std::string& vt1, const std::string& stopwords,
                                  WordRules rules = WordRules::Ascii,
                                  const std::vector<std::string>& extra_files = {});

// The first of vt1 and the stop-word list (empty: none) that cannot be
// opened for reading (missing, a directory, no permission, held by
// another program), with the DOS code in *oscode; empty when both can.
std::string unreadable_user_file(const std::string& vt1, const std::string& stopwords,
                                 int* oscode);

// Runs line import (input file vt1), word extraction, the frequency table,
// stop-word removal when the plan's list exists, and the result export.
// When the input or the stop-word list cannot be read, or the run would
// write over one of them, it raises an error first and, unless retried,
// does nothing.  A summary, when given, is filled as the phases go.  Under
// the Unicode rules character fields keep whole UTF-8 characters for the
// run's length, and the tables get their code-page files.  The plan's
// extra outputs, when given, count along and are written at the end,
// while the run still holds the directory.
void run_phases(const std::string& vt1, const PhasePlan& plan = {},
                RunSummary* summary = nullptr);

}  // namespace zb
