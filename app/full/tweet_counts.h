// How many input lines hold each word ("tweets"), counted beside the
// tables for the extra outputs, in the same passes that count the words.
//
// The word table's rows of one word come, in word.ntx order, in record
// order, and so in line order; a word's tweets are its rows minus those
// that repeat it within one line.  Which rows repeat is decided as the
// words are taken from each line, when the line's words are at hand.
//
// Memory stays flat however large the input: the counts live in three
// work files, each a flat array, in the current directory:
//   tweets1.wrk  one bit per row of words.dbf in record order (row r is bit
//                (r-1) % 8, low bit first, of byte (r-1) / 8): set when the
//                row repeats a word already taken from the same line;
//   tweets2.wrk  one count per row of lotisk.dbf in record order (ascending
//                word), 8 bytes little-endian; cut to the rows that
//                survive the stop words just before the table is packed;
//   tweets3.wrk  the same counts in the order of the sorted lotisk.dbf.
// Each is written once, sequentially, and read back through a mapping.
// Like the run's other work files they belong to the run that holds the
// directory: begin_words(), inside the run, erases those an earlier run
// left and starts the first; the object erases them when it goes.  A
// failure (a full disk) stops the counting; message() says what failed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/mapped_file.h"
#include "runtime/output_file.h"

namespace zb {

class TweetCounts {
 public:
  static constexpr const char* kWorkFiles[] = {"tweets1.wrk", "tweets2.wrk", "tweets3.wrk"};

  TweetCounts() = default;
  ~TweetCounts();  // erases the work files, once begun
  TweetCounts(const TweetCounts&) = delete;
  TweetCounts& operator=(const TweetCounts&) = delete;

  // Word extraction: begin_words() before the first row; then every
  // stored word (as cut to the field width) in the order its row is
  // appended, and end_line() after each line's words.
  void begin_words();
  void word(std::string_view stored) { line_words_.push_back(stored); }
  void end_line();

  // Frequency table.  begin_groups() once the word table is complete
  // (word_rows: its record count); then, per group in append order of the
  // frequency table, the rows of the group by record number, then
  // end_group().
  void begin_groups(uint32_t word_rows);
  void group_row(uint32_t recno) {
    if (repeats_.size() * 8 >= recno && recno > 0 &&
        !(repeats_.data()[(recno - 1) >> 3] >> ((recno - 1) & 7) & 1))
      ++tweets_;
  }
  void end_group();
  void end_groups();

  // Stop words: with the frequency table in the current area and its
  // deletions marked, keeps the counts of the rows that stay.
  void drop_deleted_rows();

  // Export: with the frequency table in the current area in the order its
  // sorted copy is made, puts the counts into that order.
  void follow_current_order();

  // Reading back the counts in the order of the sorted lotisk.dbf.
  bool open_sorted(uint64_t rows);
  uint64_t sorted(uint64_t row) const;  // row 0-based

  bool ok() const { return message_.empty(); }
  const std::string& message() const { return message_; }

 private:
  void fail(const std::string& what);
  void start(const char* name);
  bool commit();
  bool map(MappedFile& m, const char* name, uint64_t expected_size);
  void put_count(uint64_t n);
  // Writes target from tweets2 (mapped, one count per row of the current
  // table): each_row(rows) puts the counts.
  template <typename EachRow>
  void rewrite_counts(const char* target, EachRow each_row);

  std::vector<std::string_view> line_words_;
  std::vector<uint32_t> order_;   // scratch: the line's words sorted
  std::vector<unsigned char> repeat_;  // scratch: which of them repeat
  unsigned char byte_ = 0;        // tweets1: the bits of the byte being filled
  unsigned bits_ = 0;
  std::unique_ptr<OutputFile> out_;  // the work file being written
  MappedFile repeats_;
  MappedFile counts_;
  uint64_t tweets_ = 0;
  std::string message_;
  bool begun_ = false;
};

}  // namespace zb
