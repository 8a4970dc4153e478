// The tests' fault injector.
#include "support/fault_injector.h"

#include <atomic>
#include <csignal>

namespace zb::os {

namespace {

constexpr size_t kOps = static_cast<size_t>(Op::kCount);
// Atomic: result files may be written by several threads at once.
std::atomic<uint64_t> g_counts[kOps] = {};
Fault g_fault;

bool fault_hook(Op op, Fault* hit) {
  const uint64_t n = ++g_counts[static_cast<size_t>(op)];
  if (g_fault.nth == 0 || g_fault.op != op) return false;
  if (!(g_fault.sticky ? n >= g_fault.nth : n == g_fault.nth)) return false;
  if (g_fault.signal != 0) {
    std::raise(g_fault.signal);
    return false;
  }
  *hit = g_fault;
  return true;
}

}  // namespace

void set_fault(const Fault& f) {
  g_fault = f;
  reset_op_counts();
}

void clear_fault() { g_fault = Fault{}; }

void reset_op_counts() {
  for (std::atomic<uint64_t>& c : g_counts) c = 0;
  set_fault_hook(fault_hook);
}

uint64_t op_count(Op op) { return g_counts[static_cast<size_t>(op)]; }

}  // namespace zb::os
