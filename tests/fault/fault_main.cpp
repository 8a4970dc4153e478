// zembar_fault: the complete program with one file-layer fault switched on.
//
// It does exactly what the program's own main does; before the console is
// set up it installs the fault named on the command line, and at the end
// (normal end, the error handler's Quit or a cancel key) it writes the
// counts of file-layer calls of every kind to the file named by --counts.
// The fault comes from the command line only, never from the environment,
// so the ordinary program cannot be switched into this mode.
//
//   zembar_fault [--op KIND --nth N (--errno NAME [--short] [--sticky] |
//                 --signal NAME)] [--counts FILE] [-- ARGUMENTS]
//
// With "--" the arguments after it are a command line for the program (as
// zembar ARGUMENTS runs); without, it runs the dialogue.
//
// KIND is open, create, read, write, truncate, sync, close, unlink or lock;
// NAME is ENOSPC, EACCES, EIO, EWOULDBLOCK, ENOENT or a number; with
// --signal the nth call raises the signal (TERM, HUP, INT or a number)
// and then succeeds.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/dialogue/zembar.h"
#include "runtime/os_file.h"
#include "runtime/shutdown.h"
#include "support/fault_injector.h"

namespace {

using zb::os::Op;

struct OpName {
  const char* name;
  Op op;
};

constexpr OpName kOps[] = {
    {"open", Op::Open},         {"create", Op::Create}, {"read", Op::Read},
    {"write", Op::Write},       {"truncate", Op::Truncate}, {"sync", Op::Sync},
    {"close", Op::Close},       {"unlink", Op::Unlink}, {"lock", Op::Lock},
};

struct ErrnoName {
  const char* name;
  int value;
};

constexpr ErrnoName kErrnos[] = {
    {"ENOSPC", ENOSPC}, {"EACCES", EACCES}, {"EIO", EIO},
    {"EWOULDBLOCK", EWOULDBLOCK}, {"ENOENT", ENOENT},
};

std::string g_counts_file;
std::vector<std::string> g_command_line;

[[noreturn]] void usage(const char* why) {
  std::fprintf(stderr, "zembar_fault: %s\n", why);
  std::fprintf(stderr,
               "usage: zembar_fault [--op KIND --nth N (--errno NAME [--short] [--sticky] | "
               "--signal NAME)] [--counts FILE]\n");
  std::exit(2);
}

bool parse_op(const char* s, Op* op) {
  for (const OpName& o : kOps) {
    if (std::strcmp(s, o.name) == 0) {
      *op = o.op;
      return true;
    }
  }
  return false;
}

bool parse_errno(const char* s, int* value) {
  for (const ErrnoName& e : kErrnos) {
    if (std::strcmp(s, e.name) == 0) {
      *value = e.value;
      return true;
    }
  }
  char* end = nullptr;
  long v = std::strtol(s, &end, 10);
  if (end == s || *end != '\0' || v <= 0) return false;
  *value = static_cast<int>(v);
  return true;
}

// One line per kind: "open 12".  Written with stdio, outside the file
// layer, so writing the counts does not change them.
void write_counts() {
  if (g_counts_file.empty()) return;
  std::FILE* f = std::fopen(g_counts_file.c_str(), "w");
  if (f == nullptr) return;
  for (const OpName& o : kOps)
    std::fprintf(f, "%s %llu\n", o.name,
                 static_cast<unsigned long long>(zb::os::op_count(o.op)));
  std::fclose(f);
}

zb::os::Fault parse_args(int argc, char** argv) {
  zb::os::Fault fault;
  bool have_op = false, have_nth = false, have_errno = false;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    auto next = [&]() -> const char* {
      if (i + 1 >= argc) usage(("missing value after " + a).c_str());
      return argv[++i];
    };
    if (a == "--op") {
      if (!parse_op(next(), &fault.op)) usage("unknown op kind");
      have_op = true;
    } else if (a == "--nth") {
      char* end = nullptr;
      const char* v = next();
      fault.nth = std::strtoull(v, &end, 10);
      if (end == v || *end != '\0') usage("bad --nth");
      have_nth = true;
    } else if (a == "--errno") {
      if (!parse_errno(next(), &fault.errnum)) usage("unknown errno name");
      have_errno = true;
    } else if (a == "--short") {
      fault.short_count = true;
    } else if (a == "--signal") {
      const std::string v = next();
      fault.signal = v == "TERM" ? SIGTERM : v == "HUP" ? SIGHUP : v == "INT" ? SIGINT
                                                                     : std::atoi(v.c_str());
      if (fault.signal <= 0) usage("unknown signal name");
    } else if (a == "--sticky") {
      fault.sticky = true;
    } else if (a == "--counts") {
      g_counts_file = next();
    } else if (a == "--") {
      for (++i; i < argc; ++i) g_command_line.push_back(argv[i]);
    } else {
      usage(("unknown argument " + a).c_str());
    }
  }
  if (have_op != have_nth) usage("--op and --nth go together");
  if (have_op && !have_errno && !fault.short_count && fault.signal == 0)
    usage("--op needs --errno, --short or --signal");
  if (!have_op) fault = zb::os::Fault{};
  return fault;
}

}  // namespace

int main(int argc, char** argv) {
  const zb::os::Fault fault = parse_args(argc, argv);
  // Installing the fault also zeroes the counts, so a clean run (no --op)
  // counts every call of the whole program.
  zb::os::set_fault(fault);
  // The first hook registered runs last: the counts include the closes
  // made by the hooks below.
  zb::at_shutdown(write_counts);
  return g_command_line.empty() ? zb::run_dialogue_program()
                                : zb::command_line_main(g_command_line);
}
