// Result files written under a temporary name and renamed into place.
#include "runtime/output_file.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/env.h"
#include "runtime/os_file.h"
#include "runtime/shutdown.h"

namespace zb {

namespace {

// The temporary files being written, removed by a shutdown hook when the
// program ends early (a Quit, the cancel keys, a signal), so that none is
// left behind under its odd name.
std::vector<std::string>& live_temps() {
  static std::vector<std::string> names;
  return names;
}
bool g_hooked = false;

void track(const std::string& name) {
  if (!g_hooked) {
    g_hooked = true;
    at_shutdown([] {
      for (const std::string& n : live_temps()) os::remove_file(n);
      live_temps().clear();
      g_hooked = false;
    });
  }
  live_temps().push_back(name);
}

void untrack(const std::string& name) {
  std::vector<std::string>& v = live_temps();
  const auto it = std::find(v.begin(), v.end(), name);
  if (it != v.end()) v.erase(it);
}

}  // namespace

OutputFile::OutputFile(std::string path, bool durable)
    : path_(std::move(path)), durable_(durable) {
  // The temporary name lives in the same directory, so the rename is
  // atomic; mkstemp makes it unique among concurrent writers.
  if (const int e = os::create_unique(path_ + ".", &temp_, &fd_); e != 0) {
    err_ = e;
    fd_ = -1;
    temp_.clear();
    return;
  }
  track(temp_);
  buf_.reserve(kBlock);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) os::close_file(fd_);
  if (!temp_.empty()) {
    os::remove_file(temp_);
    untrack(temp_);
  }
}

void OutputFile::fail(int errnum) {
  if (err_ == 0) err_ = errnum ? errnum : EIO;
}

void OutputFile::write(std::string_view bytes) {
  if (buf_.size() + bytes.size() > kBlock) flush();
  if (bytes.size() >= kBlock) {
    put_block(bytes.data(), bytes.size());
    return;
  }
  buf_.append(bytes);
}

void OutputFile::put_block(const char* data, size_t n) {
  if (n == 0 || err_ != 0 || fd_ < 0) return;
  if (const int e = os::write_whole(fd_, data, n)) {
    fail(e);
    return;
  }
  if (durable_) os::start_writeback(fd_, written_, n);
  written_ += n;
}

void OutputFile::flush() {
  put_block(buf_.data(), buf_.size());
  buf_.clear();
}

bool OutputFile::close(std::string* message) {
  if (fd_ >= 0) {
    flush();
    if (err_ == 0 && durable_) {
      if (const int e = os::sync_file(fd_)) fail(e);
    }
    if (const int e = os::close_file(fd_)) fail(e);
    fd_ = -1;
  }
  if (err_ != 0 && message) *message = path_ + ": " + std::strerror(err_);
  return err_ == 0;
}

bool OutputFile::commit(std::string* message) {
  close(nullptr);
  if (err_ == 0) {
    if (const int e = os::rename_file(temp_, path_)) fail(e);
  }
  if (err_ != 0) {
    if (message) *message = path_ + ": " + std::strerror(err_);
    return false;
  }
  untrack(temp_);
  temp_.clear();
  return true;
}

}  // namespace zb
