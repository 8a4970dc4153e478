// The result files of a run written straight from the ranked words:
// lotisk.dbf and lotisk.txt with every word, and per category a table and
// a fixed-width text of its rows (hashtag, atsign, a_sand, word, http).
//
// The files are the ones the full run's export leaves, byte for byte; the
// table and text drivers of the engine write them.  lotisk has the
// columns NR N(10), ALLWORDS, WORD, ATSIGN, HASHTAG, A_SAND, HTTP (C 100),
// with the columns only some rules have before HTTP (CASHTAG under the
// tweet rules, EMOJI under the Unicode and the tweet rules, each with its
// pair of files);
// each word sits in ALLWORDS and under its category's column, a link word
// instead has its link text under HTTP and a blank WORD.  A category file
// has the category column and NR, and holds the rows whose column does
// not start with a blank (so a link word with no link text is only in
// lotisk).
//
// Every file is written under a temporary name (".part" added), and
// finish() puts them all in place as one step: once every file is
// complete it hands them to commit_files() (result_commit.h): a marker
// that lists the renames in a fixed order, the renames, the marker gone.
// A run killed before the marker leaves the old results, one killed after
// it the marker, and the next run in the folder finishes its renames
// before anything else (complete_interrupted_commit), so the folder never
// keeps a mix of old and new results.  Under the UTF-8 rules each table
// gets its code-page file (code_page.h) in the same step; under the ASCII
// rules the step removes the code-page files beside the tables it
// rewrites.  The temporary files of a run that does not finish are
// removed when the program ends (the shutdown hooks) or when the object
// goes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/common/word_tally.h"
#include "app/outputs/result_commit.h"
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
  // with the columns and files of the rules' categories.
  Status create(const std::string& dir, WordRules rules);
  // One word, in the order of the results.
  Status row(const WordTally& t);
  // Every word at once, in the order of the results: each table with its
  // text written and closed on a thread of its own, while this thread
  // calls poll (when given) every 50 ms or so; a poll that ends the
  // program stops the threads soon.  The first failure, in the order of
  // the outputs, once the threads are done.  finish() follows.
  Status write_all(const std::vector<WordTally>& rows, const std::function<void()>& poll = {});
  // Closes every file and puts them in place as one step (see above).
  // On a failure before the marker nothing is put in place and every
  // temporary file goes.
  Status finish();
  // Removes what was written.
  void discard();

 private:
  struct Output;
  // Writes t to output i (0 lotisk, then the categories) when it has a
  // row there; rec is the caller's buffer.
  Status write_row(size_t i, const WordTally& t, std::string& rec);
  // Closes output i's table and text once; the first failure.
  Status close_output(size_t i);

  std::string dir_;
  WordRules rules_ = WordRules::Ascii;
  std::vector<int> categories_;   // the WordCategory of each category column, in order
  std::vector<size_t> columns_;   // and its place in the table of categories
  std::vector<std::unique_ptr<Output>> outputs_;  // lotisk first, then the categories
  std::string record_;
  Status failure_;
};

}  // namespace zb
