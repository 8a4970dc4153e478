// The phases of the frequency run, in the order ZEMBAR calls them.
#pragma once

#include <string>

namespace zb {

// Close all tables (area 1 current), release run variables, alternate
// output off.
void full_reset();

// Runs line import (input file vt1), word extraction, the frequency table,
// stop-word removal when stopword.txt exists, and the result export.
void run_phases(const std::string& vt1);

}  // namespace zb
