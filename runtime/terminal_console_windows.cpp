// The devices of a Windows console, behind the functions of
// terminal_tty.h.
//
// Console keys: the console input switched to raw events (no line input,
// no echo, Ctrl+C an ordinary key; Ctrl+Break stays the break signal) and
// read as key events.  A key's code is the one a POSIX terminal's bytes
// decode to (keyboard.h): its character when below 256 (Latin-1), Alt+C
// and Alt+c 302, other Alt characters 1000 plus the character, the arrow
// keys Left 19 and Right 4, the other cursor and function keys the codes
// of their escape sequences (2000 plus the final byte), and a character
// beyond Latin-1 kKeyWide.  restore() puts the input mode back.
//
// Console screen: the whole screen model written into the console's window
// with the console output functions at every show(), as UTF-16 cells (so
// no code page is involved), the cursor put where the model has it.  The
// console output functions work in every console (the classic one,
// Windows Terminal, wine's); virtual-terminal sequences do not.
// restore() puts the output mode, the code page and the colours back.  Job control has no counterpart here: the
// suspend and resume calls do nothing.
#include "runtime/terminal_tty.h"

#include <windows.h>

#include <algorithm>
#include <deque>
#include <vector>

#include "runtime/console.h"
#include "runtime/console_internal.h"
#include "runtime/console_signals.h"
#include "runtime/keyboard.h"

namespace zb {
namespace {

// The modes found at start, kept in plain globals for the crash path.
DWORD g_saved_in_mode = 0;
bool g_in_saved = false;
DWORD g_saved_out_mode = 0;
UINT g_saved_out_cp = 0;
bool g_out_saved = false;
WORD g_saved_attributes = 0;

HANDLE in_handle() { return ::GetStdHandle(STD_INPUT_HANDLE); }
HANDLE out_handle() { return ::GetStdHandle(STD_OUTPUT_HANDLE); }

void restore_input_mode() {
  if (g_in_saved) {
    ::SetConsoleMode(in_handle(), g_saved_in_mode);
    g_in_saved = false;
  }
}

void restore_output_mode() {
  if (g_out_saved) {
    ::SetConsoleMode(out_handle(), g_saved_out_mode);
    if (g_saved_out_cp != 0) ::SetConsoleOutputCP(g_saved_out_cp);
    ::SetConsoleTextAttribute(out_handle(), g_saved_attributes);
    g_out_saved = false;
  }
}

// The code of a cursor or function key: what a POSIX terminal's escape
// sequence for it decodes to.  0 for keys that send nothing.
int virtual_key_code(WORD vk) {
  switch (vk) {
    case VK_LEFT: return K_LEFT;
    case VK_RIGHT: return K_RIGHT;
    case VK_UP: return kKeyEscSeqBase + 'A';
    case VK_DOWN: return kKeyEscSeqBase + 'B';
    case VK_HOME: return kKeyEscSeqBase + 'H';
    case VK_END: return kKeyEscSeqBase + 'F';
    case VK_INSERT:
    case VK_DELETE:
    case VK_PRIOR:
    case VK_NEXT: return kKeyEscSeqBase + '~';
    case VK_F1: return kKeyEscSeqBase + 'P';
    case VK_F2: return kKeyEscSeqBase + 'Q';
    case VK_F3: return kKeyEscSeqBase + 'R';
    case VK_F4: return kKeyEscSeqBase + 'S';
    default: break;
  }
  if (vk >= VK_F5 && vk <= VK_F24) return kKeyEscSeqBase + '~';
  return 0;
}

class ConsoleKeys : public KeyInput {
 public:
  ~ConsoleKeys() override { restore(); }

  bool start(std::string* error) {
    DWORD mode = 0;
    if (!::GetConsoleMode(in_handle(), &mode)) {
      *error = "the standard input is no console";
      return false;
    }
    g_saved_in_mode = mode;
    g_in_saved = true;
    const DWORD keep = mode & (ENABLE_EXTENDED_FLAGS | ENABLE_QUICK_EDIT_MODE | ENABLE_INSERT_MODE);
    if (!::SetConsoleMode(in_handle(), keep | ENABLE_WINDOW_INPUT)) {
      g_in_saved = false;
      *error = "the console input mode cannot be set";
      return false;
    }
    return true;
  }

  KeyEvent wait_key() override {
    for (;;) {
      if (!pending_.empty()) return take();
      if (ended_) return KeyEvent::end_of_input();
      HANDLE both[2] = {in_handle(), static_cast<HANDLE>(wake_handle())};
      const DWORD count = both[1] != nullptr ? 2 : 1;
      const DWORD r = ::WaitForMultipleObjects(count, both, FALSE, INFINITE);
      if (r == WAIT_OBJECT_0 + 1) {
        console_drain_wake();
        return KeyEvent::interrupted();
      }
      if (r != WAIT_OBJECT_0 || !fill()) ended_ = true;
    }
  }

  KeyEvent poll_key() override {
    while (pending_.empty() && !ended_) {
      DWORD waiting = 0;
      if (!::GetNumberOfConsoleInputEvents(in_handle(), &waiting) || waiting == 0) break;
      if (!fill()) ended_ = true;
    }
    return pending_.empty() ? KeyEvent::none() : take();
  }

  void restore() override { restore_input_mode(); }

 private:
  KeyEvent take() {
    const int k = pending_.front();
    pending_.pop_front();
    return KeyEvent::key(k);
  }

