// The result files of a run written straight from the ranked words:
// lotisk.dbf and lotisk.txt with every word, and per category a table and
// a fixed-width text of its rows (hashtag, atsign, a_sand, word, http).
//
// The files are the ones the full run's export leaves, byte for byte; the
// table and text drivers of the engine write them.  lotisk has the
// columns NR N(10), ALLWORDS, WORD, ATSIGN, HASHTAG, A_SAND, HTTP (C 100),
// under the Unicode rules EMOJI before HTTP (and an emoji pair of files);
// each word sits in ALLWORDS and under its category's column, a link word
// instead has its link text under HTTP and a blank WORD.  A category file
// has the category column and NR, and holds the rows whose column does
// not start with a blank (so a link word with no link text is only in
// lotisk).
//
// Every file is written under a temporary name (".part" added) and renamed
// into place by finish(), all of them at the end, so that a run which
// stops early leaves none of its results half written; the temporary
// files of a run that does not finish are removed when the program ends
// (the shutdown hooks) or when the object goes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "app/common/word_tally.h"
#include "app/rules/word_rules.h"
#include "runtime/status.h"

namespace zb {

class DbfTable;
class TextExport;

class ResultFiles {
 public:
  ResultFiles();
  ~ResultFiles();
  ResultFiles(const ResultFiles&) = delete;
  ResultFiles& operator=(const ResultFiles&) = delete;

  // Creates the temporary files in dir (empty: the current directory),
  // with the emoji column and files under the Unicode rules.  False after
  // an error that was not retried.
  bool create(const std::string& dir, WordRules rules);
  // One word, in the order of the results.
  bool row(const WordTally& t);
  // Every word at once, in the order of the results: each table with its
  // text written and closed on a thread of its own.  The failures are
  // reported once the threads are done, on the calling thread.  finish()
  // follows.
  bool write_all(const std::vector<WordTally>& rows);
  // Closes every file and renames it into place.
  bool finish();
  // Removes what was written.
  void discard();
  // Why finish() failed when no engine error said so (a rename).
  const std::string& error() const { return error_; }

 private:
  struct Output;
  // Writes t to output i (0 lotisk, then the categories) when it has a
  // row there; rec is the caller's buffer.
  Status write_row(size_t i, const WordTally& t, std::string& rec);
  // Closes output i's table and text once; their failures go to *failures.
  void close_output(size_t i, std::vector<Status>* failures);
  // The same, reporting the failures; true when both closed cleanly.
  bool close_reported(size_t i);

  WordRules rules_ = WordRules::Ascii;
  std::vector<int> categories_;   // the WordCategory of each category column, in order
  std::vector<size_t> columns_;   // and its place in the table of categories
  std::vector<std::unique_ptr<Output>> outputs_;  // lotisk first, then the categories
  std::string record_;
  bool ok_ = true;
  std::string error_;
};

}  // namespace zb
