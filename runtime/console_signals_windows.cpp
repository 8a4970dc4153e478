// The console's signal hooks over the Windows console control handler:
// Ctrl+C (when the console delivers it as a signal) and Ctrl+Break are
// the interrupt (2), closing the console window is the hang-up (1), and
// logging off or shutting down is the termination (15); they count as
// those signals in the exit status of a cancelled run.  For a close the
// system ends the process a few seconds after the handler returns, so
// the handler waits there while the run cancels itself.  A crash gives
// the console its modes back first.  The wake-up is a manual-reset event;
// wake_fd() is a number the Windows wait of terminal_io recognises.
#include "runtime/console_signals.h"

#include <windows.h>

#include "runtime/console.h"
#include "runtime/console_internal.h"
#include "runtime/os_file.h"
#include "runtime/terminal_io.h"
#include "runtime/terminal_tty.h"

namespace zb {

namespace {

constexpr int kHangUp = 1;
constexpr int kInterrupt = 2;
constexpr int kTerminate = 15;

volatile LONG g_break_signal = 0;
HANDLE g_wake = nullptr;
bool g_handler_installed = false;
bool g_fatal_installed = false;
LPTOP_LEVEL_EXCEPTION_FILTER g_old_filter = nullptr;

// Runs on a thread of its own: it only tells the run, which ends itself
// from its next look at the keyboard.
BOOL WINAPI on_console_event(DWORD type) {
  int sig = 0;
  switch (type) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT: sig = kInterrupt; break;
    case CTRL_CLOSE_EVENT: sig = kHangUp; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: sig = kTerminate; break;
    default: return FALSE;
  }
  ::InterlockedExchange(&g_break_signal, sig);
  console_signal_break();
  // The window goes away when this returns: give the run the time the
  // system allows to close its tables.
  if (sig != kInterrupt) ::Sleep(4500);
  return TRUE;
}

// A crash ends at once, not by unwinding to main: the stack it came from
// is in no state to run destructors or close tables.
LONG WINAPI on_crash(EXCEPTION_POINTERS* info) {
  tty_emergency_restore();
  return g_old_filter != nullptr ? g_old_filter(info) : EXCEPTION_CONTINUE_SEARCH;
}

}  // namespace

void install_break_handlers(bool fatal_too) {
  if (!g_handler_installed) {
    ::SetConsoleCtrlHandler(on_console_event, TRUE);
    g_handler_installed = true;
  }
  if (fatal_too && !g_fatal_installed) {
    g_old_filter = ::SetUnhandledExceptionFilter(on_crash);
    g_fatal_installed = true;
  }
}

void remove_break_handlers() {
  if (g_handler_installed) {
    ::SetConsoleCtrlHandler(on_console_event, FALSE);
    g_handler_installed = false;
  }
  if (g_fatal_installed) {
    ::SetUnhandledExceptionFilter(g_old_filter);
    g_fatal_installed = false;
  }
}

int break_signal_number() { return static_cast<int>(g_break_signal); }
void clear_break_signal_number() { ::InterlockedExchange(&g_break_signal, 0); }

void make_wake() {
  if (g_wake == nullptr) g_wake = ::CreateEventW(nullptr, TRUE, FALSE, nullptr);
}

void wake_waiting_read() {
  if (g_wake != nullptr) ::SetEvent(g_wake);
}

int wake_fd() { return g_wake != nullptr ? kWakeDescriptor : -1; }
void* wake_handle() { return g_wake; }

void drain_wake() {
  if (g_wake != nullptr) ::ResetEvent(g_wake);
}

void process_setup() {
  // No message boxes for a drive without a disk: the open fails instead.
  ::SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX);
  os::set_interrupt_check(check_break);
}

}  // namespace zb
