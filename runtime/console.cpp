// The console: one screen model shown on one terminal, the key buffer in
// front of the terminal's keys, the cancel keys, the break signal and the
// alternate output file.
#include "runtime/console.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "runtime/callstack.h"
#include "runtime/console_internal.h"
#include "runtime/console_signals.h"
#include "runtime/env.h"
#include "runtime/error.h"
#include "runtime/error_box.h"
#include "runtime/keyboard.h"
#include "runtime/os_file.h"
#include "runtime/path.h"
#include "runtime/settings.h"
#include "runtime/shutdown.h"
#include "runtime/strings.h"
#include "runtime/terminal_io.h"
#include "runtime/terminal_pipe.h"
#include "runtime/terminal_tty.h"

namespace zb {

constinit Console g_console;
volatile sig_atomic_t g_break_pending = 0;

struct Console::Session {
  Terminal term;
  std::unique_ptr<Screen> screen;
  KeyRing ring;
  bool ending = false;
  std::string alt_name;
  std::FILE* alt_file = nullptr;
  bool signal_status = false;  // a cancel by signal exits with 128 + signal
};

namespace {

// The open console's session; null while none is open.
Console::Session* session() { return g_console.session; }

// Everything the console writes: the screen, its device and, when
// alternate output is on, the alternate file.
void console_write(std::string_view bytes) {
  Console::Session* con = session();
  if (con == nullptr || bytes.empty()) return;
  con->term.out->on_text(bytes);
  con->screen->write(bytes);
  if (g_settings.alternate && con->alt_file != nullptr)
    std::fwrite(bytes.data(), 1, bytes.size(), con->alt_file);
}

[[noreturn]] void cancel_program() {
  if (session() != nullptr) session()->ending = true;
  std::string report = "\r\nCancelled at: ";
  for (const Frame& f : call_stack()) {
    report += f.name;
    report += " (";
    report += std::to_string(f.line);
    report += ")\r\n";
  }
  at_exit_message(std::move(report));
  const bool by_signal = session() != nullptr && session()->signal_status && break_signal_number() != 0;
  terminate_program(by_signal ? 128 + break_signal_number() : 0);
}

bool take_break_flag() {
  if (!g_break_pending) return false;
  g_break_pending = 0;
  return true;
}

bool is_cancel_key(int k) { return (k == K_ALT_C || k == K_BREAK) && g_settings.cancel; }

// The next key from the terminal, waiting for it.  The break signal is
// the key K_BREAK; the end of the input is EndOfInput.
KeyEvent terminal_wait_key() {
  for (;;) {
    if (take_break_flag()) return KeyEvent::key(K_BREAK);
    const KeyEvent e = session()->term.in->wait_key();
    if (e.kind != KeyEvent::Kind::Interrupted) return e;
    // Woken up: a break signal, or the program went on after a stop and
    // the screen must be drawn again.
    if (tty_resumed()) console_refresh();
  }
}

void close_alternate() {
  Console::Session* con = session();
  if (con == nullptr) return;
  if (con->alt_file != nullptr) {
    std::fclose(con->alt_file);
    con->alt_file = nullptr;
  }
  con->alt_name.clear();
}

void open_alternate(const std::string& name) {
  close_alternate();
  Console::Session* con = session();
  if (name.empty() || con == nullptr) return;
  const std::string file = path::with_default_extension(name, ".txt");
  con->alt_file = std::fopen(file.c_str(), "wb");
  if (con->alt_file != nullptr) con->alt_name = name;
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

// fatal_restore: a raw-mode terminal must be put back even on a crash.
void start(Terminal terminal, bool fatal_restore) {
  console_close();
  make_wake();
  g_break_pending = 0;
  clear_break_signal_number();
  console_drain_wake();
  auto* con = new Console::Session;
  con->term = std::move(terminal);
  con->screen = std::make_unique<Screen>(con->term.rows, con->term.cols);
  con->screen->set_listener(con->term.out.get());
  g_console.session = con;
  install_break_handlers(fatal_restore);
  set_choice_box(error_box_choose);
}

}  // namespace

bool console_open() {
  console_close();
  keep_standard_streams();
  const bool in_tty = os::is_terminal(0);
  // A terminal that declares itself dumb takes no escape sequences: it
  // gets the plain lines of the pipe device, while its keys are still read
  // one at a time.
  const char* term_name = std::getenv("TERM");
  const bool dumb = term_name != nullptr && std::strcmp(term_name, "dumb") == 0;
  const bool screen = in_tty && os::is_terminal(1) && !dumb;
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
  KeyEvent wait_key() override { return KeyEvent::end_of_input(); }
  KeyEvent poll_key() override { return KeyEvent::none(); }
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
  session()->signal_status = true;
}

void set_poll_hook(void (*hook)()) { g_console.poll_hook = hook; }

void console_close() {
  Console::Session* con = session();
  if (con == nullptr) return;
  close_alternate();
  con->term.out->restore();
  con->term.in->restore();
  remove_break_handlers();
  g_console.session = nullptr;
  delete con;
}

bool console_is_open() { return session() != nullptr; }
Screen* console_screen() { return session() ? session()->screen.get() : nullptr; }
ScreenOutput* console_output() { return session() ? session()->term.out.get() : nullptr; }

void console_refresh() {
  if (session() != nullptr) session()->term.out->show(*session()->screen);
}

bool console_ending() { return session() != nullptr && session()->ending; }

void console_signal_break() {
  g_break_pending = 1;
  wake_waiting_read();
}

int console_wake_fd() { return wake_fd(); }

void console_drain_wake() { drain_wake(); }

std::optional<KeyEvent> wait_for_input(int fd, bool* ended) {
  if (*ended) return KeyEvent::end_of_input();
  switch (wait_readable(fd, console_wake_fd(), -1)) {
    case Ready::Wake:
      console_drain_wake();
      return KeyEvent::interrupted();
    case Ready::Closed:
      *ended = true;
      return KeyEvent::end_of_input();
    default:
      return std::nullopt;
  }
}

KeyEvent read_key_raw() {
  Console::Session* con = session();
  if (con == nullptr) return KeyEvent::end_of_input();
  if (take_break_flag()) return KeyEvent::key(K_BREAK);
  if (!con->ring.empty()) return KeyEvent::key(con->ring.pop());
  return terminal_wait_key();
}

int read_key() {
  Console::Session* con = session();
  if (con == nullptr) cancel_program();
  if (take_break_flag() && g_settings.cancel) cancel_program();
  if (!con->ring.empty()) return con->ring.pop();
  const KeyEvent e = terminal_wait_key();
  // An ended input is a closed console window: nothing can come any more.
  if (!e.is_key() || is_cancel_key(e.code)) cancel_program();
  return e.code;
}

int console_break_signal() { return break_signal_number(); }

void check_break() {
  if (session() != nullptr && take_break_flag() && g_settings.cancel) cancel_program();
}

void keep_standard_streams() {
  os::keep_standard_streams();
}

void poll_keys() {
  // An end that a library swallowed on the way goes on from here.
  resume_program_end();
  Console::Session* con = session();
  if (con == nullptr) return;
  if (tty_resumed()) console_refresh();
  if (take_break_flag() && g_settings.cancel) cancel_program();
  // Bounded, so an endless input cannot hold the run here.
  for (int i = 0; i < 256; ++i) {
    const KeyEvent e = con->term.in->poll_key();
    if (e.kind == KeyEvent::Kind::Interrupted) {
      if (take_break_flag() && g_settings.cancel) cancel_program();
      continue;
    }
    if (!e.is_key()) break;
    if (is_cancel_key(e.code)) cancel_program();
    con->ring.push(e.code);  // lost when 49 wait
  }
  if (take_break_flag() && g_settings.cancel) cancel_program();
  if (g_console.poll_hook != nullptr) g_console.poll_hook();
}

void SCROLL() {
  if (session() == nullptr) return;
  session()->screen->clear();
  console_refresh();
}

int SETPOS(int row, int col) {
  if (session() != nullptr) {
    session()->screen->set_pos(row, col);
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
      Value old = Value::string(session() ? session()->alt_name : std::string());
      if (value.is_string()) open_alternate(std::string(TRIM_VIEW(value.s)));
      return old;
    }
    default:
      return Value::absent();
  }
}

}  // namespace zb
