// A dBASE III table file: 32-byte header, 32-byte field descriptors,
// 0x0D 0x00, fixed-length records, 0x1A end-of-file marker.
//
// A DbfTable is one open table with its record buffer.  The current record
// is read only when a field or its deletion flag is needed, written back
// once when the position leaves it, and the header is written only at
// create, close/flush after appends, and pack.  Consecutive appended
// records are collected in a write-behind buffer and sequential reads go
// through a read-ahead block; neither changes what a close leaves on disk.
//
// No operation asks the error handler: one that fails returns a Status
// holding the error record (subsystem DBFNTX, the sub-codes of the table
// format) for the command to raise.  An operation stops at a failure that
// allows no Default (the only answer is Quit); a value that does not fit
// its field is stored as far as it goes and reported.  A failed read of a
// record by the value accessors (get, field_bytes, record_bytes,
// is_deleted) leaves a blank record and is kept until the caller takes it
// with take_read_failure(); an operation that changes the record returns
// it instead of changing anything.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "runtime/status.h"
#include "runtime/value.h"

namespace zb {

struct FieldDesc {
  std::string name;   // upper case, at most 10 characters
  char type = 'C';    // 'C', 'N', 'L', 'D'
  uint32_t len = 0;   // full length (C up to 65534)
  uint32_t dec = 0;
  uint32_t offset = 0;  // in the record; the first field is at 1
};

// Called by the table around changes of the current record; the work area
// installs one to keep its indexes up to date.
class DbfListener {
 public:
  virtual ~DbfListener() = default;
  // Before the first change of a record (put value, set deletion flag).
  virtual void before_first_change() = 0;
  // After the record buffer was written to the file; appended tells
  // whether it was a newly appended record.
  virtual void after_write_back(bool appended) = 0;
};

// A table holds at most 4,294,967,294 records (a 32-bit count with room
// for the phantom record's number, dbf::kMaxRecords); an append past the
// engine's record limit is refused with an error that names the limit.

class DbfTable {
 public:
  // Adds ".dbf" when the name has no extension.  On success *table holds
  // the new table; on a failure *table is empty and nothing stays open
  // (a create that fails after making the file leaves it as far as it got).
  static Status create(const std::string& name, const std::vector<FieldDesc>& fields,
                       std::unique_ptr<DbfTable>* table);
  static Status open(const std::string& name, bool exclusive, bool readonly,
                     std::unique_ptr<DbfTable>* table);
  // Closes when still open, as close() does, and drops the status: the
  // normal path closes explicitly and reports there.
  ~DbfTable();

  // Write back, header if pending, commit (unless commit is false: for a
  // work file erased right after), close.  Every step is tried; the file
  // is closed even after a failure, which the status reports (the first).
  Status close(bool commit = true);
  // Closes every table of the program that is still open, also those that
  // belong to no work area (the new table of a copy while it runs), so that
  // each leaves a header that agrees with its records.  For the end of the
  // program; the first failure.
  static Status close_all();
  Status flush();               // write back, header if pending, commit
  // Outside 1..count: the phantom record.  The move is made even when
  // writing back the record left failed.
  Status go_to(uint32_t n);
  Status go_phantom() { return go_to(0); }
  Status append_blank();
  Value get(int f);             // f is 0-based
  Status put(int f, const Value& v);
  // The field's bytes in the current record buffer (reads the record when
  // needed); valid until the next move or change.
  std::string_view field_bytes(int f);
  // The whole record buffer (deletion flag first); valid until the next move.
  std::string_view record_bytes();
  Status put_record(std::string_view bytes);  // record length bytes
  Status set_deleted();
  bool is_deleted();
  // The failure of a record read made by a value accessor since the last
  // call; OK when every read succeeded.
  Status take_read_failure();
  Status write_back();
  Status write_header();
  Status pack();

  uint32_t record_count() const;
  uint32_t recno() const;       // record count + 1 at the phantom record
  bool positioned() const;      // on a real record
  bool readonly() const;
  bool exclusive() const;
  const std::vector<FieldDesc>& fields() const;
  int field_index(std::string_view name) const;  // case-insensitive, -1
  uint32_t record_length() const;
  uint32_t header_length() const;
  const std::string& filename() const;  // as opened, with extension
  void set_listener(DbfListener* l);

  struct Impl;

 private:
  explicit DbfTable(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zb
