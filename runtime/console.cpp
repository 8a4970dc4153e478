// The console: one screen model shown on one terminal, the key buffer in
// front of the terminal's keys, the cancel keys, the break signal and the
// alternate output file.
#include "runtime/console.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/callstack.h"
#include "runtime/console_internal.h"
#include "runtime/error.h"
#include "runtime/error_box.h"
#include "runtime/keyboard.h"
#include "runtime/os_file.h"
#include "runtime/path.h"
#include "runtime/settings.h"
#include "runtime/shutdown.h"
#include "runtime/strings.h"
#include "runtime/terminal_pipe.h"
#include "runtime/terminal_tty.h"

namespace zb {

uint32_t g_tick_counter = 0;
volatile sig_atomic_t g_break_pending = 0;

namespace {

struct ConsoleState {
  Terminal term;
  std::unique_ptr<Screen> screen;
  KeyRing ring;
  bool ending = false;
  std::string alt_name;
  std::FILE* alt_file = nullptr;
  bool signal_status = false;  // a cancel by signal exits with 128 + signal
};

// Made by console_open(), freed by console_close().
ConsoleState* g_con = nullptr;

void (*g_poll_hook)() = nullptr;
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

void on_break_signal(int sig) {
  const int saved = errno;
  g_break_signal = sig;
  console_signal_break();
  errno = saved;
}

void wake_waiting_read() {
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
  wake_waiting_read();
  errno = saved;
}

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

// Everything the console writes: the screen, its device and, when
// alternate output is on, the alternate file.
void console_write(std::string_view bytes) {
  if (g_con == nullptr || bytes.empty()) return;
  g_con->term.out->on_text(bytes);
  g_con->screen->write(bytes);
  if (g_settings.alternate && g_con->alt_file != nullptr)
    std::fwrite(bytes.data(), 1, bytes.size(), g_con->alt_file);
}

[[noreturn]] void cancel_program() {
  if (g_con != nullptr) g_con->ending = true;
  std::string report = "\r\nCancelled at: ";
  for (const Frame& f : call_stack()) {
    report += f.name;
    report += " (";
    report += std::to_string(f.line);
    report += ")\r\n";
  }
  at_exit_message(std::move(report));
  const bool by_signal = g_con != nullptr && g_con->signal_status && g_break_signal != 0;
  terminate_program(by_signal ? 128 + g_break_signal : 0);
}

bool take_break_flag() {
  if (!g_break_pending) return false;
  g_break_pending = 0;
  return true;
}

bool is_cancel_key(int k) { return (k == K_ALT_C || k == K_BREAK) && g_settings.cancel; }

// The next key from the terminal, waiting for it.  The break signal is
// K_BREAK; the end of the input is kEndOfInput.
int terminal_wait_key() {
  for (;;) {
    if (take_break_flag()) return K_BREAK;
    const int k = g_con->term.in->wait_key();
    if (k != KeyInput::kInterrupted) return k;
    // Woken up: a break signal, or the program went on after a stop and
    // the screen must be drawn again.
    if (tty_resumed()) console_refresh();
  }
}

void close_alternate() {
  if (g_con != nullptr && g_con->alt_file != nullptr) {
    std::fclose(g_con->alt_file);
    g_con->alt_file = nullptr;
  }
  if (g_con != nullptr) g_con->alt_name.clear();
}

void open_alternate(const std::string& name) {
  close_alternate();
  if (name.empty() || g_con == nullptr) return;
  const std::string file = path::with_default_extension(name, ".txt");
  g_con->alt_file = std::fopen(file.c_str(), "wb");
  if (g_con->alt_file != nullptr) g_con->alt_name = name;
}

bool on_off(const Value& v, bool current) {
  if (v.is_logical()) return v.log;
  if (v.is_string()) {
    const std::string u = UPPER(TRIM_VIEW(v.s));
    if (u == "ON") return true;
    if (u == "OFF") return false;
  }
  return current;
}

// What every run of the program needs from the process.  A reader of our
// output that goes away must not end the run halfway, nor a file size
// limit: a write beyond it fails (EFBIG, a full disk to the run) and is
// reported like any other write error.  A read or write that a signal
// interrupts (a named pipe that blocks) looks at the break flag before it
// goes on.
void process_setup() {
  ::signal(SIGPIPE, SIG_IGN);
  ::signal(SIGXFSZ, SIG_IGN);
  os::set_interrupt_check(check_break);
}

// fatal_restore: a raw-mode terminal must be put back even on a crash.
void start(Terminal terminal, bool fatal_restore) {
  console_close();
  make_wake_pipe();
  g_break_pending = 0;
  g_break_signal = 0;
  console_drain_wake();
  auto* con = new ConsoleState;
  con->term = std::move(terminal);
  con->screen = std::make_unique<Screen>(con->term.rows, con->term.cols);
  con->screen->set_listener(con->term.out.get());
  g_con = con;
  install_signals(fatal_restore);
  set_choice_box(error_box_choose);
}

}  // namespace

bool console_open() {
  console_close();
  keep_standard_streams();
  const bool in_tty = ::isatty(0) == 1;
  // A terminal that declares itself dumb takes no escape sequences: it
  // gets the plain lines of the pipe device, while its keys are still read
  // one at a time.
  const char* term_name = std::getenv("TERM");
  const bool dumb = term_name != nullptr && std::strcmp(term_name, "dumb") == 0;
  const bool screen = in_tty && ::isatty(1) == 1 && !dumb;
  Terminal t;
  if (in_tty) {
    std::string error;
    t.in = make_tty_keys(&error);
    if (!t.in) {
      std::fprintf(stderr, "zembar: internal error: cannot set up the console: %s\n", error.c_str());
      return false;
    }
  } else {
    t.in = make_stream_keys(0);
  }
  if (screen) {
    int rows = 25;
    int cols = 80;
    terminal_size(1, &rows, &cols);
    t.rows = rows;
    t.cols = cols;
    t.out = make_tty_screen(rows, cols);
  } else {
    t.out = make_plain_output(1);
  }
  start(std::move(t), in_tty);
  process_setup();
  return true;
}

void console_open_with(Terminal terminal) { start(std::move(terminal), false); }

namespace {

// The batch console's devices: no key ever comes, nothing is shown.
class NoKeys : public KeyInput {
 public:
  int wait_key() override { return kEndOfInput; }
  int poll_key() override { return kNoKey; }
};

class NoScreen : public ScreenOutput {
 public:
  bool plain() const override { return true; }
};

}  // namespace

void console_open_batch() {
  Terminal t;
  t.in = std::make_unique<NoKeys>();
  t.out = std::make_unique<NoScreen>();
  keep_standard_streams();
  start(std::move(t), false);
  process_setup();
  g_con->signal_status = true;
}

void set_poll_hook(void (*hook)()) { g_poll_hook = hook; }

void console_close() {
  ConsoleState* con = g_con;
  if (con == nullptr) return;
  close_alternate();
  con->term.out->restore();
  con->term.in->restore();
  remove_signals();
  g_con = nullptr;
  delete con;
}

bool console_is_open() { return g_con != nullptr; }
Screen* console_screen() { return g_con ? g_con->screen.get() : nullptr; }
ScreenOutput* console_output() { return g_con ? g_con->term.out.get() : nullptr; }

void console_refresh() {
  if (g_con != nullptr) g_con->term.out->show(*g_con->screen);
}

bool console_ending() { return g_con != nullptr && g_con->ending; }

void console_signal_break() {
  g_break_pending = 1;
  wake_waiting_read();
}

int console_wake_fd() { return g_wake[0]; }

void console_drain_wake() {
  if (g_wake[0] < 0) return;
  char buf[64];
  while (::read(g_wake[0], buf, sizeof buf) > 0) {
  }
}

int read_key_raw() {
  if (g_con == nullptr) return KeyInput::kEndOfInput;
  if (take_break_flag()) return K_BREAK;
  if (!g_con->ring.empty()) return g_con->ring.pop();
  return terminal_wait_key();
}

int read_key() {
  if (g_con == nullptr) cancel_program();
  if (take_break_flag() && g_settings.cancel) cancel_program();
  if (!g_con->ring.empty()) return g_con->ring.pop();
  const int k = terminal_wait_key();
  // An ended input is a closed console window: nothing can come any more.
  if (k == KeyInput::kEndOfInput || is_cancel_key(k)) cancel_program();
  return k;
}

int console_break_signal() { return g_break_signal; }

void check_break() {
  if (g_con != nullptr && take_break_flag() && g_settings.cancel) cancel_program();
}

void keep_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free descriptor is this one.
    const int got = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
    if (got >= 0 && got != fd) ::close(got);
  }
}

