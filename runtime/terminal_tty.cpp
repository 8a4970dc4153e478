#include "runtime/terminal_tty.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "runtime/console_internal.h"
#include "runtime/keyboard.h"
#include "runtime/terminal_io.h"

namespace zb {
namespace {

constexpr char kResetOutput[] = "\x1b[0m\x1b[?7h";

// The mode found at start and the program's own, kept in plain globals for
// the signal paths (a fatal signal, a stop and the continue after it).
termios g_saved_mode;
termios g_raw_mode;
volatile sig_atomic_t g_mode_saved = 0;
volatile sig_atomic_t g_screen_drawn = 0;
// Set when the program went on after a stop: what the terminal shows is
// no longer known, and the next show() draws every cell.
volatile sig_atomic_t g_resumed = 0;

constexpr char kWrapOff[] = "\x1b[?7l";

void write_raw(const char* bytes, size_t n) {
  ssize_t ignored = ::write(1, bytes, n);
  (void)ignored;
}

bool utf8_locale() {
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

  int wait_key() override {
    for (;;) {
      const int k = decoder_.next(false);
      if (k != KeyDecoder::kNeedMore) return k;
      if (decoder_.has_bytes()) {
        // An escape sequence has started: the rest follows at once or
        // never (a lone ESC).
        if (wait_readable(0, -1, 50) != Ready::Input || !fill()) return decoder_.next(true);
        continue;
      }
      if (ended_) return kEndOfInput;
      const Ready r = wait_readable(0, console_wake_fd(), -1);
      if (r == Ready::Wake) {
        console_drain_wake();
        return kInterrupted;
      }
      if (r == Ready::Closed) {
        ended_ = true;
        continue;
      }
      fill();
    }
  }

  int poll_key() override {
    int k = decoder_.next(false);
    if (k != KeyDecoder::kNeedMore) return k;
    if (!decoder_.has_bytes()) {
      if (ended_ || wait_readable(0, -1, 0) != Ready::Input || !fill()) return kNoKey;
      k = decoder_.next(false);
      if (k != KeyDecoder::kNeedMore) return k;
      if (!decoder_.has_bytes()) return kNoKey;
    }
    if (wait_readable(0, -1, 50) != Ready::Input || !fill()) return decoder_.next(true);
    k = decoder_.next(false);
    return k != KeyDecoder::kNeedMore ? k : decoder_.next(true);
  }

  void restore() override {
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
    g_saved_mode = mode;
    g_mode_saved = 1;
    mode.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR |
                                           ICRNL | IXON | IXOFF);
    mode.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
    mode.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB);
    mode.c_cflag |= CS8;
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
  // Reads what the terminal has sent; false at its end.
  bool fill() {
    char buf[256];
    const long n = read_some(0, buf, sizeof buf);
    if (n > 0) {
      decoder_.feed(buf, static_cast<size_t>(n));
      return true;
    }
    if (n == 0 || n == -2) ended_ = true;
    return false;
  }

  KeyDecoder decoder_;
  bool ended_ = false;
};

class TtyScreen : public ScreenOutput {
 public:
  TtyScreen(int rows, int cols)
      : rows_(rows), cols_(cols), utf8_(utf8_locale()),
        drawn_(static_cast<size_t>(rows) * static_cast<size_t>(cols)) {
    out_.reserve(8192);
    out_ += kWrapOff;
    g_screen_drawn = 1;
    g_resumed = 0;
  }

  ~TtyScreen() override { restore(); }

  void on_bell() override { out_ += '\a'; }

  void on_clear() override {
    set_color(kColorStandard);
    out_ += "\x1b[2J";
    std::fill(drawn_.begin(), drawn_.end(), Cell{});
    known_ = true;
    cursor_known_ = false;
  }

  void on_scroll(int n) override {
    // A line feed on the bottom row moves the whole screen up.
    set_color(kColorStandard);
    move_to(rows_ - 1, 0);
    out_.append(static_cast<size_t>(n), '\n');
    cursor_known_ = false;
    const size_t shift = static_cast<size_t>(n) * static_cast<size_t>(cols_);
    std::move(drawn_.begin() + static_cast<std::ptrdiff_t>(shift), drawn_.end(), drawn_.begin());
    std::fill(drawn_.end() - static_cast<std::ptrdiff_t>(shift), drawn_.end(), Cell{});
  }

