// The calling levels: a vector of frames, pushed and popped by ProcScope.

#include "runtime/callstack.h"

namespace zb {

namespace {

std::vector<Frame>& frames() {
  static std::vector<Frame> stack = [] {
    std::vector<Frame> v;
    v.reserve(64);
    return v;
  }();
  return stack;
}

}  // namespace

ProcScope::ProcScope(const char* name, int line) { frames().push_back(Frame{name, line}); }

ProcScope::~ProcScope() {
  std::vector<Frame>& f = frames();
  if (!f.empty()) f.pop_back();
}

void set_line(int line) {
  std::vector<Frame>& f = frames();
  if (!f.empty()) f.back().line = line;
}

std::vector<Frame> call_stack() {
  const std::vector<Frame>& f = frames();
  return std::vector<Frame>(f.rbegin(), f.rend());
}

}  // namespace zb
