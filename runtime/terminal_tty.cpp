/*
 * Switches standard input to raw mode, decodes its bytes into keys and gives the old mode back. In
 * normal running start() saves and changes the mode, fill() feeds the decoder and restore() undoes
 * the change. The signal paths have no access to that object, so they work from the two modes kept
 * in globals, with g_mode_saved telling whether there is one to give back. For the screen they
 * fetch the bytes to send from the virtual-terminal code and write them directly.
 */
#include "runtime/terminal_tty.h"

#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include "runtime/console_internal.h"
#include "runtime/keyboard.h"
#include "runtime/terminal_io.h"
#include "runtime/terminal_vt_screen.h"

namespace zb {
namespace {

// The mode found at start and the program's own, kept in plain globals for
// the signal paths (a fatal signal, a stop and the continue after it).
termios g_saved_mode;
termios g_raw_mode;
volatile sig_atomic_t g_mode_saved = 0;

// One attempt without retry or wait, because the signal paths use it; a failed or partial write is
// ignored.
void write_raw(const char* bytes, size_t n) {
  ssize_t ignored = ::write(1, bytes, n);
  (void)ignored;
}

bool utf8_locale() {
  // The first variable that is set and not empty decides alone: LC_ALL=C gives false even when
  // LANG names a UTF-8 locale.
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* v = std::getenv(var);
    if (v == nullptr || *v == '\0') continue;
    std::string s(v);
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s.find("utf-8") != std::string::npos || s.find("utf8") != std::string::npos;
  }
  return false;
}

class TtyKeys : public KeyInput {
 public:
  TtyKeys() : decoder_(utf8_locale()) {}

  KeyEvent wait_key() override {
    for (;;) {
      if (const auto k = decoder_.next(false)) return KeyEvent::key(*k);
      if (decoder_.has_bytes()) {
        // An escape sequence has started: the rest follows at once or
        // never (a lone ESC).
        if (wait_readable(0, -1, 50) != Ready::Input || !fill()) return timed_out_key();
        // Each further piece of a sequence gets a new 50 ms.
        continue;
      }
      if (const auto stop = wait_for_input(0, &ended_)) return *stop;
      fill();
    }
  }

  KeyEvent poll_key() override {
    if (const auto k = decoder_.next(false)) return KeyEvent::key(*k);
    if (!decoder_.has_bytes()) {
      if (ended_ || wait_readable(0, -1, 0) != Ready::Input || !fill()) return KeyEvent::none();
      if (const auto k = decoder_.next(false)) return KeyEvent::key(*k);
      if (!decoder_.has_bytes()) return KeyEvent::none();
    }
    if (wait_readable(0, -1, 50) != Ready::Input || !fill()) return timed_out_key();
    if (const auto k = decoder_.next(false)) return KeyEvent::key(*k);
    return timed_out_key();
  }

  void restore() override {
    // The flag lets restore() run again from the destructor, or after an emergency restore,
    // without touching the mode.
    if (g_mode_saved) {
      ::tcsetattr(0, TCSADRAIN, &g_saved_mode);
      g_mode_saved = 0;
    }
  }

  ~TtyKeys() override { restore(); }

  bool start(std::string* error) {
    termios mode;
    if (::tcgetattr(0, &mode) != 0) {
      *error = std::strerror(errno);
      return false;
    }
    // The copy is complete before the flag is set, because a signal handler that sees the flag
    // uses the copy. The flag in turn is set before the mode changes, so a fatal signal just after
    // the change can still undo it.
    g_saved_mode = mode;
    g_mode_saved = 1;
    // With ICRNL off, Enter arrives as CR instead of LF.
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON | IXOFF);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
    // A read returns as soon as one byte is there and has no timer of its own; the 50 ms limit
    // comes from wait_readable().
    mode.c_cc[VMIN] = 1;
    mode.c_cc[VTIME] = 0;
    if (::tcsetattr(0, TCSADRAIN, &mode) != 0) {
      *error = std::strerror(errno);
      g_mode_saved = 0;
      return false;
    }
    g_raw_mode = mode;
    return true;
  }

 private:
  // Reads what the terminal has sent; false when nothing came (at its
  // end, too).
  bool fill() {
    char buf[256];
    const InputRead r = read_some(0, buf, sizeof buf);
    if (r.kind == InputRead::Kind::Bytes) {
      decoder_.feed(buf, r.count);
      return true;
    }
    if (r.kind == InputRead::Kind::Ended) ended_ = true;
    return false;
  }

  // The key of a sequence the rest of which did not come in time.
  KeyEvent timed_out_key() {
    const auto k = decoder_.next(true);
    return k ? KeyEvent::key(*k) : KeyEvent::none();
  }

  KeyDecoder decoder_;
  bool ended_ = false;
};

}  // namespace

std::unique_ptr<KeyInput> make_tty_keys(std::string* error) {
  auto keys = std::make_unique<TtyKeys>();
  // On failure g_mode_saved is 0, so destroying the object leaves the terminal alone.
  if (!keys->start(error)) return nullptr;
  return keys;
}

std::unique_ptr<ScreenOutput> make_tty_screen(int rows, int cols) {
  return make_vt_screen(rows, cols, utf8_locale());
}

bool terminal_size(int fd, int* rows, int* cols) {
  winsize ws{};
  // A size of zero counts as unknown, and the caller's rows and cols then keep their values.
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  *rows = ws.ws_row;
  *cols = ws.ws_col;
  return true;
}

void tty_suspend() {
  if (const std::string_view reset = vt_screen_suspend(); !reset.empty())
    write_raw(reset.data(), reset.size());
  // The flag stays set, so that tty_resume() knows to go back to raw mode. TCSANOW does not wait
  // for pending output, as TCSADRAIN in restore() does.
  if (g_mode_saved) ::tcsetattr(0, TCSANOW, &g_saved_mode);
}

void tty_resume() {
  if (g_mode_saved) ::tcsetattr(0, TCSANOW, &g_raw_mode);
  if (const std::string_view again = vt_screen_resume(); !again.empty())
    write_raw(again.data(), again.size());
}

bool tty_resumed() { return vt_screen_resumed(); }

void tty_emergency_restore() {
  if (const std::string_view reset = vt_screen_suspend(); !reset.empty()) {
    write_raw(reset.data(), reset.size());
    // Clearing both flags makes a second call, or a later restore() of either device, do nothing.
    vt_screen_forget();
  }
  if (g_mode_saved) {
    ::tcsetattr(0, TCSANOW, &g_saved_mode);
    g_mode_saved = 0;
  }
}

}  // namespace zb
