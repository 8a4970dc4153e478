// The delimited text driver ("DELIM"): one line per record, the fields
// separated by a separator byte, character values between delimiters.
//
// The record is held in the fixed-width layout (values are put into it as
// for the fixed-width driver); the delimited line is built from it when it
// is written: character values trimmed on the right and enclosed, numbers
// without leading blanks ("0" for an all-blank field), dates as YYYYMMDD
// (an empty date leaves nothing), logicals as T or F, and a memo leaving
// no trace at all, not even its separator.  Nothing is escaped.
#pragma once

#include "runtime/value.h"
#include "table/text_table.h"

namespace zb {

struct DelimFormat {
  int delimiter = '"';   // -1: none
  char separator = ',';
};

// The format a delimiter argument asks for: absent the double quote and
// ","; "BLANK", "PIPE", "TAB" no delimiter and " ", "|", tab; any other
// string its first byte as delimiter ("" none); an array {delimiter,
// separator} by the first bytes of its elements.
DelimFormat delim_format(const Value& arg);

class DelimExport : public TextExport {
 public:
  explicit DelimExport(DelimFormat f = {}) : TextExport("DELIM"), fmt_(f) {}

 protected:
  size_t max_line() const override;
  size_t format_line(char* dst) const override;

 private:
  DelimFormat fmt_;
};

class DelimImport : public TextImport {
 public:
  // block_size: the size of one read of the file (tests use small ones).
  explicit DelimImport(DelimFormat f = {}, size_t block_size = LineReader::kBlockSize)
      : TextImport("DELIM", block_size), fmt_(f) {}

 protected:
  LineRead read_line() override;

 private:
  DelimFormat fmt_;
};

}  // namespace zb
