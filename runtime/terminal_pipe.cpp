/*
 * Turns a byte stream into keys, and console text into a byte stream. Keys come out of a buffer
 * that is refilled by one read once it is used up. Text gathers in a string until show(),
 * write_plain() or restore() sends it, so the order of the output is the order of the calls.
 */
#include "runtime/terminal_pipe.h"

#include <string>

#include "runtime/console.h"
#include "runtime/console_internal.h"
#include "runtime/terminal_io.h"

namespace zb {
namespace {

class StreamKeys : public KeyInput {
 public:
  explicit StreamKeys(int fd) : fd_(fd) {}

  KeyEvent wait_key() override {
    for (;;) {
      // Bytes already read are used up before any wait, so keys that came ahead of the end of the
      // input are still delivered.
      if (const KeyEvent k = next(); k.is_key()) return k;
      if (const auto stop = wait_for_input(fd_, &ended_)) return *stop;
      fill();
    }
  }

  KeyEvent poll_key() override {
    const KeyEvent k = next();
    if (k.is_key() || ended_) return k;
    if (wait_readable(fd_, -1, 0) != Ready::Input) return KeyEvent::none();
    fill();
    return next();
  }

 private:
  // The next key from the bytes read so far, or None.
  KeyEvent next() {
    while (pos_ < len_) {
      const unsigned char b = static_cast<unsigned char>(buf_[pos_++]);
      // The flag is a field because a CR LF may be split over two reads. CR LF LF gives two
      // Enters: the first LF is skipped and clears the flag, the second counts.
      const bool after_cr = after_cr_;
      after_cr_ = b == '\r';
      if (b == '\n' && after_cr) continue;  // the LF of a CR LF
      if (b == '\r' || b == '\n') return KeyEvent::key(K_ENTER);
      return KeyEvent::key(b);
    }
    return KeyEvent::none();
  }

  void fill() {
    const InputRead r = read_some(fd_, buf_, sizeof buf_);
    if (r.kind == InputRead::Kind::Bytes) {
      // Overwriting the buffer loses nothing, since both callers have just had None from next().
      pos_ = 0;
      len_ = r.count;
    } else if (r.kind == InputRead::Kind::Ended) {
      ended_ = true;
    }
  }

  int fd_;
  char buf_[4096];
  size_t pos_ = 0;
  size_t len_ = 0;
  bool after_cr_ = false;
  bool ended_ = false;
};

class PlainOutput : public ScreenOutput {
 public:
  explicit PlainOutput(int fd) : fd_(fd) { out_.reserve(1024); }
  ~PlainOutput() override { restore(); }

  void on_text(std::string_view bytes) override {
    for (char c : bytes) {
      if (c == '\r' || c == '\a') continue;
      out_ += c;
    }
  }
  void show(const Screen&) override { flush(); }
  bool plain() const override { return true; }
  void write_plain(std::string_view text) override {
    out_ += text;
    flush();
  }
  void restore() override { flush(); }

 private:
  void flush() {
    if (out_.empty()) return;
    write_all(fd_, out_);
    out_.clear();
  }

  int fd_;
  std::string out_;
};

}  // namespace

std::unique_ptr<KeyInput> make_stream_keys(int fd) { return std::make_unique<StreamKeys>(fd); }
std::unique_ptr<ScreenOutput> make_plain_output(int fd) { return std::make_unique<PlainOutput>(fd); }

}  // namespace zb
