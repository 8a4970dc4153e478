// A file written whole, sequentially, under a temporary name beside its
// final name, and renamed into place by commit().  Until then the final
// name is untouched: a run that stops early, or fails to write, leaves the
// old file (or none) and no temporary file behind.
//
// The program ending early (run_shutdown_hooks) removes the temporary
// files of every output file still open.
//
// Writes are gathered in a buffer and handed to the system in large
// blocks; a durable file asks the system to start writing each block to
// disk at once, so that commit() waits only for the last ones.  The first
// failure is remembered; later writes are dropped and commit() reports it
// with the file's name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zb {

class OutputFile {
 public:
  // durable: commit() forces the bytes to disk before the rename (result
  // files); work files the run reads back itself skip that.
  explicit OutputFile(std::string path, bool durable = true);
  ~OutputFile();  // removes the temporary file when not committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  void write(std::string_view bytes);
  void put(char c) {
    buf_.push_back(c);
    if (buf_.size() >= kBlock) flush();
  }
  bool ok() const { return err_ == 0 && fd_ >= 0; }

  // Writes what is buffered, closes and renames into place.  False on a
  // failure; *message then says "<name>: <reason>".
  bool commit(std::string* message);
  // All of commit() but the rename, for a file that goes into place later
  // with others (commit() then only renames it).
  bool close(std::string* message);

 private:
  static constexpr size_t kBlock = 1 << 20;
  void flush();
  void put_block(const char* data, size_t n);
  void fail(int errnum);

  std::string path_;
  std::string temp_;
  bool durable_;
  int fd_ = -1;
  int err_ = 0;
  uint64_t written_ = 0;  // bytes handed to the system
  std::string buf_;
};

}  // namespace zb
