// Block-wise file access for text tables.
//
// TextOut writes an export: bytes are appended to a large batch that goes
// to the file in one positioned write when full, at commit and at close,
// so that millions of lines are a few hundred writes.  A short write
// fails with "Write error" (24/1011); after it nothing more is written
// except an attempt at the end marker, so the file keeps what reached it,
// and nothing more is reported (failed() tells).
//
// LineReader reads an import in large blocks and cuts it into lines.  It
// gives exactly the lines that reading a window of record length + 4
// bytes per line would give: only the pair CR LF ends a line (a lone CR
// or LF is data), one 0x1A that is the very last byte of the file is not
// data, a last line without CR LF still counts, nothing follows a final
// CR LF, and of a line longer than the record only its first record-length
// bytes are kept while the rest is skipped up to the next CR LF, however
// long the line is.  The file is read up to the size it had when opened.
// A read failure ends the reading with "Read error" (23/1010), which
// failure() returns.
//
// Neither asks the error handler: the failures are statuses under the
// subsystem given at create or open, and a destructor closes without
// writing anything.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/status.h"

namespace zb {


// The name with ".txt" added when its last path part has no extension.
std::string text_file_name(const std::string& name);

class TextOut {
 public:
  TextOut() = default;
  TextOut(const TextOut&) = delete;
  TextOut& operator=(const TextOut&) = delete;
  ~TextOut();

  // Creates or truncates name, held exclusively; "Create error" (20/1004,
  // retry and default) under subsystem.
  Status create(const std::string& name, const std::string& subsystem);
  const std::string& filename() const { return name_; }
  bool is_open() const { return fd_ >= 0; }
  bool failed() const { return !failure_.ok(); }

  // Room for n more bytes at the end of the batch (flushing first when
  // needed) in *at; added() then takes the bytes.  After a write failure
  // *at is nullptr and every call returns that failure again.
  Status room(size_t n, char** at);
  void added(size_t n) { used_ += n; }
  // Logical file size: every byte appended so far.
  uint64_t size() const { return base_ + used_; }

  // Writes the batch, then (when marker) the byte 0x1A after the data
  // without counting it in the size, then syncs the file.  After a write
  // failure only the marker is tried, and the failure is returned again.
  Status commit(bool marker);
  // Closes without writing anything more.
  void close();

 private:
  Status flush();
  Status fail_write(int64_t written, int err);

  std::string name_;
  std::string subsystem_;
  int fd_ = -1;
  std::vector<char> buf_;
  size_t used_ = 0;
  uint64_t base_ = 0;   // file offset of buf_[0]
  Status failure_;      // the write failure; the export stopped there
};

// What reading the next line found.
enum class LineRead : uint8_t { Line, End, Failed };

// One step through the bytes of a line: a byte of the line, the CR LF that
// ends it (consumed), the end of the file or a read failure.
struct LineChar {
  enum class Kind : uint8_t { Byte, LineEnd, FileEnd, Failed };
  Kind kind;
  unsigned char byte;  // for a Byte

  bool is_byte() const { return kind == Kind::Byte; }
  bool is(unsigned char b) const { return kind == Kind::Byte && byte == b; }
};

class LineReader {
 public:
  static constexpr size_t kBlockSize = size_t(1) << 20;

  // block_size: the size of one read (small ones cross block boundaries
  // often; tests use them).
  explicit LineReader(size_t block_size = kBlockSize) : block_(block_size ? block_size : 1) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;
  ~LineReader();

  // Opens name read-only, shared with readers and writers; "Open error"
  // (21/1001, retry and default) under subsystem.
  Status open(const std::string& name, const std::string& subsystem);
  const std::string& filename() const { return name_; }
  void close();
  // Back to the start of the file.
  void rewind();

  // The next line: its first len bytes go to rec, blank-padded.
  LineRead next_line(char* rec, size_t len);
  // The next step through the current line.
  LineChar next_char();
  // True when nothing is left to read (checks the file when needed);
  // false also after a read failure, which next_char() then reports.
  bool at_end();
  // The read failure that stopped the reading; OK while none did.
  const Status& failure() const { return failure_; }

 private:
  // Moves the unread bytes to the front and reads more; false on failure.
  bool fill();

  std::string name_;
  std::string subsystem_;
  int fd_ = -1;
  size_t block_;
  std::vector<char> buf_;
  size_t beg_ = 0, end_ = 0;
  uint64_t off_ = 0;    // file offset of the next read
  uint64_t limit_ = 0;  // the file's size when opened: nothing beyond is read
  bool eof_ = false;    // the file has been read to its end
  Status failure_;      // the read failure; nothing more is read
};

}  // namespace zb
