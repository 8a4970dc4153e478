// The phases of the frequency run, in the order ZEMBAR calls them.
#pragma once

#include <string>

namespace zb {

// Close all tables (area 1 current), release run variables, alternate
// output off.
void full_reset();

// The name of the run's own text file (work file or result) that is the
// same file as the input vt1 or, with stop words, stopword.txt; empty when
// the run writes over none of the user's files.
std::string overwritten_user_file(const std::string& vt1, bool with_stopwords);

// Runs line import (input file vt1), word extraction, the frequency table,
// stop-word removal when stopword.txt exists, and the result export.  When
// the run would write over the input or the stop-word list it raises an
// error first and, unless retried, does nothing.  With tweets, the lines
// per word are counted along (for the extra outputs).
class TweetCounts;
void run_phases(const std::string& vt1, TweetCounts* tweets = nullptr);

}  // namespace zb
