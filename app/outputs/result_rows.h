// The rows of the results as the extra outputs (lotisk.csv, report.html)
// read them: one per distinct word, in the order of lotisk.dbf (falling
// count, ties as the frequency table orders them).
//
// Both runs feed them: the full run from its tables, the lean run from its
// in-memory counts.  A writer is given the rows once, in order, then the
// summary; it writes its file under a temporary name and renames it into
// place in finish(), so a run that stops early leaves no half file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "app/common/run_options.h"
#include "app/rules/word_rules.h"

namespace zb {

struct ResultRow {
  int64_t count = 0;
  std::string_view word;     // ALLWORDS without trailing blanks
  WordCategory category = WordCategory::Word;
  std::string_view link;     // the link text of a link word, else empty
  uint64_t tweets = 0;       // input lines that hold the word at least once
};

class ResultWriter {
 public:
  virtual ~ResultWriter() = default;
  virtual void row(const ResultRow& r) = 0;
  // Writes what remains and renames the file into place; false on a
  // failure (the message says which file and why).
  virtual bool finish(const RunSummary& summary, std::string* message) = 0;
};

}  // namespace zb
