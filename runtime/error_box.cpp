#include "runtime/ascii.h"
#include "runtime/error_box.h"

#include <algorithm>
#include <optional>

#include "runtime/console.h"
#include "runtime/console_internal.h"
#include "runtime/screen.h"

namespace zb {
namespace {

// The smallest screen that holds a frame, one line of text and the choices
// (a screen of 20 columns holds "Quit Retry Default" in the compact form).
constexpr int kMinRows = 4;
constexpr int kMinCols = 8;

int quit_index(const std::vector<std::string>& choices) {
  for (size_t i = 0; i < choices.size(); ++i)
    if (choices[i] == "Quit") return static_cast<int>(i);
  return 0;
}

char upper(int c) { return ascii::to_upper(static_cast<char>(c)); }

// The answer for one key: a choice index, or nothing to keep asking.
// *selected follows Left and Right.
std::optional<int> answer_for(KeyEvent event, const std::vector<std::string>& choices,
                              int* selected) {
  const int n = static_cast<int>(choices.size());
  if (!event.is_key()) return quit_index(choices);  // the keyboard input has ended
  const int key = event.code;
  if (key == K_BREAK || key == K_ALT_C) return quit_index(choices);
  if (key == K_ENTER) return *selected;
  if (key == K_LEFT) {
    *selected = (*selected + n - 1) % n;
    return std::nullopt;
  }
  if (key == K_RIGHT) {
    *selected = (*selected + 1) % n;
    return std::nullopt;
  }
  if (key >= 32 && key <= 255) {
    for (int i = 0; i < n; ++i)
      if (!choices[i].empty() && upper(choices[i][0]) == upper(key)) return i;
  }
  return std::nullopt;
}

// Splits text into pieces of at most width bytes.
std::vector<std::string> wrap(const std::string& text, size_t width) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < text.size(); at += width) lines.push_back(text.substr(at, width));
  if (lines.empty()) lines.emplace_back();
  return lines;
}

int ask_plain(ScreenOutput* out, const std::string& message, const std::string& second_line,
              const std::vector<std::string>& choices) {
  std::string text = "\n" + message + "\n";
  if (!second_line.empty()) text += second_line + "\n";
  for (size_t i = 0; i < choices.size(); ++i) {
    text += i == 0 ? "" : ", ";
    text += choices[i];
  }
  text += "? ";
  out->write_plain(text);
  int selected = 0;
  for (;;) {
    if (const auto k = answer_for(read_key_raw(), choices, &selected)) {
      out->write_plain(choices[static_cast<size_t>(*k)] + "\n");
      return *k;
    }
  }
}

struct Saved {
  int top, left, height, width, row, col;
  std::vector<Cell> cells;
};

Saved save_area(const Screen& s, int top, int left, int height, int width) {
  Saved saved{top, left, height, width, s.row(), s.col(), {}};
  saved.cells.reserve(static_cast<size_t>(height) * static_cast<size_t>(width));
  for (int r = top; r < top + height; ++r)
    for (int c = left; c < left + width; ++c) saved.cells.push_back(s.at(r, c));
  return saved;
}

void restore_area(Screen& s, const Saved& saved) {
  size_t i = 0;
  for (int r = saved.top; r < saved.top + saved.height; ++r)
    for (int c = saved.left; c < saved.left + saved.width; ++c) s.put(r, c, saved.cells[i++]);
  s.set_pos(saved.row, saved.col);
}

void put_text(Screen& s, int row, int col, std::string_view text, uint8_t color, int limit) {
  for (size_t i = 0; i < text.size() && col + static_cast<int>(i) < limit; ++i)
    s.put(row, col + static_cast<int>(i), Cell{text[i], color});
}

// How the box is laid out: the text starts `pad` columns inside the
// frame's left edge; each choice is shown with `around` blanks either side
// and `between` blanks between two choices.  A narrow screen gets the
// compact form, so that the choices stay whole while the message is cut.
struct Layout {
  int pad;
  int around;
  int between;
};