  // Reads the events waiting; false when the console input is gone.
  bool fill() {
    INPUT_RECORD records[32];
    DWORD got = 0;
    if (!::ReadConsoleInputW(in_handle(), records, 32, &got)) return false;
    for (DWORD i = 0; i < got; ++i) {
      if (records[i].EventType != KEY_EVENT) continue;
      const KEY_EVENT_RECORD& key = records[i].Event.KeyEvent;
      if (!key.bKeyDown) continue;
      const int code = key_code(key);
      if (code == 0) continue;
      for (WORD n = 0; n < std::max<WORD>(key.wRepeatCount, 1); ++n) pending_.push_back(code);
    }
    return true;
  }

  static int key_code(const KEY_EVENT_RECORD& key) {
    const DWORD state = key.dwControlKeyState;
    const bool alt = (state & (LEFT_ALT_PRESSED | RIGHT_ALT_PRESSED)) != 0;
    // AltGr is Ctrl+Alt: it types characters.
    const bool ctrl = (state & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED)) != 0;
    const wchar_t ch = key.uChar.UnicodeChar;
    if (alt && !ctrl) {
      if (key.wVirtualKeyCode == 'C') return K_ALT_C;
      if (ch > 0 && ch < 256) return kKeyAltBase + ch;
    }
    if (const int code = virtual_key_code(key.wVirtualKeyCode); code != 0) return code;
    if (ch == 0) return 0;  // a modifier alone
    if (ch == L'\r' || ch == L'\n') return K_ENTER;
    if (ch == 127) return K_BS;
    if (ch < 256) return ch;
    // The second half of a pair is the same character.
    if (ch >= 0xDC00 && ch <= 0xDFFF) return 0;
    return kKeyWide;
  }

  std::deque<int> pending_;
  bool ended_ = false;
};

// Every show() writes the whole model: the console keeps what it shows.
class ConsoleCellScreen : public ScreenOutput {
 public:
  ConsoleCellScreen(int rows, int cols) : rows_(rows), cols_(cols) {}
  ~ConsoleCellScreen() override { restore(); }

  void on_bell() override { ::MessageBeep(MB_OK); }

  void show(const Screen& s) override {
    cells_.resize(static_cast<size_t>(rows_) * static_cast<size_t>(cols_));
    for (int r = 0; r < rows_; ++r) {
      for (int c = 0; c < cols_; ++c) {
        const Cell& cell = s.at(r, c);
        CHAR_INFO& out = cells_[static_cast<size_t>(r) * static_cast<size_t>(cols_) + static_cast<size_t>(c)];
        const unsigned char b = static_cast<unsigned char>(cell.ch);
        out.Char.UnicodeChar = b < 32 || b == 127 ? L'?' : static_cast<wchar_t>(b);
        out.Attributes = cell.color == kColorEnhanced
                             ? static_cast<WORD>(BACKGROUND_RED | BACKGROUND_GREEN | BACKGROUND_BLUE)
                             : static_cast<WORD>(FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
      }
    }
    CONSOLE_SCREEN_BUFFER_INFO info;
    SHORT top = 0, left = 0;
    if (::GetConsoleScreenBufferInfo(out_handle(), &info)) {
      top = info.srWindow.Top;
      left = info.srWindow.Left;
    }
    SMALL_RECT area{left, top, static_cast<SHORT>(left + cols_ - 1), static_cast<SHORT>(top + rows_ - 1)};
    ::WriteConsoleOutputW(out_handle(), cells_.data(),
                          COORD{static_cast<SHORT>(cols_), static_cast<SHORT>(rows_)}, COORD{0, 0}, &area);
    const int row = std::clamp(s.row(), 0, rows_ - 1);
    const int col = std::clamp(s.col(), 0, cols_ - 1);
    ::SetConsoleCursorPosition(out_handle(), COORD{static_cast<SHORT>(left + col), static_cast<SHORT>(top + row)});
  }

  void restore() override { restore_output_mode(); }

 private:
  int rows_;
  int cols_;
  std::vector<CHAR_INFO> cells_;
};

}  // namespace

std::unique_ptr<KeyInput> make_tty_keys(std::string* error) {
  auto keys = std::make_unique<ConsoleKeys>();
  if (!keys->start(error)) return nullptr;
  return keys;
}

std::unique_ptr<ScreenOutput> make_tty_screen(int rows, int cols) {
  const HANDLE out = out_handle();
  DWORD mode = 0;
  ::GetConsoleMode(out, &mode);
  CONSOLE_SCREEN_BUFFER_INFO info;
  g_saved_attributes = ::GetConsoleScreenBufferInfo(out, &info)
                           ? info.wAttributes
                           : static_cast<WORD>(FOREGROUND_RED | FOREGROUND_GREEN | FOREGROUND_BLUE);
  g_saved_out_mode = mode;
  g_saved_out_cp = ::GetConsoleOutputCP();
  g_out_saved = true;
  return std::make_unique<ConsoleCellScreen>(rows, cols);
}

bool terminal_size(int fd, int* rows, int* cols) {
  const HANDLE h = ::GetStdHandle(fd == 2 ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (!::GetConsoleScreenBufferInfo(h, &info)) return false;
  const int r = info.srWindow.Bottom - info.srWindow.Top + 1;
  const int c = info.srWindow.Right - info.srWindow.Left + 1;
  if (r <= 0 || c <= 0) return false;
  *rows = r;
  *cols = c;
  return true;
}

void tty_suspend() {}
void tty_resume() {}
bool tty_resumed() { return false; }

void tty_emergency_restore() {
  restore_output_mode();
  restore_input_mode();
}

}  // namespace zb
