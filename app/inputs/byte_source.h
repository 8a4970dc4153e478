// The bytes of one input, decompressed when they are compressed.
//
// ByteSource opens a file (or takes the standard input), looks at its
// first bytes for a compression's magic and, for a compressed input,
// decompresses on a thread of its own up to 16 MiB ahead of the reader.
// head() shows the first decompressed bytes without using them up; read()
// then gives every byte from the first.  A read that fails, damaged or
// cut compressed data, ends the bytes: failed() is then true and error()
// says why in a few words (the caller names the file).  The wait hook is
// called when a signal interrupts a wait for more input and, while the
// reader waits for the decompressing thread, a few times a second, so
// that a cancel is seen at once.  A ByteSource that is dropped early
// leaves its thread to end by itself when that thread waits on a pipe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "app/inputs/format_detect.h"

namespace zb {

class ByteSource {
 public:
  ByteSource();
  ~ByteSource();
  ByteSource(const ByteSource&) = delete;
  ByteSource& operator=(const ByteSource&) = delete;

  // path "-" is the standard input.  False, with the reason in *why,
  // when it cannot be opened or its compression cannot be read here.
  bool open(const std::string& path, void (*wait_hook)(), std::string* why);

  Compression compression() const { return compression_; }
  // The first decompressed bytes, up to the first that is not blank (or
  // 64 KiB, or the end); only before the first read().
  std::string_view head();
  // Up to n bytes into dst; 0 at the end of the input or after a failure.
  size_t read(char* dst, size_t n);
  bool failed() const { return !error_.empty(); }
  const std::string& error() const { return error_; }
  // Bytes of the file read so far, and its size (0 when not known).
  uint64_t file_bytes_read() const;
  uint64_t file_size() const { return file_size_; }

  struct Pump;  // the decompressing side

 private:
  size_t read_plain(char* dst, size_t n);
  size_t read_decoded(char* dst, size_t n);
  void fill_head();

  int fd_ = -1;
  bool own_fd_ = false;
  void (*wait_hook_)() = nullptr;
  Compression compression_ = Compression::None;
  uint64_t file_size_ = 0;
  uint64_t plain_read_ = 0;
  std::string head_;  // bytes looked at, given out first
  size_t head_given_ = 0;
  size_t front_pos_ = 0;  // bytes given out of the pump's first buffer
  bool head_filled_ = false;
  bool ended_ = false;
  std::string error_;
  std::shared_ptr<Pump> pump_;
};

}  // namespace zb
