// The low-level file functions over the platform file layer.
//
// A handle is the descriptor itself, but only descriptors opened by FOPEN
// or FCREATE count as handles: the others (standard streams, the table
// engine's files) are unknown handles and fail with DOS code 6.

#include "runtime/filefuncs.h"

#include <vector>

#include "runtime/error.h"
#include "runtime/os_file.h"

namespace zb {

namespace {

int g_ferror = 0;
std::vector<bool> g_handles;  // indexed by descriptor

void remember(int fd) {
  if (fd < 0) return;
  if (static_cast<size_t>(fd) >= g_handles.size()) g_handles.resize(static_cast<size_t>(fd) + 16);
  g_handles[static_cast<size_t>(fd)] = true;
}

void forget(int fd) { g_handles[static_cast<size_t>(fd)] = false; }

// The descriptor of a handle value, or -1 (with FERROR 6) when it is not a
// number or not an open handle.
int handle_fd(const Value& h) {
  if (h.is_number()) {
    double v = h.as_double();
    if (v >= 0 && v < static_cast<double>(g_handles.size())) {
      int fd = static_cast<int>(v);
      if (g_handles[static_cast<size_t>(fd)]) return fd;
    }
  }
  g_ferror = 6;
  return -1;
}

// A count argument as a whole number (truncated toward zero), clamped.
int64_t count_of(const Value& c) {
  if (c.is_int) return c.i;
  if (!(c.d == c.d)) return 0;  // NaN
  if (c.d >= 9.0e18) return INT64_MAX;
  if (c.d <= -9.0e18) return INT64_MIN;
  return static_cast<int64_t>(c.d);
}

}  // namespace

int64_t FOPEN(const Value& name) {
  if (!name.is_string()) {
    raise_error(ErrorBuilder("BASE", fail::kFileNameArgument).operation("FOPEN"));
    g_ferror = 0;
    return -1;
  }
  int fd = os::open(name.s, os::Access::Read, os::Share::DenyNone, &g_ferror);
  remember(fd);
  return fd < 0 ? -1 : fd;
}

int64_t FCREATE(const Value& name) {
  if (!name.is_string()) return -1;
  int fd = os::create(name.s, os::Share::Exclusive, &g_ferror);
  remember(fd);
  return fd < 0 ? -1 : fd;
}

int64_t FREAD(const Value& handle, Value* buffer, const Value& count) {
  if (!count.is_number() || !buffer || !buffer->is_string()) {
    g_ferror = 0;
    return 0;
  }
  int fd = handle_fd(handle);
  if (fd < 0) return 0;
  int64_t n = count_of(count);
  int64_t room = static_cast<int64_t>(buffer->s.size());
  if (n <= 0 || n > room + 1) {
    g_ferror = 0;
    return 0;
  }
  // A count of the buffer's length plus one is accepted, but never more
  // than the buffer holds is read: a byte taken from the file and not
  // stored would be lost.
  if (n > room) n = room;
  int64_t got = os::read(fd, buffer->s.data(), static_cast<size_t>(n), &g_ferror);
  return got < 0 ? 0 : got;
}

int64_t FWRITE(const Value& handle, const Value& text, const Value& count) {
  if (!text.is_string()) {
    g_ferror = 0;
    return 0;
  }
  int fd = handle_fd(handle);
  if (fd < 0) return 0;
  int64_t n = static_cast<int64_t>(text.s.size());
  if (count.is_number()) {
    int64_t c = count_of(count);
    if (c == 0) {
      // Writing nothing cuts the file at the current position.
      int64_t pos = os::seek(fd, 0, SEEK_CUR, &g_ferror);
      if (pos >= 0) os::truncate(fd, static_cast<uint64_t>(pos), &g_ferror);
      return 0;
    }
    if (c < 0) c = 0;
    if (c < n) n = c;
  }
  if (n == 0) {
    g_ferror = 0;
    return 0;
  }
  int64_t put = os::write(fd, text.s.data(), static_cast<size_t>(n), &g_ferror);
  return put < 0 ? 0 : put;
}

bool FCLOSE(const Value& handle) {
  int fd = handle_fd(handle);
  if (fd < 0) return false;
  forget(fd);
  return os::close(fd, &g_ferror);
}

int64_t FERASE(const Value& name) {
  if (!name.is_string()) return -1;
  return os::remove(name.s, &g_ferror) ? 0 : -1;
}

bool FILE(const Value& name) {
  if (!name.is_string()) return false;
  bool found = os::exists(name.s);
  g_ferror = found ? 0 : 2;
  return found;
}

int FERROR() { return g_ferror; }

}  // namespace zb
