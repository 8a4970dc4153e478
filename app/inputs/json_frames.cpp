// Finding whole JSON values in a stream.
#include "app/inputs/json_frames.h"

#include <algorithm>

namespace zb {

// Moves line_ on over the LFs between counted_ and to, so no byte is counted twice. In "{}\n{}"
// the second frame starts at 3 with one LF before it, so its line is 2.
void JsonFrames::count_lines(std::string_view data, size_t to) {
  if (to <= counted_) return;
  line_ += static_cast<uint64_t>(std::count(data.begin() + static_cast<std::ptrdiff_t>(counted_),
                                            data.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
  counted_ = to;
}

size_t JsonFrames::keep_from() const { return start_ == kNone ? pos_ : start_; }

// n must not pass keep_from(), or the unsigned positions would wrap below 0. The LFs in the
// dropped bytes are counted first, as they cannot be read later.
void JsonFrames::drop(std::string_view data, size_t n) {
  count_lines(data, n);
  pos_ -= n;
  if (start_ != kNone) start_ -= n;
  counted_ = counted_ >= n ? counted_ - n : 0;
}

// In [1, {"a":2}] the bracket at 0 opens the array and is no frame. The scalar runs from 1 to the
// comma at 2, and the object from 4 to 11, one past its closing brace.
bool JsonFrames::next(std::string_view data, Frame* out) {
  auto begin = [&](size_t at) {
    start_ = at;
    count_lines(data, at);
    start_line_ = line_;
  };
  auto found = [&](size_t end) {
    *out = Frame{start_, end, start_line_, junk_, false};
    start_ = kNone;
    depth_ = 0;
    scalar_ = junk_ = false;
    pos_ = end;
    return true;
  };
  while (pos_ < data.size()) {
    if (start_ == kNone) {
      const char c = data[pos_];
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
        ++pos_;
      } else if (in_array_ && c == ',') {
        ++pos_;
      } else if (in_array_ && c == ']') {
        in_array_ = false;
        ++pos_;
      } else if (!in_array_ && c == '[') {
        in_array_ = true;
        ++pos_;
      } else if (c == '{' || c == '[') {
        begin(pos_++);
        depth_ = 1;
      } else {
        // The byte is not consumed here, so the scan below meets it again: a quote that starts a
        // scalar has to open a string.
        begin(pos_);
        if (in_array_) scalar_ = true;
        else junk_ = true;
      }
      continue;
    }
    if (junk_) {
      const size_t lf = data.find('\n', pos_);
      if (lf == std::string_view::npos) {
        pos_ = data.size();
        return false;
      }
      return found(lf);
    }
    if (in_string_) {
      const size_t q = data.find_first_of("\"\\", pos_);
      if (q == std::string_view::npos) {
        pos_ = data.size();
        return false;
      }
      if (data[q] == '\\') {
        if (q + 1 >= data.size()) {  // the escaped byte is not here yet
          pos_ = q;
          return false;
        }
        pos_ = q + 2;
      } else {
        in_string_ = false;
        pos_ = q + 1;
      }
      continue;
    }
    const size_t s = data.find_first_of(scalar_ ? "{}[]\",\n" : "{}[]\"", pos_);
    if (s == std::string_view::npos) {
      pos_ = data.size();
      return false;
    }
    const char c = data[s];
    pos_ = s + 1;
    if (c == '"') {
      in_string_ = true;
    } else if (c == '{' || c == '[') {
      ++depth_;
    } else if (scalar_ && depth_ == 0 && (c == ',' || c == ']' || c == '\n')) {
      return found(s);  // the separator is read again between frames
    } else if ((c == '}' || c == ']') && depth_ > 0) {
      // Brackets are counted without matching their kinds, so "{]" ends a frame too; telling that
      // it is no JSON is left to the parser.
      if (--depth_ == 0 && !scalar_) return found(s + 1);
    }
  }
  return false;
}

// Only an object or array is marked cut; a scalar or junk that reaches the end of data counts as
// ended there.
bool JsonFrames::finish(std::string_view data, Frame* out) {
  if (start_ == kNone) return false;
  *out = Frame{start_, data.size(), start_line_, junk_, !junk_ && !scalar_};
  start_ = kNone;
  pos_ = data.size();
  return true;
}

}  // namespace zb