void poll_keys() {
  if (g_con == nullptr) return;
  if (tty_resumed()) console_refresh();
  if (take_break_flag() && g_settings.cancel) cancel_program();
  // Bounded, so an endless input cannot hold the run here.
  for (int i = 0; i < 256; ++i) {
    const int k = g_con->term.in->poll_key();
    if (k == KeyInput::kInterrupted) {
      if (take_break_flag() && g_settings.cancel) cancel_program();
      continue;
    }
    if (k < 0) break;
    if (is_cancel_key(k)) cancel_program();
    g_con->ring.push(k);  // lost when 49 wait
  }
  if (take_break_flag() && g_settings.cancel) cancel_program();
  if (g_poll_hook != nullptr) g_poll_hook();
}

void SCROLL() {
  if (g_con == nullptr) return;
  g_con->screen->clear();
  console_refresh();
}

int SETPOS(int row, int col) {
  if (g_con != nullptr) {
    g_con->screen->set_pos(row, col);
    console_refresh();
  }
  return row;
}

void QOUT() {
  console_write("\r\n");
  console_refresh();
}

void QOUT(std::string_view text) {
  console_write("\r\n");
  console_write(text);
  console_refresh();
}

void QQOUT() {}

void QQOUT(std::string_view text) {
  console_write(text);
  console_refresh();
}

