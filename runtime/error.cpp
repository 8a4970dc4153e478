// Run-time errors: descriptions, message texts and the system's handler.

#include "runtime/error.h"

#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>

#include "runtime/callstack.h"
#include "runtime/os_file.h"
#include "runtime/shutdown.h"

namespace zb {

namespace {

ErrorHandler& installed_handler() {
  static ErrorHandler h;
  return h;
}

SilentDefaultHook g_silent_default = nullptr;

std::mutex g_worker_mu;
std::unique_ptr<RtError> g_worker_failure;  // the first one not yet raised

ChoiceBox& installed_box() {
  static ChoiceBox box;
  return box;
}

}  // namespace

const char* gencode_description(int gencode) {
  switch (gencode) {
    case EG_ARG: return "Argument error";
    case EG_BOUND: return "Bound error";
    case EG_STROVERFLOW: return "String overflow";
    case EG_NUMOVERFLOW: return "Numeric overflow";
    case EG_ZERODIV: return "Zero divisor";
    case EG_NUMERR: return "Numeric error";
    case EG_MEM: return "Memory low";
    case EG_NOVAR: return "Variable does not exist";
    case EG_NOALIAS: return "Alias does not exist";
    case EG_BADALIAS: return "Illegal characters in alias";
    case EG_DUPALIAS: return "Alias already in use";
    case EG_CREATE: return "Create error";
    case EG_OPEN: return "Open error";
    case EG_CLOSE: return "Close error";
    case EG_READ: return "Read error";
    case EG_WRITE: return "Write error";
    case EG_UNSUPPORTED: return "Operation not supported";
    case EG_LIMIT: return "Limit exceeded";
    case EG_CORRUPTION: return "Corruption detected";
    case EG_DATATYPE: return "Data type error";
    case EG_DATAWIDTH: return "Data width error";
    case EG_NOTABLE: return "Workarea not in use";
    case EG_NOORDER: return "Workarea not indexed";
    case EG_SHARED: return "Exclusive required";
    case EG_UNLOCKED: return "Lock required";
    case EG_READONLY: return "Write not allowed";
    default: return "";
  }
}

ErrorAnswer raise_error(RtError e) {
  if (e.description.empty()) e.description = gencode_description(e.gencode);
  // A worker thread asks nobody (the box and the end of the program belong
  // to the program's thread): its first failure waits for the thread that
  // joins it, and the worker gives up as on a Default.
  if (!on_program_thread()) {
    const std::lock_guard<std::mutex> lock(g_worker_mu);
    if (!g_worker_failure) g_worker_failure = std::make_unique<RtError>(std::move(e));
    return ErrorAnswer::Default;
  }
  // Once the program is ending (Quit, a cancel key), the hooks close what
  // is open as well as they can: a failure there gives up quietly instead
  // of asking again and writing a second report.
  // An end that a library swallowed on its way to main is thrown again.
  if (program_ending()) {
    resume_program_end();
    return ErrorAnswer::Default;
  }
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

std::string dos_error_line(int oscode, bool with_system_text) {
  const std::string text = with_system_text ? os::dos_code_text(oscode) : std::string();
  return "(DOS Error " + std::to_string(oscode) + (text.empty() ? "" : ": " + text) + ")";
}

std::string quit_report(const RtError& e, bool with_system_text) {
  std::string r = "\n";
  r += error_message(e);
  if (e.oscode != 0) {
    r += ' ';
    r += dos_error_line(e.oscode, with_system_text);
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

void set_silent_default_hook(SilentDefaultHook hook) { g_silent_default = hook; }

void set_choice_box(ChoiceBox box) { installed_box() = std::move(box); }

ErrorAnswer system_error_handler(const RtError& e) {
  if (e.gencode == EG_OPEN && e.oscode == 32 && e.can_default) {
    if (g_silent_default) g_silent_default(e);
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

// "Memory low" with the innermost procedure as the operation.
RtError memory_low(bool retry) {
  const std::vector<Frame> stack = call_stack();
  return ErrorBuilder("BASE", fail::kMemoryLow)
      .operation(stack.empty() ? "" : stack.front().name)
      .retry_allowed(retry)
      .default_allowed(!retry);
}

ErrorAnswer raise_memory_low(bool retry) { return raise_error(memory_low(retry)); }

// The new handler: called by an allocation that found no memory.
void on_memory_exhausted() {
  // Only the thread that runs the program may ask: a box cannot be shown
  // from another, nor the program ended there.  A worker's failed
  // allocation is its own failure, handed to the thread that joins it.
  if (!on_program_thread()) throw std::bad_alloc();
  delete[] g_memory_reserve;
  g_memory_reserve = nullptr;
  if (g_memory_error_open) throw std::bad_alloc();
  // Open until the answer, also when a Quit unwinds from here (the end
  // passes through the allocation that failed, on its way to main).
  struct Open {
    Open() { g_memory_error_open = true; }
    ~Open() { g_memory_error_open = false; }
  };
  ErrorAnswer a;
  {
    const Open open;
    a = raise_memory_low(true);
  }
  if (a != ErrorAnswer::Retry) throw std::bad_alloc();
  take_reserve();
}

}  // namespace

void install_memory_handler() { take_reserve(); }

ErrorAnswer raise_worker_memory_low() { return raise_memory_low(false); }

RtError worker_memory_low() { return memory_low(false); }

bool take_worker_failure(RtError* out) {
  std::unique_ptr<RtError> failure;
  {
    const std::lock_guard<std::mutex> lock(g_worker_mu);
    failure.swap(g_worker_failure);
  }
  if (!failure) return false;
  // The worker has gone on: its step cannot be tried again.
  failure->can_retry = false;
  *out = std::move(*failure);
  return true;
}

bool raise_worker_failure() {
  RtError failure;
  if (!take_worker_failure(&failure)) return false;
  raise_error(std::move(failure));
  return true;
}

}  // namespace zb
