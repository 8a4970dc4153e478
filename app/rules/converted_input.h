// A text file read as the line import sees it, as a stream of chunks.
//
// ConvertedInput reads a file descriptor in reads of a multiple of the
// conversion block and converts each 512-byte block by itself (the text
// conversion: LF -> CR LF, CR CR -> CR; the last, short block without its
// trailing blanks; one 0x1A that is then the very last byte dropped).  It
// hands out the converted bytes in chunks that end just after a CR LF
// (the last chunk ends where the input ends), so that every chunk holds
// whole lines.  A line longer than the import keeps is shortened inside
// the reader to its first keep bytes followed by a filler byte, so that a
// single endless line holds no more memory than that.
//
// After decode_utf16(), an input that starts with a UTF-16 byte-order mark
// is decoded to UTF-8 before the conversion (utf16_text.h), the mark
// dropped; any other input is read as it is.  bytes_read() counts the
// bytes of the input either way.
//
// for_each_import_line() cuts a chunk into the lines the fixed-width
// import reads: only CR LF ends a line, a last line without one counts,
// nothing follows a final CR LF.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <optional>

#include "app/rules/utf16_text.h"

#include "table/line_ends.h"

namespace zb {

class ConvertedInput {
 public:
  // read_size is rounded up to a multiple of the block; keep is the
  // longest line start that must survive.  poll, when given, is called
  // when a signal interrupts a waiting read (a pipe or terminal that is
  // slow to give more), before the read goes on, and after every read
  // that ends no line (a line without end is read inside next() for as
  // long as it goes on): the place for the cancel check.
  ConvertedInput(int fd, size_t read_size, size_t keep, void (*poll)() = nullptr);
  // The same over another source of bytes: read() moves up to n bytes to
  // dst, *got 0 at the end, and returns 0 or an errno value.
  using ReadFn = std::function<int(char* dst, size_t n, size_t* got)>;
  ConvertedInput(ReadFn read, size_t read_size, size_t keep, void (*poll)() = nullptr);

  // The next chunk into out (replacing its contents).  False at the end of
  // the input or on a read error (error() then holds the errno value).
  bool next(std::string& out);
  int error() const { return err_; }
  uint64_t bytes_read() const { return read_; }
  // Before the first next(): a UTF-16 input with a mark is read as UTF-8.
  void decode_utf16() { mode_ = Mode::Detect; }

 private:
  enum class Mode { Bytes, Detect, Decode };
  size_t read_full(char* dst, size_t n);
  size_t read_raw(char* dst, size_t n);
  int fd_;
  ReadFn source_;
  size_t read_size_, keep_;
  void (*poll_)();
  std::string in_, carry_;
  bool done_ = false;
  int err_ = 0;
  uint64_t read_ = 0;
  Mode mode_ = Mode::Bytes;
  std::optional<Utf16Decoder> decoder_;
  std::string raw_, decoded_;  // read ahead, not yet handed out
  bool raw_end_ = false;
};

template <class OnLine>
void for_each_import_line(std::string_view chunk, OnLine&& on_line) {
  const char* p = chunk.data();
  const char* const end = p + chunk.size();
  const char* start = p;
  while (const char* cr = find_line_end(p, end)) {
    on_line(std::string_view(start, static_cast<size_t>(cr - start)));
    start = p = cr + 2;
  }
  if (start < end) on_line(std::string_view(start, static_cast<size_t>(end - start)));
}

}  // namespace zb
