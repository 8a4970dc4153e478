// The keyboard's two pieces below the console: the key buffer and the
// decoder of the bytes a real terminal sends.
//
// KeyRing is a ring of 50 slots of which 49 can hold waiting keys; a key
// pushed while 49 wait is lost.  Keys come out in the order pushed.
//
// KeyDecoder turns terminal bytes into key codes: CR and LF are Enter (13),
// DEL and BS are Backspace (8), ESC c / ESC C is Alt+C (302), ESC [ D and
// ESC O D are Left (19), ESC [ C and ESC O C are Right (4), other escape
// sequences and Alt combinations get codes of 1000 and above (no meaning
// in the system), and a lone ESC is Escape (27) once the caller has waited
// in vain for a following byte.  A terminal that sends UTF-8 sends one
// character as several bytes: in UTF-8 mode a whole character is one key,
// its code the character's own when below 256 (the byte the screen shows
// as that character) and kKeyWide otherwise; a byte that starts no valid
// character stays a key of its own.  Every other byte is its own code.
#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace zb {

class KeyRing {
 public:
  static constexpr int kSlots = 50;

  bool empty() const { return head_ == tail_; }
  int size() const { return (tail_ - head_ + kSlots) % kSlots; }
  // False (and the key lost) when 49 keys wait.
  bool push(int key);
  // The oldest key; the ring must not be empty.
  int pop();
  void clear() { head_ = tail_ = 0; }

 private:
  int slots_[kSlots] = {};
  int head_ = 0;
  int tail_ = 0;
};

// Codes given to keys the system has no use for.
enum : int {
  kKeyAltBase = 1000,    // ESC followed by byte b: 1000 + b
  kKeyEscSeqBase = 2000, // ESC [ ... f or ESC O f: 2000 + f
  kKeyUnknown = 2999,    // an escape sequence cut short
  kKeyWide = 3000,       // a character beyond the 256 the system knows
};

class KeyDecoder {
 public:
  explicit KeyDecoder(bool utf8 = false) : utf8_(utf8) {}

  void feed(const char* bytes, size_t n);
  // The next key from the bytes fed so far; nothing when there are none
  // or they end inside an escape sequence.  With `timed_out` the caller
  // has waited for more in vain: an unfinished sequence is taken as it
  // stands (a lone ESC is Escape).
  std::optional<int> next(bool timed_out);
  bool has_bytes() const { return pos_ < buf_.size(); }

 private:
  std::optional<int> escape(bool timed_out);
  std::optional<int> utf8_char(bool timed_out);
  int take(size_t n, int key);
  // An unfinished sequence of n bytes: the key once the wait has timed
  // out, else nothing yet.
  std::optional<int> unfinished(bool timed_out, size_t n, int key);

  bool utf8_;
  std::string buf_;
  size_t pos_ = 0;
};

}  // namespace zb
