// The phases of the frequency run, in the order ZEMBAR calls them.
#pragma once

#include <string>

#include "app/run_options.h"

namespace zb {

// What the phases read besides the input.  The dialogue run uses the
// defaults: stopword.txt in the current directory when it exists.
struct PhasePlan {
  // The stop-word list; used when it exists.  Empty: no stop words.
  std::string stopwords = "stopword.txt";
  // Words of every script (UTF-8) instead of the ASCII rules.
  bool unicode = false;
};

// Close all tables (area 1 current), release run variables, alternate
// output off.
void full_reset();

// The name of the run's own text file (work file or result) that is the
// same file as the input vt1 or the stop-word list (empty: none); empty
// when the run writes over none of the user's files.
std::string overwritten_user_file(const std::string& vt1, const std::string& stopwords);

// Runs line import (input file vt1), word extraction, the frequency table,
// stop-word removal when the plan's list exists, and the result export.
// When the run would write over the input or the stop-word list it raises
// an error first and, unless retried, does nothing.  A summary, when
// given, is filled as the phases go.
void run_phases(const std::string& vt1, const PhasePlan& plan = {},
                RunSummary* summary = nullptr);

}  // namespace zb
