// The devices behind the console: where keys come from and where the
// screen is shown.
//
// A KeyInput delivers key codes one at a time.  wait_key() blocks until a
// key arrives, a signal interrupts the wait (kInterrupted: the console then
// looks at its break flag) or the keyboard input has ended (kEndOfInput,
// and from then on every time).  poll_key() never blocks: it returns a key
// already sent, or kNoKey.
//
// A ScreenOutput shows the console's screen model.  It hears every text as
// the console writes it (on_text, before the model applies it), every
// clear, scroll and bell (as the model's listener), and show() after every
// console operation, when the device must display the model as it stands.
// A plain output prints text for a log and has no screen: dialogues such as
// the error box then print lines through write_plain() instead of drawing.
#pragma once

#include <memory>
#include <string_view>

#include "runtime/screen.h"

namespace zb {

class KeyInput {
 public:
  static constexpr int kNoKey = -1;
  static constexpr int kInterrupted = -2;
  static constexpr int kEndOfInput = -3;

  virtual ~KeyInput() = default;
  virtual int wait_key() = 0;
  virtual int poll_key() = 0;
  // Gives the device back as it was found; safe to call more than once.
  virtual void restore() {}
};

class ScreenOutput : public ScreenListener {
 public:
  virtual void on_text(std::string_view /*bytes*/) {}
  virtual void show(const Screen& /*screen*/) {}
  virtual bool plain() const { return false; }
  virtual void write_plain(std::string_view /*text*/) {}
  virtual void restore() {}
};

struct Terminal {
  std::unique_ptr<KeyInput> in;
  std::unique_ptr<ScreenOutput> out;
  int rows = 25;
  int cols = 80;
};

}  // namespace zb
