// The fault injector's side inside the platform implementations: every
// operation of os_file.h and env.h that can fail asks it first.
#pragma once

#include "runtime/os_file.h"

namespace zb::os::detail {

// Counts a call of the operation kind; true when the installed fault hits
// this call (a signal fault raises its signal here and returns false).
bool fault_hits(Op op);
// The installed fault (meaningful after fault_hits returned true).
const Fault& current_fault();
// The interrupt check set by set_interrupt_check, or null.
void (*interrupt_check())();

inline void set_err(int* err, int code) {
  if (err) *err = code;
}

}  // namespace zb::os::detail
