// The two work areas the full run's phases keep their tables in.
//
// The main area holds the table a phase goes through and is the current
// area between its steps: records.dbf for the word phase, words.dbf for
// the frequency table, lotisk.dbf for the stop words.  The side area
// holds the table the phase fills or looks things up in: words.dbf,
// lotisk.dbf, stopword.dbf.  Each phase's header says which tables are
// open where when it ends.
#pragma once

namespace zb {

inline constexpr int kMainArea = 1;
inline constexpr int kSideArea = 2;

}  // namespace zb
