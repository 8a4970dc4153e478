// lotisk.csv: the results for R, Python and spreadsheets.
//
// Layout, byte for byte:
//   - the UTF-8 byte-order mark EF BB BF, so that spreadsheets read the
//     file as UTF-8;
//   - the header line "rank,word,category,count,percent,tweets,link";
//   - one line per result row, in the order given (that of lotisk.dbf):
//       rank      1, 2, ...; equal counts share the rank of the first;
//       word      the word;
//       category  word, hashtag, atsign, a_sand, http, emoji or cashtag;
//       count     occurrences, a plain integer;
//       percent   of all words counted, two decimals ("3.07");
//       tweets    input lines holding the word at least once;
//       link      the link text of a link word, else empty;
//   - fields separated by commas; a field holding a comma, a double quote,
//     CR or LF is enclosed in double quotes with its quotes doubled;
//   - every line, the last included, ends with CR LF; nothing follows.
// The file is UTF-8 throughout: the bytes of words and links are written
// as they are when they are UTF-8; a value cut inside a character (a link
// text cut at its 100 bytes) ends before that character, and any other
// byte that is not UTF-8 (a Latin-1 letter under the ASCII rules) is left
// out.  The tables and texts keep those bytes.
#pragma once

#include <cstdint>
#include <string>

#include "app/outputs/result_format.h"
#include "app/outputs/result_rows.h"
#include "runtime/output_file.h"

namespace zb {

class CsvWriter : public ResultWriter {
 public:
  // total_words: all word occurrences counted, the base of the percentage.
  CsvWriter(std::string path, uint64_t total_words);
  void row(const ResultRow& r) override;
  bool finish(const RunSummary& summary, std::string* message) override;

 private:
  void field(std::string_view value);

  OutputFile out_;
  uint64_t total_;
  RankCounter ranks_;
  std::string line_;   // the line being built, reused
  std::string valid_;  // a value made UTF-8, reused
};

}  // namespace zb
