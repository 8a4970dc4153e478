// Small helpers shared by the terminal devices (and the platform's write
// to standard error), over the platform's standard streams and pipes
// (terminal_io.cpp on POSIX, terminal_io_windows.cpp on Windows, where fd
// is 0, 1 or 2).
#pragma once

#include <cstddef>
#include <string_view>

namespace zb {

// On Windows: the wake descriptor of the console (console_signals.h),
// which stands for its wake-up event.
constexpr int kWakeDescriptor = 1 << 20;

// Writes all bytes, retrying after signals and partial writes.  Errors
// (a closed pipe, a hung-up terminal) drop the rest: console output does
// not fail.
void write_all(int fd, std::string_view bytes);

enum class Ready { Input, Wake, Timeout, Closed };
// Waits until fd has input (or its end), wake_fd (when >= 0) is readable,
// or timeout_ms passes (-1: no limit).  A signal counts as Wake.
Ready wait_readable(int fd, int wake_fd, int timeout_ms);

// What one read of a device's input gives: some bytes, nothing now (a
// signal interrupted it, or it would block), or the end of the input (its
// real end, or an error after which nothing more can be read).
struct InputRead {
  enum class Kind { Bytes, NothingNow, Ended };

  Kind kind = Kind::NothingNow;
  size_t count = 0;  // the bytes read, when kind is Bytes
};

// One read of at most n bytes into buf.
InputRead read_some(int fd, char* buf, size_t n);

}  // namespace zb
