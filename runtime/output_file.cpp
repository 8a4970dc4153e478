// Result files written under a temporary name and renamed into place.
#include "runtime/output_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "runtime/shutdown.h"

namespace zb {

namespace {

// Writes all n bytes, resuming after partial writes and interruptions;
// 0 or the errno value of the failure.
int write_all(int fd, const char* p, size_t n) {
  while (n > 0) {
    const ssize_t w = ::write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= static_cast<size_t>(w);
  }
  return 0;
}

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
      for (const std::string& n : live_temps()) ::unlink(n.c_str());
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

mode_t current_umask() {
  const mode_t m = ::umask(0);
  ::umask(m);
  return m;
}

}  // namespace

OutputFile::OutputFile(std::string path, bool durable)
    : path_(std::move(path)), durable_(durable) {
  // The temporary name lives in the same directory, so the rename is
  // atomic; mkstemp makes it unique among concurrent writers.
  temp_ = path_ + ".XXXXXX";
  fd_ = ::mkstemp(temp_.data());
  if (fd_ < 0) {
    err_ = errno;
    temp_.clear();
    return;
  }
  // mkstemp creates the file private to its owner; a result file gets the
  // permissions any newly created file would get.
  ::fchmod(fd_, 0666 & ~current_umask());
  track(temp_);
  buf_.reserve(kBlock);
}

OutputFile::~OutputFile() {
  if (fd_ >= 0) ::close(fd_);
  if (!temp_.empty()) {
    ::unlink(temp_.c_str());
    untrack(temp_);
  }
}

void OutputFile::fail(int errnum) {
  if (err_ == 0) err_ = errnum ? errnum : EIO;
}

void OutputFile::write(std::string_view bytes) {
  if (buf_.size() + bytes.size() > kBlock) flush();
  if (bytes.size() >= kBlock) {
    if (err_ == 0 && fd_ >= 0) {
      if (const int e = write_all(fd_, bytes.data(), bytes.size())) fail(e);
    }
    return;
  }
  buf_.append(bytes);
}

void OutputFile::flush() {
  if (!buf_.empty() && err_ == 0 && fd_ >= 0) {
    if (const int e = write_all(fd_, buf_.data(), buf_.size())) fail(e);
  }
  buf_.clear();
}

bool OutputFile::commit(std::string* message) {
  flush();
  if (fd_ >= 0) {
    if (err_ == 0 && durable_ && ::fsync(fd_) != 0) fail(errno);
    if (::close(fd_) != 0) fail(errno);
    fd_ = -1;
  }
  if (err_ == 0 && ::rename(temp_.c_str(), path_.c_str()) != 0) fail(errno);
  if (err_ != 0) {
    if (message) *message = path_ + ": " + std::strerror(err_);
    return false;
  }
  untrack(temp_);
  temp_.clear();
  return true;
}

}  // namespace zb
