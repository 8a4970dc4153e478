// An in-memory terminal for tests: keys are scripted, the screen is the
// console's own model (console_screen()), and the output remembers the
// text as written and the bells.
//
// MemoryKeys hands out its scripted keys in order, to waits and polls
// alike; once they are used up the keyboard input has ended.  A plain
// MemoryOutput behaves like the output of a console without a terminal
// (dialogues print lines instead of drawing).
#pragma once

#include <deque>
#include <string>
#include <string_view>

#include "runtime/terminal_device.h"

namespace zb {

class MemoryKeys : public KeyInput {
 public:
  void press(int key) { keys_.push_back(key); }
  // Every byte a key of its own code.
  void type(std::string_view text);
  size_t pending() const { return keys_.size(); }

  KeyEvent wait_key() override;
  KeyEvent poll_key() override;

 private:
  std::deque<int> keys_;
};

class MemoryOutput : public ScreenOutput {
 public:
  explicit MemoryOutput(bool plain = false) : plain_(plain) {}

  void on_text(std::string_view bytes) override { text.append(bytes); }
  void on_bell() override { ++bells; }
  void show(const Screen&) override { ++shows; }
  bool plain() const override { return plain_; }
  void write_plain(std::string_view t) override { plain_text.append(t); }

  std::string text;        // everything written through the console
  std::string plain_text;  // what dialogues printed as lines
  int bells = 0;
  int shows = 0;

 private:
  bool plain_;
};

struct MemoryConsole {
  MemoryKeys* keys;
  MemoryOutput* out;
};

// Opens the console over a fresh in-memory terminal of the given size.
MemoryConsole open_memory_console(int rows = 25, int cols = 80, bool plain = false);

}  // namespace zb
