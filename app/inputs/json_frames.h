// Where the JSON values of a file of whole values begin and end.
//
// A file that is not JSON Lines holds one or more values one after the
// other, pretty-printed or not; a top-level array stands for its
// elements.  JsonFrames finds each such value (an object, an array that
// is an element, or a scalar element) without parsing it: it follows
// strings and their escapes and the nesting of brackets, which is all it
// takes to find a value's end.  Whatever else stands at the top level
// (stray bytes) is a frame of its own up to the end of its line, marked
// junk.  The parser then reads each frame, so memory holds one value at
// a time, never the whole file.
//
// The scan runs over a buffer that grows at its end and loses its start:
// next() goes on where it stopped; drop(n) tells that the first n bytes
// of data are gone (never past keep_from()).  Line
// numbers count LFs before a frame's start, from 1.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zb {

class JsonFrames {
 public:
  struct Frame {
    size_t start = 0, end = 0;
    uint64_t line = 1;
    bool junk = false;  // no value at all
    bool cut = false;   // the input ended inside it
  };

  // The next whole frame of data; false when data ends before one does.
  bool next(std::string_view data, Frame* out);
  // At the end of the input: the frame in progress (cut), if any.
  bool finish(std::string_view data, Frame* out);
  // The first byte still needed: the start of the frame in progress, or
  // the scan position between frames.
  size_t keep_from() const;
  void drop(std::string_view data, size_t n);

 private:
  void count_lines(std::string_view data, size_t to);

  size_t pos_ = 0;
  size_t start_ = kNone;  // the frame in progress
  int depth_ = 0;
  bool in_string_ = false;
  bool in_array_ = false;  // inside a top-level array
  bool scalar_ = false;    // the frame is a scalar element of it
  bool junk_ = false;
  uint64_t line_ = 1;  // the line at counted_
  size_t counted_ = 0;
  uint64_t start_line_ = 1;
  static constexpr size_t kNone = static_cast<size_t>(-1);
};

}  // namespace zb
