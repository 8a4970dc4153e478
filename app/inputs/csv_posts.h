// Posts out of CSV and TSV exports.
//
// The format read is RFC 4180: records end with LF or CR LF; fields are
// separated by commas (tabs for TSV); a field that starts with a double
// quote runs to the next lone double quote, may hold separators and line
// ends, and writes a double quote as two.  A quote inside a field that
// did not start with one is an ordinary byte.  The first record is the
// header; a UTF-8 byte-order mark before it is skipped.
//
// CsvScanner finds where records end in a stream of bytes, a piece at a
// time, keeping its state between pieces.  split_csv_record() cuts one
// record into its fields, quotes removed.  choose_columns() picks the
// columns from the header: a column named in the options, or the first
// of the usual names (case ignored): text, full_text, content, tweet,
// body; created_at, date; lang, language; author.username, username,
// user; id, id_str.  csv_post() makes the post of a record: the text
// column with CR, LF and TAB as spaces, the others as metadata.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "app/inputs/post.h"
#include "app/inputs/read_options.h"

namespace zb {

class CsvScanner {
 public:
  explicit CsvScanner(char separator) : sep_(separator) {}
  // Scans data[from, size): the offset just past the first record end
  // found, or npos when the piece ends inside a record.  Calls after an
  // npos go on where the scan stopped (pass the next offset as from).
  size_t find_end(std::string_view data, size_t from);
  // True while the scan is inside a quoted field.
  bool in_quotes() const { return state_ == State::Quoted; }
  void reset() { state_ = State::FieldStart; }

 private:
  enum class State : unsigned char { FieldStart, Unquoted, Quoted, QuoteSeen };
  char sep_;
  State state_ = State::FieldStart;
};

// The record without its line end; fields replaces the contents of out
// (its strings are reused).
void split_csv_record(std::string_view record, char separator, std::vector<std::string>& out,
                      size_t* count);

struct CsvColumns {
  int text = -1, date = -1, lang = -1, author = -1, id = -1;
};

// False, with the reason in *why, when there is no text column (or a
// column named in the options is missing).
bool choose_columns(const std::vector<std::string>& header, size_t count,
                    const ReadOptions& options, CsvColumns* out, std::string* why);

void csv_post(const std::vector<std::string>& fields, size_t count, const CsvColumns& columns,
              Post& post);

}  // namespace zb