  void show(const Screen& s) override {
    if (g_resumed) {
      // Back from a stop: the shell may have written over the screen and
      // reset the modes; draw every cell again, from a known state.
      g_resumed = 0;
      out_ += kWrapOff;
      known_ = false;
      cursor_known_ = false;
      color_known_ = false;
    }
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c) {
        const Cell& cell = s.at(r, c);
        Cell& shown = drawn_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)];
        if (known_ && cell == shown) continue;
        move_to(r, c);
        set_color(cell.color);
        put_glyph(static_cast<unsigned char>(cell.ch));
        shown = cell;
        // With auto-wrap off the cursor stays on the last column.
        if (c + 1 < cols_) {
          ++cur_col_;
        } else {
          cursor_known_ = false;
        }
      }
    }
    known_ = true;
    set_color(kColorStandard);
    move_to(std::clamp(s.row(), 0, rows_ - 1), std::clamp(s.col(), 0, cols_ - 1));
    flush();
  }

  void restore() override {
    if (!g_screen_drawn) return;
    flush();
    write_all(1, kResetOutput);
    g_screen_drawn = 0;
  }

 private:
  void flush() {
    if (out_.empty()) return;
    write_all(1, out_);
    out_.clear();
  }

  void move_to(int r, int c) {
    if (cursor_known_ && r == cur_row_ && c == cur_col_) return;
    out_ += "\x1b[";
    out_ += std::to_string(r + 1);
    out_ += ';';
    out_ += std::to_string(c + 1);
    out_ += 'H';
    cur_row_ = r;
    cur_col_ = c;
    cursor_known_ = true;
  }

  void set_color(uint8_t color) {
    if (color_known_ && color == color_) return;
    out_ += color == kColorEnhanced ? "\x1b[0;7m" : "\x1b[0m";
    color_ = color;
    color_known_ = true;
  }

  void put_glyph(unsigned char b) {
    if (b >= 32 && b < 127) {
      out_ += static_cast<char>(b);
    } else if (b < 32 || b == 127) {
      out_ += '?';
    } else if (utf8_) {
      out_ += static_cast<char>(0xC0 | (b >> 6));
      out_ += static_cast<char>(0x80 | (b & 0x3F));
    } else {
      out_ += b >= 160 ? static_cast<char>(b) : '?';
    }
  }

  int rows_;
  int cols_;
  bool utf8_;
  std::vector<Cell> drawn_;
  bool known_ = false;  // drawn_ matches the terminal
  int cur_row_ = 0;
  int cur_col_ = 0;
  bool cursor_known_ = false;
  uint8_t color_ = kColorStandard;
  bool color_known_ = false;
  std::string out_;
};

}  // namespace

std::unique_ptr<KeyInput> make_tty_keys(std::string* error) {
  auto keys = std::make_unique<TtyKeys>();
  if (!keys->start(error)) return nullptr;
  return keys;
}

std::unique_ptr<ScreenOutput> make_tty_screen(int rows, int cols) {
  return std::make_unique<TtyScreen>(rows, cols);
}

bool terminal_size(int fd, int* rows, int* cols) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) != 0 || ws.ws_row == 0 || ws.ws_col == 0) return false;
  *rows = ws.ws_row;
  *cols = ws.ws_col;
  return true;
}

void tty_suspend() {
  if (g_screen_drawn) write_raw(kResetOutput, sizeof kResetOutput - 1);
  if (g_mode_saved) ::tcsetattr(0, TCSANOW, &g_saved_mode);
}

void tty_resume() {
  if (g_mode_saved) ::tcsetattr(0, TCSANOW, &g_raw_mode);
  if (g_screen_drawn) {
    write_raw(kWrapOff, sizeof kWrapOff - 1);
    g_resumed = 1;
  }
}

bool tty_resumed() { return g_resumed != 0; }

void tty_emergency_restore() {
  if (g_screen_drawn) {
    ssize_t ignored = ::write(1, kResetOutput, sizeof kResetOutput - 1);
    (void)ignored;
    g_screen_drawn = 0;
  }
  if (g_mode_saved) {
    ::tcsetattr(0, TCSANOW, &g_saved_mode);
    g_mode_saved = 0;
  }
}

}  // namespace zb
