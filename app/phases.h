// The phases of the frequency run, in the order ZEMBAR calls them.
#pragma once

#include <string>

namespace zb {

// Close all tables (area 1 current), release run variables, alternate
// output off.
void full_reset();

// The name of the run's own file (work file, table, index or result) whose
// directory entry holds the data of the input vt1 or, with stop words, of
// stopword.txt (the name itself or the end of its symbolic links); empty
// when the run erases and writes over none of the user's files.  Another
// name of the same file (a hard link) does not count: the run replaces
// such an entry and the user's name keeps the data.
std::string overwritten_user_file(const std::string& vt1, bool with_stopwords);

// The first of vt1 and, with stop words, stopword.txt that cannot be
// opened for reading (missing, a directory, no permission, held by
// another program), with the DOS code in *oscode; empty when both can.
std::string unreadable_user_file(const std::string& vt1, bool with_stopwords, int* oscode);

// Runs line import (input file vt1), word extraction, the frequency table,
// stop-word removal when stopword.txt exists, and the result export.  When
// the input or the stop-word list cannot be read, or the run would write
// over one of them, it raises an error first and, unless retried, does
// nothing.
void run_phases(const std::string& vt1);

}  // namespace zb
