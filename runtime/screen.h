// The screen model: a grid of rows x columns of cells (a byte and a colour)
// with a cursor, written like a teletype.
//
// write() applies bytes one at a time: bell (7) is reported and writes
// nothing; backspace (8) moves left and blanks the cell it lands on (at
// column 0 it goes to the last column of the row above and blanks that,
// so a line typed across the edge can be erased; nothing at 0,0); LF (10) goes to column 0 of the next row; CR (13) to
// column 0 of the same row (so CR LF is one new line); any other byte is
// stored at the cursor, which moves right and, past the last column, on
// to column 0 of the next row.  Below the last row the grid scrolls up and
// the cursor stands at column 0 of the last row.  A cursor left beyond the
// grid (by set_pos) is first brought back to the last row or column.
//
// A ScreenListener hears the bell, every scroll and every clear as they
// happen, so a terminal can mirror them in the order they occurred.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zb {

enum : uint8_t {
  kColorStandard = 0,  // white on black
  kColorEnhanced = 1,  // black on white
};

struct Cell {
  char ch = ' ';
  uint8_t color = kColorStandard;
  bool operator==(const Cell&) const = default;
};

class ScreenListener {
 public:
  virtual ~ScreenListener() = default;
  virtual void on_bell() {}
  virtual void on_clear() {}
  // The grid moved up by n rows (n < rows).
  virtual void on_scroll(int /*n*/) {}
};

class Screen {
 public:
  Screen(int rows, int cols);

  int rows() const { return rows_; }
  int cols() const { return cols_; }
  int row() const { return row_; }
  int col() const { return col_; }

  void set_listener(ScreenListener* l) { listener_ = l; }

  void write(std::string_view bytes);
  // Blanks every cell in the standard colour; the cursor stays.
  void clear();
  // Any position is accepted; writing brings it back into the grid.
  void set_pos(int row, int col);

  const Cell& at(int row, int col) const { return cells_[index(row, col)]; }
  void put(int row, int col, Cell c) { cells_[index(row, col)] = c; }
  // The characters of one row (all columns, blanks included).
  std::string row_text(int row) const;

 private:
  size_t index(int row, int col) const {
    return static_cast<size_t>(row) * static_cast<size_t>(cols_) + static_cast<size_t>(col);
  }
  void clamp_cursor();
  void new_line();
  void scroll_up(int n);

  int rows_;
  int cols_;
  int row_ = 0;
  int col_ = 0;
  std::vector<Cell> cells_;
  ScreenListener* listener_ = nullptr;
};

}  // namespace zb
