// The tests' fault injector: counts every call of each operation kind of
// the platform layer and fails the one the installed fault names (see
// runtime/os_file.h for what a fault does).  Installing a fault or
// resetting the counts puts the injector in as the platform's fault hook;
// the program itself never links this.
#pragma once

#include <cstdint>

#include "runtime/os_file.h"

namespace zb::os {

// Installs the fault and resets the counts, so nth counts from here.
void set_fault(const Fault& f);
void clear_fault();
void reset_op_counts();
// Calls of the kind since the last reset.
uint64_t op_count(Op op);

}  // namespace zb::os
