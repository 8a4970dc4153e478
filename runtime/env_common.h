// What the platform implementations share: the door for the tests' fault
// injector (os_file.h's fault hook), which every operation of os_file.h
// and env.h that can fail asks first, and the matching of names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "runtime/os_file.h"

namespace zb::os::detail {

// Asks the fault hook about a call of the operation kind; true when the
// call is to fail.  Without a hook (a normal run) always false.
bool fault_hits(Op op);
// The fault that hit this thread's last call (meaningful after fault_hits
// returned true).
const Fault& current_fault();
// The interrupt check set by set_interrupt_check, or null.
void (*interrupt_check())();

// Letter case ignored (ASCII only).
bool same_ignoring_case(const char* a, const std::string& b);
// Directory part ("" for the current directory, else with its trailing
// separator) and base name; on Windows a backslash separates as well.
void split_name(const std::string& name, std::string& dir, std::string& base);
bool has_nul(const std::string& name);
// The start of an operation that reports a code in *err: *err cleared,
// then true with the code of the installed fault in *err when it hits
// this call of the kind.
bool fails_by_injection(Op op, int* err);
// The checks before an open, create or remove: an injected fault, or a
// name that cannot name a file.  True (with the code in *err) when the
// call fails; *err is 0 otherwise.
bool refused(Op op, const std::string& name, int* err);
// Wildcard match, letter case ignored: "*" any run, "?" one byte.  A
// trailing ".*" also matches a name without an extension.
bool wild_match(const char* name, const char* pat);

// Calls found(name) for each entry that exists() and matching_files()
// take for the pattern (with the pattern's directory part in front), in
// the directory's order, until found returns false.  One per platform.
void each_match(const std::string& pattern, const std::function<bool(std::string)>& found);

// For the calls that report errno values: the installed fault's errno
// value when it hits this call of the kind (a short count counts as EIO
// here), else 0.
int injected_errno(Op op);

// The platform's one read or write, looping over partial transfers: pos < 0
// at the file's position, else at that offset.  Returns the count moved;
// an error after some bytes returns that count with *err set, an error
// before any byte -1.  read, read_at, write and write_at of os_file.h call
// it.
int64_t transfer(Op op, int fd, void* buf, size_t n, int64_t pos, int* err);

inline void set_err(int* err, int code) {
  if (err) *err = code;
}

}  // namespace zb::os::detail
