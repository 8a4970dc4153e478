// The converted input stream.
#include "app/rules/converted_input.h"

#include <algorithm>
#include <cerrno>

#include "app/rules/text_convert.h"
#include "runtime/env.h"

namespace zb {

ConvertedInput::ConvertedInput(int fd, size_t read_size, size_t keep, void (*poll)())
    : fd_(fd),
      read_size_((read_size + kConvertBlock - 1) / kConvertBlock * kConvertBlock),
      keep_(keep),
      poll_(poll) {
  if (read_size_ == 0) read_size_ = kConvertBlock;
  in_.resize(read_size_);
}

ConvertedInput::ConvertedInput(ReadFn read, size_t read_size, size_t keep, void (*poll)())
    : ConvertedInput(-1, read_size, keep, poll) {
  source_ = std::move(read);
}

size_t ConvertedInput::read_full(char* dst, size_t n) {
  if (mode_ == Mode::Bytes && decoded_.empty()) return read_raw(dst, n);
  // Detect and Decode: the input goes through decoded_ (a first read of
  // an input without a mark is handed out as it is, then Bytes).
  while (decoded_.size() < n && !raw_end_ && mode_ != Mode::Bytes) {
    raw_.resize(n);
    const size_t got = read_raw(raw_.data(), n);
    raw_end_ = got < n;
    const std::string_view raw(raw_.data(), got);
    if (mode_ == Mode::Detect) {
      const TextEncoding mark = utf16_mark(raw);
      if (mark == TextEncoding::Bytes) {
        decoded_.append(raw);
        mode_ = Mode::Bytes;
        break;
      }
      decoder_.emplace(mark);
      decoder_->feed(raw.substr(2), decoded_);
      mode_ = Mode::Decode;
    } else {
      decoder_->feed(raw, decoded_);
    }
    if (raw_end_) decoder_->finish(decoded_);
  }
  size_t got = std::min(n, decoded_.size());
  std::memcpy(dst, decoded_.data(), got);
  decoded_.erase(0, got);
  return got;
}

size_t ConvertedInput::read_raw(char* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    size_t r = 0;
    const int e =
        source_ ? source_(dst + got, n - got, &r) : os::read_some(fd_, dst + got, n - got, &r);
    if (e == EINTR) {
      if (poll_) poll_();
      continue;
    }
    if (e != 0) {
      err_ = e;
      break;
    }
    if (r == 0) break;
    got += r;
  }
  read_ += got;
  return got;
}

bool ConvertedInput::next(std::string& out) {
  for (;;) {
    if (done_) return false;
    out.assign(carry_);
    carry_.clear();
    const size_t n = read_full(in_.data(), read_size_);
    if (err_ != 0) {
      done_ = true;
      return false;
    }
    const size_t full = n / kConvertBlock * kConvertBlock;
    std::string_view in(in_.data(), n);
    for (size_t off = 0; off < full; off += kConvertBlock)
      convert_block_append(out, in.substr(off, kConvertBlock));
    if (n < read_size_) {
      // The last block is short (maybe empty): converted, then without its
      // trailing blanks; the file ends there.
      const size_t before = out.size();
      convert_block_append(out, in.substr(full));
      size_t end = out.size();
      while (end > before && out[end - 1] == ' ') --end;
      out.resize(end);
      if (!out.empty() && out.back() == kTextEndMarker) out.pop_back();
      done_ = true;
      return !out.empty();
    }
    // Hand out the whole lines; the rest waits for the next read.
    const char* line_end = find_last_line_end(out.data(), out.data() + out.size());
    if (line_end != nullptr) {
      const size_t cut = static_cast<size_t>(line_end - out.data()) + 2;
      carry_.assign(out, cut, std::string::npos);
      out.resize(cut);
      return true;
    }
    // No line ends here: one line goes on.  Its start is all that counts,
    // and its last byte, which a CR LF may continue.
    carry_.swap(out);
    if (carry_.size() > keep_ + 2) {
      const char last = carry_.back();
      carry_.resize(keep_);
      carry_.push_back('x');
      carry_.push_back(last);
    }
    if (poll_) poll_();
  }
}

}  // namespace zb
