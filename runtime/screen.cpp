/*
 * Keeps the grid as one row-major vector whose size is fixed at construction, so scrolling shifts
 * cells inside it. Output runs from write() through new_line() to scroll_up(), and the listener
 * hears of a clear or scroll after the cells have changed. The cursor may stand outside the grid
 * between writes, so write() clamps it before each byte.
 */
#include "runtime/screen.h"

#include <algorithm>

namespace zb {

// At least 1 x 1, which keeps the bounds in clamp_cursor() in order; cells_ is declared after
// rows_ and cols_, so it is sized from the raised values.
Screen::Screen(int rows, int cols)
    : rows_(std::max(rows, 1)),
      cols_(std::max(cols, 1)),
      cells_(static_cast<size_t>(rows_) * static_cast<size_t>(cols_)) {}

void Screen::clamp_cursor() {
  row_ = std::clamp(row_, 0, rows_ - 1);
  col_ = std::clamp(col_, 0, cols_ - 1);
}

void Screen::scroll_up(int n) {
  // No row survives; reporting a clear keeps on_scroll's n below the row count. A one-row screen
  // comes here at every new line.
  if (n >= rows_) {
    std::fill(cells_.begin(), cells_.end(), Cell{});
    if (listener_) listener_->on_clear();
    return;
  }
  const size_t shift = static_cast<size_t>(n) * static_cast<size_t>(cols_);
  std::move(cells_.begin() + static_cast<std::ptrdiff_t>(shift), cells_.end(), cells_.begin());
  std::fill(cells_.end() - static_cast<std::ptrdiff_t>(shift), cells_.end(), Cell{});
  if (listener_) listener_->on_scroll(n);
}

void Screen::new_line() {
  col_ = 0;
  if (++row_ >= rows_) {
    scroll_up(row_ - rows_ + 1);
    row_ = rows_ - 1;
  }
}

void Screen::write(std::string_view bytes) {
  for (char c : bytes) {
    clamp_cursor();
    switch (static_cast<unsigned char>(c)) {
      case 7:
        if (listener_) listener_->on_bell();
        break;
      case 8:
        if (col_ > 0) {
          --col_;
        } else if (row_ > 0) {
          --row_;
          col_ = cols_ - 1;
        } else {
          break;
        }
        cells_[index(row_, col_)] = Cell{};
        break;
      case 10:
        new_line();
        break;
      case 13:
        col_ = 0;
        break;
      default:
        cells_[index(row_, col_)] = Cell{c, kColorStandard};
        if (++col_ >= cols_) new_line();
        break;
    }
  }
}

void Screen::clear() {
  std::fill(cells_.begin(), cells_.end(), Cell{});
  if (listener_) listener_->on_clear();
}

void Screen::set_pos(int row, int col) {
  row_ = row;
  col_ = col;
}

std::string Screen::row_text(int row) const {
  std::string out;
  out.reserve(static_cast<size_t>(cols_));
  for (int c = 0; c < cols_; ++c) out.push_back(cells_[index(row, c)].ch);
  return out;
}

}  // namespace zb
