/*
 * Turns write, poll and read on a descriptor into a few plain outcomes, so that callers need not
 * look at errno. wait_readable() tells when to read, and read_some() then makes a single read,
 * which is where the end of the input shows.
 */
#include "runtime/terminal_io.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

namespace zb {

void write_all(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n > 0) {
      p += n;
      left -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd pfd{fd, POLLOUT, 0};
      // A full non-blocking descriptor gets up to one second to take more; after that the rest is
      // dropped.
      if (::poll(&pfd, 1, 1000) > 0 && !(pfd.revents & (POLLERR | POLLHUP | POLLNVAL))) continue;
    }
    return;
  }
}

Ready wait_readable(int fd, int wake_fd, int timeout_ms) {
  pollfd pfd[2] = {{fd, POLLIN, 0}, {wake_fd, POLLIN, 0}};
  const nfds_t count = wake_fd >= 0 ? 2 : 1;
  const int r = ::poll(pfd, count, timeout_ms);
  if (r < 0) return errno == EINTR ? Ready::Wake : Ready::Closed;
  if (r == 0) return Ready::Timeout;
  // When both descriptors are ready Wake wins, so a steady flow of input cannot hold it back.
  if (count == 2 && (pfd[1].revents & POLLIN)) return Ready::Wake;
  if (pfd[0].revents & POLLNVAL) return Ready::Closed;
  // POLLHUP and POLLERR still let read() report the end of the input.
  return Ready::Input;
}

InputRead read_some(int fd, char* buf, size_t n) {
  const ssize_t r = ::read(fd, buf, n);
  if (r > 0) return {InputRead::Kind::Bytes, static_cast<size_t>(r)};
  if (r < 0 && (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK))
    return {InputRead::Kind::NothingNow, 0};
  return {InputRead::Kind::Ended, 0};
}

}  // namespace zb
