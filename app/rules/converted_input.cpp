// The converted input stream.
#include "app/rules/converted_input.h"

#include <cerrno>

#include "app/rules/text_convert.h"
#include "runtime/env.h"

namespace zb {

ConvertedInput::ConvertedInput(int fd, size_t read_size, size_t keep, void (*on_interrupt)())
    : fd_(fd),
      read_size_((read_size + kConvertBlock - 1) / kConvertBlock * kConvertBlock),
      keep_(keep),
      on_interrupt_(on_interrupt) {
  if (read_size_ == 0) read_size_ = kConvertBlock;
  in_.resize(read_size_);
}

ConvertedInput::ConvertedInput(ReadFn read, size_t read_size, size_t keep)
    : ConvertedInput(-1, read_size, keep, nullptr) {
  source_ = std::move(read);
}

size_t ConvertedInput::read_full(char* dst, size_t n) {
  size_t got = 0;
  while (got < n) {
    size_t r = 0;
    const int e = source_ ? source_(dst + got, n - got, &r) : os::read_some(fd_, dst + got, n - got, &r);
    if (e == EINTR) {
      if (on_interrupt_) on_interrupt_();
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
      if (!out.empty() && out.back() == '\x1A') out.pop_back();
      done_ = true;
      return !out.empty();
    }
    // Hand out the whole lines; the rest waits for the next read.
    size_t cut = out.size();
    while (cut > 0) {
      const size_t lf = out.rfind('\n', cut - 1);
      if (lf == std::string::npos) {
        cut = 0;
        break;
      }
      if (lf > 0 && out[lf - 1] == '\r') {
        cut = lf + 1;
        break;
      }
      cut = lf;
    }
    if (cut > 0) {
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
  }
}

}  // namespace zb
