// The terminal devices' helpers over the standard handles of Windows.
// An anonymous pipe cannot be waited on: the wait looks at it every
// 10 ms, watching the console's wake-up event in between.
#include "runtime/terminal_io.h"

#include <windows.h>

#include <algorithm>

#include "runtime/console_signals.h"

namespace zb {

namespace {

HANDLE handle_of(int fd) {
  const DWORD which = fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
  return ::GetStdHandle(which);
}

bool woken(int wake_fd, DWORD wait_ms) {
  HANDLE wake = static_cast<HANDLE>(wake_handle());
  if (wake_fd < 0 || wake == nullptr) {
    if (wait_ms > 0) ::Sleep(wait_ms);
    return false;
  }
  return ::WaitForSingleObject(wake, wait_ms) == WAIT_OBJECT_0;
}

}  // namespace

void write_all(int fd, std::string_view bytes) {
  const HANDLE h = handle_of(fd);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return;
  size_t done = 0;
  while (done < bytes.size()) {
    DWORD put = 0;
    const DWORD want = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 20));
    if (!::WriteFile(h, bytes.data() + done, want, &put, nullptr) || put == 0) return;
    done += put;
  }
}

Ready wait_readable(int fd, int wake_fd, int timeout_ms) {
  const HANDLE h = handle_of(fd);
  if (h == nullptr || h == INVALID_HANDLE_VALUE) return Ready::Closed;
  const DWORD type = ::GetFileType(h);
  if (type == FILE_TYPE_CHAR) {
    // A console: its handle is signalled while input events wait.
    HANDLE both[2] = {h, static_cast<HANDLE>(wake_handle())};
    const DWORD count = wake_fd >= 0 && both[1] != nullptr ? 2 : 1;
    const DWORD r = ::WaitForMultipleObjects(count, both, FALSE,
                                             timeout_ms < 0 ? INFINITE : static_cast<DWORD>(timeout_ms));
    if (r == WAIT_OBJECT_0) return Ready::Input;
    if (r == WAIT_OBJECT_0 + 1) return Ready::Wake;
    return r == WAIT_TIMEOUT ? Ready::Timeout : Ready::Closed;
  }
  if (type != FILE_TYPE_PIPE) return Ready::Input;  // a file, or the null device
  int waited = 0;
  for (;;) {
    DWORD avail = 0;
    if (!::PeekNamedPipe(h, nullptr, 0, nullptr, &avail, nullptr) || avail > 0)
      return Ready::Input;  // a broken pipe: the read reports the end
    if (timeout_ms >= 0 && waited >= timeout_ms) return Ready::Timeout;
    const DWORD step = timeout_ms < 0 ? 10 : static_cast<DWORD>(std::min(10, timeout_ms - waited));
    if (woken(wake_fd, step)) return Ready::Wake;
    waited += static_cast<int>(step);
  }
}

InputRead read_some(int fd, char* buf, size_t n) {
  const HANDLE h = handle_of(fd);
  DWORD got = 0;
  // A read that fails, for a broken pipe, the end of a file or any other
  // reason, ends the input.
  if (::ReadFile(h, buf, static_cast<DWORD>(std::min<size_t>(n, 1u << 20)), &got, nullptr) && got > 0)
    return {InputRead::Kind::Bytes, static_cast<size_t>(got)};
  return {InputRead::Kind::Ended, 0};
}

}  // namespace zb
