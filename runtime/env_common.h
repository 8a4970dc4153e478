// What the platform implementations share: the fault injector, which
// every operation of os_file.h and env.h that can fail asks first, and
// the matching of names.
#pragma once

#include <string>

#include "runtime/os_file.h"

namespace zb::os::detail {

// Counts a call of the operation kind; true when the installed fault hits
// this call (a signal fault raises its signal here and returns false).
bool fault_hits(Op op);
// The installed fault (meaningful after fault_hits returned true).
const Fault& current_fault();
// The interrupt check set by set_interrupt_check, or null.
void (*interrupt_check())();

// Letter case ignored (ASCII only).
bool same_ignoring_case(const char* a, const std::string& b);
// Directory part ("" for the current directory, else with its trailing
// separator) and base name; on Windows a backslash separates as well.
void split_name(const std::string& name, std::string& dir, std::string& base);
bool has_nul(const std::string& name);
// Wildcard match, letter case ignored: "*" any run, "?" one byte.  A
// trailing ".*" also matches a name without an extension.
bool wild_match(const char* name, const char* pat);

// For the calls that report errno values: the installed fault's errno
// value when it hits this call of the kind (a short count counts as EIO
// here), else 0.
int injected_errno(Op op);

inline void set_err(int* err, int code) {
  if (err) *err = code;
}

}  // namespace zb::os::detail
