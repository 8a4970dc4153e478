// The console's signal hooks over POSIX signals: SIGHUP, SIGTERM and
// SIGINT are break signals; SIGSEGV and the other fatal signals, SIGTSTP
// and SIGCONT give the terminal its mode back around the event.  The
// wake-up is a non-blocking pipe.
#include "runtime/console_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <iterator>

#include "runtime/console.h"
#include "runtime/console_internal.h"
#include "runtime/os_file.h"
#include "runtime/terminal_tty.h"

namespace zb {

namespace {

int g_wake[2] = {-1, -1};
volatile sig_atomic_t g_break_signal = 0;  // the last break signal caught

constexpr int kBreakSignals[] = {SIGHUP, SIGTERM, SIGINT};
constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGQUIT};
struct sigaction g_old_break[std::size(kBreakSignals)];
struct sigaction g_old_fatal[std::size(kFatalSignals)];
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT};
struct sigaction g_old_job[std::size(kJobSignals)];
bool g_break_installed = false;
bool g_fatal_installed = false;

// Only tells the run: the end unwinds from the run's next poll, never
// from inside the handler.
void on_break_signal(int sig) {
  const int saved = errno;
  g_break_signal = sig;
  console_signal_break();
  errno = saved;
}

void wake_pipe() {
  if (g_wake[1] >= 0) {
    ssize_t ignored = ::write(g_wake[1], "c", 1);
    (void)ignored;
  }
}

// A stop from outside (kill -TSTP): the terminal goes back to its own mode
// while the program stands still, then the stop happens as it would have.
void on_stop_signal(int sig) {
  const int saved = errno;
  tty_suspend();
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  struct sigaction mine {};
  ::sigaction(sig, &dfl, &mine);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
  ::raise(sig);  // stopped here until SIGCONT
  ::sigaction(sig, &mine, nullptr);
  errno = saved;
}

// Going on after any stop (also SIGSTOP, which cannot be caught): the
// program's terminal mode again, and a wake-up so that a waiting read
// redraws the screen.
void on_continue_signal(int) {
  const int saved = errno;
  tty_resume();
  wake_pipe();
  errno = saved;
}

// A crash ends at once, not by unwinding to main: the stack under a
// signal handler is in no state to run destructors or close tables.
void on_fatal_signal(int sig) {
  tty_emergency_restore();
  // The handler was reset to the default on entry; this ends the process.
  ::raise(sig);
}

void make_wake_pipe() {
  if (g_wake[0] >= 0) return;
  int fds[2];
  if (::pipe(fds) != 0) return;
  for (int fd : fds) {
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
  }
  g_wake[0] = fds[0];
  g_wake[1] = fds[1];
}

void install_signals(bool fatal_too) {
  if (!g_break_installed) {
    struct sigaction sa {};
    sa.sa_handler = on_break_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: a waiting read must wake up
    for (size_t i = 0; i < std::size(kBreakSignals); ++i)
      ::sigaction(kBreakSignals[i], &sa, &g_old_break[i]);
    g_break_installed = true;
  }
  if (fatal_too && !g_fatal_installed) {
    struct sigaction sa {};
    sa.sa_handler = on_fatal_signal;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
      ::sigaction(kFatalSignals[i], &sa, &g_old_fatal[i]);
    struct sigaction job {};
    sigemptyset(&job.sa_mask);
    job.sa_flags = SA_RESTART;
    for (size_t i = 0; i < std::size(kJobSignals); ++i) {
      job.sa_handler = kJobSignals[i] == SIGTSTP ? on_stop_signal : on_continue_signal;
      ::sigaction(kJobSignals[i], &job, &g_old_job[i]);
    }
    g_fatal_installed = true;
  }
}

void remove_signals() {
  if (g_break_installed) {
    for (size_t i = 0; i < std::size(kBreakSignals); ++i)
      ::sigaction(kBreakSignals[i], &g_old_break[i], nullptr);
    g_break_installed = false;
  }
  if (g_fatal_installed) {
    for (size_t i = 0; i < std::size(kFatalSignals); ++i)
      ::sigaction(kFatalSignals[i], &g_old_fatal[i], nullptr);
    for (size_t i = 0; i < std::size(kJobSignals); ++i)
      ::sigaction(kJobSignals[i], &g_old_job[i], nullptr);
    g_fatal_installed = false;
  }
}

}  // namespace

void install_break_handlers(bool fatal_too) { install_signals(fatal_too); }
void remove_break_handlers() { remove_signals(); }
int break_signal_number() { return g_break_signal; }
void clear_break_signal_number() { g_break_signal = 0; }
void make_wake() { make_wake_pipe(); }
void wake_waiting_read() { wake_pipe(); }
int wake_fd() { return g_wake[0]; }
void* wake_handle() { return nullptr; }

void drain_wake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (::read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

void process_setup() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  os::set_interrupt_check(check_break);
}

}  // namespace zb
