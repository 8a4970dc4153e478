#include "table/xfer_io.h"

#include <algorithm>
#include <cstring>

#include "runtime/os_file.h"
#include "runtime/path.h"
#include "table/line_ends.h"

namespace zb {

namespace {
constexpr size_t kOutBlock = size_t(1) << 20;
constexpr char kEndMarker = kTextEndMarker;

// A create or open that failed: the user may try again or go on without.
RtError open_error(const std::string& subsystem, Failure failure, const std::string& file,
                   int err) {
  return ErrorBuilder(subsystem, failure)
      .file(file)
      .dos_code(err)
      .retry_allowed()
      .default_allowed();
}

}  // namespace

std::string text_file_name(const std::string& name) {
  return path::with_default_extension(name, ".txt");
}

// ---- TextOut ----------------------------------------------------------------

// Closing writes nothing and asks nobody: safe while the program unwinds.
TextOut::~TextOut() { close(); }

Status TextOut::create(const std::string& name, const std::string& subsystem) {
  close();
  name_ = name;
  subsystem_ = subsystem;
  int err = 0;
  fd_ = os::create(name, os::Share::Exclusive, &err);
  if (fd_ < 0) return open_error(subsystem_, fail::kCreate, name_, err);
  buf_.assign(kOutBlock, 0);
  used_ = 0;
  base_ = 0;
  failure_ = Status::OK();
  return Status::OK();
}

Status TextOut::room(size_t n, char** at) {
  *at = nullptr;
  if (!failure_.ok()) return failure_;
  if (fd_ < 0) return Status::OK();
  if (used_ + n > buf_.size()) {
    if (Status s = flush(); !s.ok()) return s;
    if (n > buf_.size()) buf_.resize(n);
  }
  *at = buf_.data() + used_;
  return Status::OK();
}

Status TextOut::fail_write(int64_t written, int err) {
  if (written > 0) base_ += static_cast<uint64_t>(written);
  used_ = 0;
  failure_ = ErrorBuilder(subsystem_, fail::kWrite).file(name_).dos_code(err);
  return failure_;
}

Status TextOut::flush() {
  if (used_ == 0) return Status::OK();
  int err = 0;
  int64_t w = os::write_at(fd_, buf_.data(), used_, base_, &err);
  if (w != static_cast<int64_t>(used_)) return fail_write(w, err);
  base_ += used_;
  used_ = 0;
  return Status::OK();
}

Status TextOut::commit(bool marker) {
  if (fd_ < 0) return Status::OK();
  int err = 0;
  if (!failure_.ok()) {
    // The export already stopped: leave what reached the file and close
    // it with the end marker when that still can be written.
    if (marker) os::write_at(fd_, &kEndMarker, 1, base_, &err);
    return failure_;
  }
  if (marker) {
    char* p = nullptr;
    if (Status s = room(1, &p); !p) return s;
    *p = kEndMarker;
    added(1);
    if (Status s = flush(); !s.ok()) return s;
    base_ -= 1;  // the marker is not data: a later line overwrites it
  } else if (Status s = flush(); !s.ok()) {
    return s;
  }
  if (!os::sync(fd_, &err)) return ErrorBuilder(subsystem_, fail::kWrite).file(name_).dos_code(err);
  return Status::OK();
}

void TextOut::close() {
  if (fd_ >= 0) os::close(fd_, nullptr);
  fd_ = -1;
  buf_.clear();
  buf_.shrink_to_fit();
  used_ = 0;
}

// ---- LineReader ---------------------------------------------------------------

LineReader::~LineReader() { close(); }

Status LineReader::open(const std::string& name, const std::string& subsystem) {
  close();
  name_ = name;
  subsystem_ = subsystem;
  int err = 0;
  fd_ = os::open(name, os::Access::Read, os::Share::DenyNone, &err);
  if (fd_ < 0) return open_error(subsystem_, fail::kOpen, name_, err);
  // The file is read as it was when opened: a file that grows meanwhile
  // (even by the very transfer reading it) cannot keep the import going.
  int64_t size = os::size(fd_, nullptr);
  limit_ = size < 0 ? UINT64_MAX : static_cast<uint64_t>(size);
  buf_.assign(block_ + 16, 0);
  rewind();
  return Status::OK();
}

void LineReader::close() {
  if (fd_ >= 0) os::close(fd_, nullptr);
  fd_ = -1;
  buf_.clear();
  buf_.shrink_to_fit();
  beg_ = end_ = 0;
}

void LineReader::rewind() {
  beg_ = end_ = 0;
  off_ = 0;
  eof_ = false;
  failure_ = Status::OK();
}

bool LineReader::fill() {
  if (!failure_.ok()) return false;
  if (eof_) return true;
  if (beg_ > 0) {
    std::memmove(buf_.data(), buf_.data() + beg_, end_ - beg_);
    end_ -= beg_;
    beg_ = 0;
  }
  if (buf_.size() - end_ < block_) buf_.resize(end_ + block_);
  size_t want = block_;
  if (off_ >= limit_) want = 0;
  else if (limit_ - off_ < want) want = static_cast<size_t>(limit_ - off_);
  size_t got = 0;
  while (got < want) {
    int err = 0;
    int64_t r = os::read_at(fd_, buf_.data() + end_ + got, want - got, off_, &err);
    if (r < 0) {
      failure_ = ErrorBuilder(subsystem_, fail::kRead).file(name_).dos_code(err);
      return false;
    }
    if (r == 0) break;
    got += static_cast<size_t>(r);
    off_ += static_cast<uint64_t>(r);
  }
  end_ += got;
  if (got < want || off_ >= limit_) {
    eof_ = true;
    // One 0x1A as the very last byte of the file is not data.
    if (end_ > beg_ && buf_[end_ - 1] == kEndMarker) --end_;
  }
  return true;
}

LineRead LineReader::next_line(char* rec, size_t len) {
  if (!failure_.ok() || fd_ < 0) return LineRead::Failed;
  if (beg_ == end_) {
    if (!fill()) return LineRead::Failed;
    if (beg_ == end_) return LineRead::End;
  }
  size_t copied = 0;
  uint64_t total = 0;  // bytes of the line, terminator included
  auto take = [&](size_t from, size_t n) {
    total += n;
    size_t k = std::min(n, len - copied);
    if (k) std::memcpy(rec + copied, buf_.data() + from, k);
    copied += k;
  };
  size_t scan = beg_;
  for (;;) {
    const char* base = buf_.data();
    const char* p = base + scan;
    const char* e = base + end_;
    // A CR at the very end waits for the next block.
    const char* hit = find_line_end(p, e);
    if (hit) {
      size_t q = hit - base;
      take(beg_, q - beg_);
      total += 2;
      beg_ = q + 2;
      break;
    }
    if (eof_) {
      take(beg_, end_ - beg_);
      beg_ = end_;
      break;
    }
    // Keep the last byte: it may be the CR of a CR LF cut by the block end.
    take(beg_, end_ - 1 - beg_);
    beg_ = end_ - 1;
    if (!fill()) return LineRead::Failed;
    scan = beg_;
  }
  if (total == 0) return LineRead::End;  // only the final 0x1A was left
  if (copied < len) std::memset(rec + copied, ' ', len - copied);
  return LineRead::Line;
}

LineChar LineReader::next_char() {
  using Kind = LineChar::Kind;
  if (!failure_.ok() || fd_ < 0) return {Kind::Failed, 0};
  if (end_ - beg_ < 2 && !eof_ && !fill()) return {Kind::Failed, 0};
  if (beg_ == end_) return {Kind::FileEnd, 0};
  unsigned char c = static_cast<unsigned char>(buf_[beg_]);
  if (c == '\r' && beg_ + 1 < end_ && buf_[beg_ + 1] == '\n') {
    beg_ += 2;
    return {Kind::LineEnd, 0};
  }
  ++beg_;
  return {Kind::Byte, c};
}

bool LineReader::at_end() {
  if (!failure_.ok() || fd_ < 0) return false;
  if (end_ - beg_ < 2 && !eof_ && !fill()) return false;
  return beg_ == end_;
}

}  // namespace zb
