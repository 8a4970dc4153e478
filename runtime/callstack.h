// The calling levels of the system's own procedures, for the "Called from"
// lines of the error report and the entries of the cancel report.
//
// A procedure opens a ZB_PROC scope at its start and marks the line it is
// at with ZB_LINE() before a step that may fail or take long.  Both are a
// few stores; they cost nothing measurable in the run's loops.
#pragma once

#include <vector>

namespace zb {

struct Frame {
  const char* name;
  int line;
};

class ProcScope {
 public:
  ProcScope(const char* name, int line);
  ~ProcScope();
  ProcScope(const ProcScope&) = delete;
  ProcScope& operator=(const ProcScope&) = delete;
};

void set_line(int line);
// Innermost level first.
std::vector<Frame> call_stack();

}  // namespace zb

#define ZB_PROC(name) ::zb::ProcScope zb_proc_scope_(name, __LINE__)
#define ZB_LINE() ::zb::set_line(__LINE__)
