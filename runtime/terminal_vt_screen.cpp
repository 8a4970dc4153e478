/*
 * Keeps the terminal equal to the screen model by sending only differences. Clears and scrolls
 * change drawn_ in the same way as they change the terminal, and show() then compares each cell
 * with drawn_ and sends those that differ. Sequences gather in out_ until show() or restore()
 * flushes them. Cursor and colour are tracked too, each with a flag that says whether the tracked
 * value can be relied on. Two globals link this to the signal paths: one says a screen is held,
 * the other asks for a full redraw.
 */
#include "runtime/terminal_vt_screen.h"

#include <algorithm>
#include <csignal>
#include <string>
#include <vector>

#include "runtime/terminal_io.h"

namespace zb {
namespace {

constexpr char kResetOutput[] = "\x1b[0m\x1b[?7h";
constexpr char kWrapOff[] = "\x1b[?7l";

volatile sig_atomic_t g_screen_drawn = 0;
// Set when the program went on after a stop: what the terminal shows is
// no longer known, and the next show() draws every cell.
volatile sig_atomic_t g_resumed = 0;

class VtScreen : public ScreenOutput {
 public:
  VtScreen(int rows, int cols, bool utf8)
      : rows_(rows), cols_(cols), utf8_(utf8),
        drawn_(static_cast<size_t>(rows) * static_cast<size_t>(cols)) {
    out_.reserve(8192);
    out_ += kWrapOff;
    g_screen_drawn = 1;
    g_resumed = 0;
  }

  ~VtScreen() override { restore(); }

  void on_bell() override { out_ += '\a'; }

  void on_clear() override {
    // Many terminals fill erased cells with the current attributes, so reverse video must be off
    // before the clear.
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
    // With 80 columns and n = 2 the shift is 160 cells: row 2 becomes row 0, and the last two rows
    // become blank. n must lie between 0 and the number of rows.
    const size_t shift = static_cast<size_t>(n) * static_cast<size_t>(cols_);
    std::move(drawn_.begin() + static_cast<std::ptrdiff_t>(shift), drawn_.end(), drawn_.begin());
    std::fill(drawn_.end() - static_cast<std::ptrdiff_t>(shift), drawn_.end(), Cell{});
  }

  void show(const Screen& s) override {
    // The flag is cleared before the drawing, so a continue that arrives during it asks for
    // another full redraw.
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
          // Following the cursor spares a move between neighbours: changed cells 5 and 6 of a row
          // need one move, not two.
          ++cur_col_;
        } else {
          cursor_known_ = false;
        }
      }
    }
    known_ = true;
    set_color(kColorStandard);
    // A model cursor outside the screen is shown at the nearest cell inside it.
    move_to(std::clamp(s.row(), 0, rows_ - 1), std::clamp(s.col(), 0, cols_ - 1));
    flush();
  }

  void restore() override {
    if (!g_screen_drawn) return;
    // Pending output goes first, since it may hold the wrap-off sequence, which would otherwise
    // undo the reset.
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
    // The terminal counts from 1, so the top left cell is sent as 1;1.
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
      // The byte 0xE9 becomes 0xC3 0xA9: its top two bits go into the first byte, its low six into
      // the second.
      out_ += static_cast<char>(0xC0 | (b >> 6));
      out_ += static_cast<char>(0x80 | (b & 0x3F));
    } else {
      // In Latin-1 the codes 128 to 159 are controls, which a terminal might act on.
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

std::unique_ptr<ScreenOutput> make_vt_screen(int rows, int cols, bool utf8) {
  return std::make_unique<VtScreen>(rows, cols, utf8);
}

std::string_view vt_screen_suspend() {
  if (!g_screen_drawn) return {};
  // The size less one leaves out the terminating zero byte.
  return std::string_view(kResetOutput, sizeof kResetOutput - 1);
}

std::string_view vt_screen_resume() {
  if (!g_screen_drawn) return {};
  // Only a flag is set here, as a signal handler cannot touch the screen object; show() does the
  // redraw.
  g_resumed = 1;
  return std::string_view(kWrapOff, sizeof kWrapOff - 1);
}

bool vt_screen_resumed() { return g_resumed != 0; }

void vt_screen_forget() { g_screen_drawn = 0; }

}  // namespace zb
