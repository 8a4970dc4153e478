// The devices behind the console: where keys come from and where the
// screen is shown.
//
// A KeyEvent is what one read of the keyboard gives: a key with its code,
// or one of the events that are no key (nothing waiting, a wait cut short
// by a signal, the end of the keyboard input).
//
// A KeyInput delivers keys one at a time.  wait_key() blocks until a key
// arrives, a signal interrupts the wait (Interrupted: the console then
// looks at its break flag) or the keyboard input has ended (EndOfInput,
// and from then on every time).  poll_key() never blocks: it returns a key
// already sent, or None.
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

struct KeyEvent {
  enum class Kind { Key, None, Interrupted, EndOfInput };

  Kind kind = Kind::None;
  int code = 0;  // the key's code (a KeyCode, a byte, ...) when kind is Key

  static constexpr KeyEvent key(int key_code) { return {Kind::Key, key_code}; }
  static constexpr KeyEvent none() { return {Kind::None, 0}; }
  static constexpr KeyEvent interrupted() { return {Kind::Interrupted, 0}; }
  static constexpr KeyEvent end_of_input() { return {Kind::EndOfInput, 0}; }
  bool is_key() const { return kind == Kind::Key; }
  bool operator==(const KeyEvent&) const = default;
};

class KeyInput {
 public:
  virtual ~KeyInput() = default;
  virtual KeyEvent wait_key() = 0;
  virtual KeyEvent poll_key() = 0;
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