std::string __WAIT(const Value& prompt) {
  ProcScope scope("__WAIT", 0);
  if (prompt.is_absent()) {
    QOUT("Press any key to continue...");
  } else {
    QOUT(prompt.is_string() ? prompt.s : value_text(prompt));
  }
  const int k = read_key();
  if (k >= 32 && k <= 255) {
    std::string s(1, static_cast<char>(k));
    QQOUT(s);
    return s;
  }
  return std::string(1, '\0');
}

std::string __ACCEPT(const Value& prompt) {
  ProcScope scope("__ACCEPT", 0);
  if (!prompt.is_absent()) QOUT(prompt.is_string() ? prompt.s : value_text(prompt));
  constexpr size_t kLimit = 255;
  std::string line;
  while (!console_ending()) {
    const int k = read_key();
    if (k == K_BS || k == K_LEFT) {
      if (!line.empty()) {
        line.pop_back();
        QQOUT("\b");
      }
    } else if (k == K_ENTER) {
      break;
    } else if (k >= 32 && k <= 255 && line.size() < kLimit) {
      line.push_back(static_cast<char>(k));
      QQOUT(std::string_view(&line.back(), 1));
    }
  }
  return line;
}

Value SET(int setting, const Value& value) {
  switch (setting) {
    case kSetAlternate: {
      Value old = Value::logical(g_settings.alternate);
      if (!value.is_absent()) g_settings.alternate = on_off(value, g_settings.alternate);
      return old;
    }
    case kSetAlternateFile: {
      Value old = Value::string(g_con ? g_con->alt_name : std::string());
      if (value.is_string()) open_alternate(std::string(TRIM_VIEW(value.s)));
      return old;
    }
    default:
      return Value::absent();
  }
}

}  // namespace zb