constexpr Layout kRoomy{2, 1, 2};
constexpr Layout kCompact{1, 0, 1};

int choices_width(const std::vector<std::string>& choices, const Layout& l) {
  int w = 0;
  for (const std::string& c : choices) w += static_cast<int>(c.size()) + 2 * l.around;
  return w + l.between * static_cast<int>(choices.size() - 1);
}

int ask_on_screen(Screen& s, const std::string& message, const std::string& second_line,
                  const std::vector<std::string>& choices) {
  const Layout l =
      choices_width(choices, kRoomy) <= s.cols() - 2 * kRoomy.pad ? kRoomy : kCompact;
  const int inner_max = std::max(1, s.cols() - 2 * l.pad);
  std::vector<std::string> lines = wrap(message, static_cast<size_t>(inner_max));
  if (!second_line.empty())
    for (std::string& w : wrap(second_line, static_cast<size_t>(inner_max))) lines.push_back(w);
  const int cw = choices_width(choices, l);
  int inner = cw;
  for (const std::string& t : lines) inner = std::max(inner, static_cast<int>(t.size()));
  inner = std::min(inner, inner_max);
  const int width = std::min(inner + 2 * l.pad, s.cols());
  // Frame, the text lines, a blank line, the choices, frame.  Short of
  // rows, the blank line goes first, then the last text lines.
  const int text_rows =
      std::max(0, std::min(static_cast<int>(lines.size()), s.rows() - 3));
  const bool blank_row = text_rows + 4 <= s.rows();
  const int height = text_rows + (blank_row ? 4 : 3);
  const int top = (s.rows() - height) / 2;
  const int left = (s.cols() - width) / 2;
  const int right = left + width;
  const Saved saved = save_area(s, top, left, height, width);

  int selected = 0;
  std::optional<int> answer;
  while (!answer) {
    for (int r = 0; r < height; ++r) {
      const bool edge = r == 0 || r == height - 1;
      for (int c = 0; c < width; ++c) {
        const bool side = c == 0 || c == width - 1;
        const char ch = edge ? (side ? '+' : '-') : (side ? '|' : ' ');
        s.put(top + r, left + c, Cell{ch, kColorStandard});
      }
    }
    for (int i = 0; i < text_rows; ++i)
      put_text(s, top + 1 + i, left + l.pad, lines[static_cast<size_t>(i)], kColorStandard,
               right - 1);
    const int choices_row = top + height - 2;
    int col = left + l.pad + std::max(0, (inner - cw) / 2);
    int cursor_col = col;
    for (size_t i = 0; i < choices.size(); ++i) {
      const uint8_t color = static_cast<int>(i) == selected ? kColorEnhanced : kColorStandard;
      const std::string label =
          std::string(static_cast<size_t>(l.around), ' ') + choices[i] +
          std::string(static_cast<size_t>(l.around), ' ');
      if (static_cast<int>(i) == selected) cursor_col = col + l.around;
      put_text(s, choices_row, col, label, color, right - 1);
      col += static_cast<int>(label.size()) + l.between;
    }
    s.set_pos(choices_row, std::min(cursor_col, s.cols() - 1));
    console_refresh();
    answer = answer_for(read_key_raw(), choices, &selected);
  }
  restore_area(s, saved);
  console_refresh();
  return *answer;
}

}  // namespace

int error_box_choose(const std::string& message, const std::string& second_line,
                     const std::vector<std::string>& choices) {
  if (choices.empty()) return 0;
  Screen* screen = console_screen();
  ScreenOutput* out = console_output();
  if (screen == nullptr || out == nullptr) return quit_index(choices);
  if (out->plain()) return ask_plain(out, message, second_line, choices);
  if (screen->rows() < kMinRows || screen->cols() < kMinCols) {
    // No room for a box: the keys still decide.
    int selected = 0;
    for (;;) {
      if (const auto k = answer_for(read_key_raw(), choices, &selected)) return *k;
    }
  }
  return ask_on_screen(*screen, message, second_line, choices);
}

}  // namespace zb
