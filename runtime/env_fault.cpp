// The fault injector and the DOS codes of errno values: the part of the
// platform layer that is the same on every system.
#include "runtime/env_fault.h"

#include <cerrno>
#include <csignal>

namespace zb::os {

namespace {

// Counts calls per operation kind and picks those that are to fail, with one fault installed at a
// time. After fault_hits() returns true, the caller takes the error from current_fault(), and
// dos_code() can turn its errno value into a DOS code.
constexpr size_t kOps = static_cast<size_t>(Op::kCount);
void (*g_interrupt_check)() = nullptr;
uint64_t g_counts[kOps] = {};
Fault g_fault;

}  // namespace

namespace detail {

bool fault_hits(Op op) {
  // Counted before the fault is looked at, so op_count() also works without one. With nth = 3 the
  // third call fails, and if sticky every later one too; nth = 0 means no fault.
  uint64_t n = ++g_counts[static_cast<size_t>(op)];
  if (g_fault.nth == 0 || g_fault.op != op) return false;
  const bool hit = g_fault.sticky ? n >= g_fault.nth : n == g_fault.nth;
  if (hit && g_fault.signal != 0) {
    std::raise(g_fault.signal);
    return false;
  }
  return hit;
}

const Fault& current_fault() { return g_fault; }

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

void set_fault(const Fault& f) {
  g_fault = f;
  // Makes nth count from this installation; clear_fault() leaves the counts standing.
  reset_op_counts();
}

void clear_fault() { g_fault = Fault{}; }

void reset_op_counts() {
  for (uint64_t& c : g_counts) c = 0;
}

uint64_t op_count(Op op) { return g_counts[static_cast<size_t>(op)]; }

}  // namespace zb::os
