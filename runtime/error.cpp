// Run-time errors: descriptions, message texts and the system's handler.

#include "runtime/error.h"

#include <new>
#include <string>
#include <utility>

#include "runtime/callstack.h"
#include "runtime/shutdown.h"

namespace zb {

RtError make_error(std::string subsystem, int gencode, int subcode, std::string filename,
                   int oscode, std::string operation, bool can_retry, bool can_default,
                   std::string description) {
  RtError e;
  e.subsystem = std::move(subsystem);
  e.gencode = gencode;
  e.description = std::move(description);
  e.subcode = subcode;
  e.oscode = oscode;
  e.filename = std::move(filename);
  e.operation = std::move(operation);
  e.can_retry = can_retry;
  e.can_default = can_default;
  return e;
}

bool g_neterr = false;

namespace {

ErrorHandler& installed_handler() {
  static ErrorHandler h;
  return h;
}

ChoiceBox& installed_box() {
  static ChoiceBox box;
  return box;
}

}  // namespace

const char* gencode_description(int gencode) {
  switch (gencode) {
    case 1: return "Argument error";
    case 2: return "Bound error";
    case 3: return "String overflow";
    case 4: return "Numeric overflow";
    case 5: return "Zero divisor";
    case 6: return "Numeric error";
    case 11: return "Memory low";
    case 14: return "Variable does not exist";
    case 15: return "Alias does not exist";
    case 17: return "Illegal characters in alias";
    case 18: return "Alias already in use";
    case 20: return "Create error";
    case 21: return "Open error";
    case 22: return "Close error";
    case 23: return "Read error";
    case 24: return "Write error";
    case 30: return "Operation not supported";
    case 31: return "Limit exceeded";
    case 32: return "Corruption detected";
    case 33: return "Data type error";
    case 34: return "Data width error";
    case 35: return "Workarea not in use";
    case 36: return "Workarea not indexed";
    case 37: return "Exclusive required";
    case 38: return "Lock required";
    case 39: return "Write not allowed";
    default: return "";
  }
}

ErrorAnswer raise_error(RtError e) {
  if (e.description.empty()) e.description = gencode_description(e.gencode);
  // Once the program is ending (Quit, a cancel key), the hooks close what
  // is open as well as they can: a failure there gives up quietly instead
  // of asking again and writing a second report.
  if (program_ending()) return ErrorAnswer::Default;
  // Copy the handler: it may install another one while it runs.
  ErrorHandler h = installed_handler();
  if (h) return h(e);
  return system_error_handler(e);
}

std::string error_message(const RtError& e) {
  std::string m = e.severity == RtError::kWarning ? "Warning " : "Error ";
  m += e.subsystem.empty() ? std::string("???") : e.subsystem;
  m += '/';
  m += e.subcode != 0 ? std::to_string(e.subcode) : std::string("???");
  m += "  ";
  m += e.description.empty() ? std::string(gencode_description(e.gencode)) : e.description;
  if (!e.filename.empty()) {
    m += ": ";
    m += e.filename;
  } else if (!e.operation.empty()) {
    m += ": ";
    m += e.operation;
  }
  return m;
}

std::string dos_error_line(int oscode) { return "(DOS Error " + std::to_string(oscode) + ")"; }

std::string quit_report(const RtError& e) {
  std::string r = "\n";
  r += error_message(e);
  if (e.oscode != 0) {
    r += ' ';
    r += dos_error_line(e.oscode);
  }
  for (const Frame& f : call_stack()) {
    r += "\nCalled from ";
    r += f.name ? f.name : "";
    r += '(';
    r += std::to_string(f.line);
    r += ")  ";
  }
  return r;
}

ErrorHandler set_error_handler(ErrorHandler h) {
  ErrorHandler old = std::move(installed_handler());
  installed_handler() = std::move(h);
  return old;
}

void set_choice_box(ChoiceBox box) { installed_box() = std::move(box); }

ErrorAnswer system_error_handler(const RtError& e) {
  if (e.gencode == EG_OPEN && e.oscode == 32 && e.can_default) {
    g_neterr = true;
    return ErrorAnswer::Default;
  }
  std::vector<std::string> choices{"Quit"};
  if (e.can_retry) choices.push_back("Retry");
  if (e.can_default) choices.push_back("Default");
  // Build the texts before asking: the report shows the calling levels as
  // they are at the failure.
  RtError full = e;
  if (full.description.empty()) full.description = gencode_description(full.gencode);
  std::string report = quit_report(full);
  ChoiceBox box = installed_box();
  if (box) {
    int k = box(error_message(full), e.oscode != 0 ? dos_error_line(e.oscode) : std::string(),
                choices);
    if (k > 0 && k < static_cast<int>(choices.size())) {
      return choices[static_cast<size_t>(k)] == "Retry" ? ErrorAnswer::Retry
                                                        : ErrorAnswer::Default;
    }
  }
  // Quit: chosen, no box, or no choice could be made (input ended).  The
  // report follows the shutdown hooks, so it lands on a restored terminal.
  at_exit_message(report);
  terminate_program(1);
}

namespace {

constexpr size_t kMemoryReserve = size_t(1) << 20;
char* g_memory_reserve = nullptr;
bool g_memory_error_open = false;

void on_memory_exhausted();

void take_reserve() {
  std::set_new_handler(nullptr);
  if (g_memory_reserve == nullptr) g_memory_reserve = new (std::nothrow) char[kMemoryReserve];
  std::set_new_handler(on_memory_exhausted);
}

// The new handler: called by an allocation that found no memory.
void on_memory_exhausted() {
  delete[] g_memory_reserve;
  g_memory_reserve = nullptr;
  if (g_memory_error_open) throw std::bad_alloc();
  g_memory_error_open = true;
  const std::vector<Frame> stack = call_stack();
  const ErrorAnswer a = raise_error(make_error("BASE", EG_MEM, 1100, {}, 0,
                                               stack.empty() ? "" : stack.front().name, true,
                                               false));
  g_memory_error_open = false;
  if (a != ErrorAnswer::Retry) throw std::bad_alloc();
  take_reserve();
}

}  // namespace

void install_memory_handler() { take_reserve(); }

}  // namespace zb
