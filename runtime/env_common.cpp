// The part of the platform layer that is the same on every system: the
// door for the tests' fault injector, the DOS codes of errno values and
// the matching of names.
#include "runtime/env_common.h"

#include <cerrno>
#include <string>
#include <vector>

namespace zb::os {

namespace {

void (*g_interrupt_check)() = nullptr;
// Installed by the tests' fault injector; a normal run has none, and no
// operation counts or fails by injection.
FaultHook g_fault_hook = nullptr;
// The fault that hit this thread's last call (the sort's thread writes
// its scratch file while the run's thread writes tables).
thread_local Fault t_hit;

}  // namespace

namespace detail {

bool fault_hits(Op op) { return g_fault_hook != nullptr && g_fault_hook(op, &t_hit); }

const Fault& current_fault() { return t_hit; }

int injected_errno(Op op) {
  if (!fault_hits(op)) return 0;
  return t_hit.errnum != 0 ? t_hit.errnum : EIO;
}

static char ascii_lower(char c) {
  return static_cast<unsigned char>(c - 'A') < 26 ? static_cast<char>(c + 32) : c;
}

bool same_ignoring_case(const char* a, const std::string& b) {
  size_t k = 0;
  for (; a[k] != '\0'; ++k) {
    if (k >= b.size() || ascii_lower(a[k]) != ascii_lower(b[k])) return false;
  }
  return k == b.size();
}

// Directory part ("" for the current directory, else with its trailing
// slash) and base name.
void split_name(const std::string& name, std::string& dir, std::string& base) {
#ifdef _WIN32
  size_t slash = name.find_last_of("/\\:");
#else
  size_t slash = name.rfind('/');
#endif
  if (slash == std::string::npos) {
    dir.clear();
    base = name;
  } else {
    dir = name.substr(0, slash + 1);
    base = name.substr(slash + 1);
  }
}

bool has_nul(const std::string& name) { return name.find('\0') != std::string::npos; }

// Wildcard match, letter case ignored: "*" any run, "?" one byte.  A
// trailing ".*" also matches a name without an extension.
bool wild_match(const char* name, const char* pat) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*name) {
    if (*pat == '?' || (*pat != '*' && *pat != '\0' && ascii_lower(*pat) == ascii_lower(*name))) {
      ++name;
      ++pat;
    } else if (*pat == '*') {
      star = pat++;
      resume = name;
    } else if (star) {
      pat = star + 1;
      name = ++resume;
    } else {
      return false;
    }
  }
  while (*pat == '*') ++pat;
  if (pat[0] == '.' && pat[1] == '*') {
    pat += 2;
    while (*pat == '*') ++pat;
  }
  return *pat == '\0';
}

bool fails_by_injection(Op op, int* err) {
  set_err(err, 0);
  if (!fault_hits(op)) return false;
  set_err(err, dos_code(current_fault().errnum, op));
  return true;
}

bool refused(Op op, const std::string& name, int* err) {
  if (fails_by_injection(op, err)) return true;
  if (name.empty() || has_nul(name)) {
    set_err(err, 2);
    return true;
  }
  return false;
}

void (*interrupt_check())() { return g_interrupt_check; }

}  // namespace detail

int dos_code(int errnum) {
  switch (errnum) {
    case 0: return 0;
    case ENOENT: return 2;
    case ENOTDIR: return 3;
    case EMFILE:
    case ENFILE: return 4;
    case EACCES:
    case EPERM:
    case EISDIR:
    case EROFS: return 5;
    case EBADF: return 6;
    case EWOULDBLOCK: return 32;
    case EEXIST: return 80;
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
    case EFBIG: return 112;
    default: return 31;
  }
}

int dos_code(int errnum, Op op) {
  if (errnum == EIO) {
    if (op == Op::Write || op == Op::Truncate || op == Op::Sync) return 29;
    if (op == Op::Read) return 30;
  }
  return dos_code(errnum);
}

void set_interrupt_check(void (*check)()) { g_interrupt_check = check; }

void set_fault_hook(FaultHook hook) { g_fault_hook = hook; }

int64_t read(int fd, void* buf, size_t n, int* err) {
  return detail::transfer(Op::Read, fd, buf, n, -1, err);
}

int64_t read_at(int fd, void* buf, size_t n, uint64_t off, int* err) {
  if (off > static_cast<uint64_t>(INT64_MAX)) {
    detail::set_err(err, 31);
    return -1;
  }
  return detail::transfer(Op::Read, fd, buf, n, static_cast<int64_t>(off), err);
}

int64_t write(int fd, const void* buf, size_t n, int* err) {
  return detail::transfer(Op::Write, fd, const_cast<void*>(buf), n, -1, err);
}

int64_t write_at(int fd, const void* buf, size_t n, uint64_t off, int* err) {
  if (off > static_cast<uint64_t>(INT64_MAX)) {
    detail::set_err(err, 31);
    return -1;
  }
  return detail::transfer(Op::Write, fd, const_cast<void*>(buf), n, static_cast<int64_t>(off), err);
}

bool exists(const std::string& pattern) {
  bool hit = false;
  detail::each_match(pattern, [&hit](std::string) { return !(hit = true); });
  return hit;
}

std::vector<std::string> matching_files(const std::string& pattern) {
  std::vector<std::string> names;
  detail::each_match(pattern, [&names](std::string n) {
    names.push_back(std::move(n));
    return true;
  });
  return names;
}

}  // namespace zb::os
