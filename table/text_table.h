// The fixed-width record of a text table, shared by the fixed-width and
// the delimited driver, and the two halves every text driver is built on:
// an export (lines appended to a new file) and an import (lines read from
// an existing one).
//
// A TextRecord is the layout taken from the table on the other side of a
// transfer plus one record buffer.  The buffer starts with one byte that
// is always a blank, standing where a table record keeps its deletion
// flag, so that a whole record lines up with a table's record bytes.
// Character and numeric fields keep their widths; a date takes 8 bytes, a
// logical 1 and a memo none.  whole_record() is false when any width had
// to change, because the bytes then no longer line up.
//
// TextExport owns the output file of one export.  Lines are collected in a
// large buffer and written in blocks; the file ends up with exactly the
// bytes that one positioned write per line would leave.  The end marker
// 0x1A follows the last line when at least one line was written.
//
// TextImport owns the input file of one import, opened read-only and
// shared.  It walks the lines forward from the top.
//
// No operation asks the error handler: a failure is returned as a Status
// under the driver's name ("SDF", "DELIM") with the file name, for the
// command to raise.  The destructors close without writing anything more.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/status.h"
#include "runtime/value.h"
#include "table/dbf.h"
#include "table/xfer_io.h"

namespace zb {

class TextRecord {
 public:
  // Lays the fields out side by side.  False when the record would be
  // longer than 65535 bytes.
  bool init(const std::vector<FieldDesc>& fields);

  const std::vector<FieldDesc>& fields() const { return fields_; }
  uint32_t record_length() const { return reclen_; }
  bool whole_record() const { return whole_; }

  // The leading blank and the record bytes (record_length() + 1 bytes).
  std::string_view record() const { return std::string_view(buf_.data(), reclen_ + 1); }
  char* bytes() { return buf_.data() + 1; }
  const char* bytes() const { return buf_.data() + 1; }
  std::string_view field(int f) const {
    return std::string_view(buf_.data() + fields_[f].offset, fields_[f].len);
  }
  void blank();
  // Takes the record-length bytes after the first byte of rec (a table
  // record: deletion flag, then fields).  A shorter rec is blank-padded.
  void set_record(std::string_view rec);

  enum class Put { Ok, Width, Type };
  // Stores v in field f by the field's kind.  Width: the number did not
  // fit and the field holds asterisks.  Type: v does not suit the field,
  // which is left unchanged.
  Put put(int f, const Value& v);
  // The value of field f: C its bytes, N the number they spell with the
  // field's width and decimals, D the date, L true for T t Y y, M "".
  Value get(int f) const;

 private:
  std::vector<FieldDesc> fields_;
  uint32_t reclen_ = 0;
  bool whole_ = true;
  std::string buf_;
};

class TextExport {
 public:
  virtual ~TextExport();

  // Creates (or truncates) the file, held exclusively.  A Create error
  // may be retried (by creating again).
  Status create(const std::string& name, const std::vector<FieldDesc>& fields);

  TextRecord& record() { return rec_; }
  const std::string& filename() const { return out_.filename(); }

  // Writes the pending line, then starts a new blank record.
  Status append();
  // Only on the record just appended; off it nothing is stored.  A
  // number too wide (asterisks kept) or a value of the wrong kind fail
  // with their errors, which allow Default (carry on); f outside the
  // fields stores nothing.
  Status put(int f, const Value& v);
  bool put_record(std::string_view rec);
  // Copies a character field's bytes as they stand (what putting the
  // string value would store), cut or blank-padded to the field's width.
  bool put_bytes(int f, std::string_view bytes);
  // Drops the record just appended when it has not been written yet.
  void discard();
  // Writes the pending line, the end marker when lines were written since
  // the last commit, and commits the file to disk.
  Status commit();
  // Commits and closes.  After a failed write the file is closed as it
  // stands and the status is that failure again.
  Status close();
  // A write failed: the export stopped there.
  bool failed() const { return out_.failed(); }

  uint64_t lines() const { return lines_; }

 protected:
  explicit TextExport(std::string subsystem) : subsystem_(std::move(subsystem)) {}
  // The longest line the driver can produce, terminator included.
  virtual size_t max_line() const = 0;
  // Writes the current record's line at dst (max_line() bytes of room);
  // returns its length.
  virtual size_t format_line(char* dst) const = 0;

  TextRecord rec_;

 private:
  Status write_pending();

  std::string subsystem_;
  TextOut out_;
  size_t line_room_ = 0;          // max_line(), taken once at create
  bool changed_ = false;          // the current record awaits its line
  bool written_since_commit_ = false;
  uint64_t lines_ = 0;
};

class TextImport {
 public:
  virtual ~TextImport();

  // Opens the existing file read-only and shared and goes to the top.  An
  // Open error may be retried (by opening again); a read error may not.
  Status open(const std::string& name, const std::vector<FieldDesc>& fields);

  const TextRecord& record() const { return rec_; }
  const std::string& filename() const { return in_.filename(); }

  Status go_top();
  Status skip();           // one line forward
  bool eof() const { return eof_; }
  uint64_t recno() const { return recno_; }
  // At the end of the file the record is blank: blanks, 0, false, no date.
  Value get(int f) const { return rec_.get(f); }
  void close() { in_.close(); }
  // A text table being read takes no records: "Write not allowed".
  Status append();

 protected:
  // block_size: the size of one read of the file (see LineReader).
  TextImport(std::string subsystem, size_t block_size)
      : in_(block_size), subsystem_(std::move(subsystem)) {}
  // Reads the next line into rec_.
  virtual LineRead read_line() = 0;

  TextRecord rec_;
  LineReader in_;

 private:
  Status load();

  std::string subsystem_;
  bool eof_ = true;
  uint64_t recno_ = 0;
};

}  // namespace zb
