/*
 * Queues waiting keys in a fixed ring and cuts a terminal's byte stream into key codes. Bytes go
 * in through feed(), and next() picks a path by the byte at pos_. Each path ends either in take(),
 * which moves pos_ past the key, or in no key with pos_ unmoved, so the same bytes are decoded
 * again once more have arrived.
 */
#include "runtime/keyboard.h"

#include <cstdint>

#include "runtime/console.h"

namespace zb {

bool KeyRing::push(int key) {
  const int next = (tail_ + 1) % kSlots;
  // One slot stays free because head_ == tail_ already means empty: with head_ 0 and tail_ 49,
  // next is 0 and the key is refused.
  if (next == head_) return false;
  slots_[tail_] = key;
  tail_ = next;
  return true;
}

int KeyRing::pop() {
  const int key = slots_[head_];
  head_ = (head_ + 1) % kSlots;
  return key;
}

void KeyDecoder::feed(const char* bytes, size_t n) {
  // Drop what has been consumed before the buffer grows.
  if (pos_ > 0 && pos_ == buf_.size()) {
    buf_.clear();
    pos_ = 0;
  } else if (pos_ > 4096) {
    // Waiting for more than 4096 consumed bytes keeps the move of the unread rest rare.
    buf_.erase(0, pos_);
    pos_ = 0;
  }
  buf_.append(bytes, n);
}

int KeyDecoder::take(size_t n, int key) {
  pos_ += n;
  return key;
}

std::optional<int> KeyDecoder::unfinished(bool timed_out, size_t n, int key) {
  if (!timed_out) return std::nullopt;
  return take(n, key);
}

std::optional<int> KeyDecoder::next(bool timed_out) {
  if (pos_ >= buf_.size()) return std::nullopt;
  const unsigned char b = static_cast<unsigned char>(buf_[pos_]);
  switch (b) {
    case 0x1B:
      return escape(timed_out);
    case 0x7F:
    case 0x08:
      return take(1, K_BS);
    case 0x0D:
    case 0x0A:
      return take(1, K_ENTER);
    default:
      if (utf8_ && b >= 0xC2 && b <= 0xF4) return utf8_char(timed_out);
      return take(1, b);
  }
}

// buf_[pos_] is a byte that starts a character of two to four bytes.
std::optional<int> KeyDecoder::utf8_char(bool timed_out) {
  const unsigned char b = static_cast<unsigned char>(buf_[pos_]);
  const size_t len = b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
  // E2 82 AC gives 2, then 0x82, then 0x20AC, which is kKeyWide; C3 A9 gives 0xE9, key 233.
  uint32_t cp = b & (len == 2 ? 0x1Fu : len == 3 ? 0x0Fu : 0x07u);
  for (size_t i = 1; i < len; ++i) {
    if (pos_ + i >= buf_.size()) return unfinished(timed_out, 1, b);
    const unsigned char c = static_cast<unsigned char>(buf_[pos_ + i]);
    // Only the lead byte is taken, so the byte that broke the character, perhaps an ESC, is
    // decoded afresh.
    if ((c & 0xC0) != 0x80) return take(1, b);
    cp = cp << 6 | (c & 0x3Fu);
  }
  return take(len, cp < 256 ? static_cast<int>(cp) : kKeyWide);
}

// buf_[pos_] is ESC.
std::optional<int> KeyDecoder::escape(bool timed_out) {
  const size_t avail = buf_.size() - pos_;
  if (avail < 2) return unfinished(timed_out, 1, K_ESC);
  const unsigned char b = static_cast<unsigned char>(buf_[pos_ + 1]);
  if (b == 'c' || b == 'C') return take(2, K_ALT_C);
  if (b == 0x1B) return take(1, K_ESC);  // ESC ESC: the first is Escape
  if (b == 'O') {
    if (avail < 3) return unfinished(timed_out, avail, kKeyUnknown);
    const unsigned char f = static_cast<unsigned char>(buf_[pos_ + 2]);
    if (f == 'D') return take(3, K_LEFT);
    if (f == 'C') return take(3, K_RIGHT);
    return take(3, kKeyEscSeqBase + f);
  }
  if (b != '[') return take(2, kKeyAltBase + b);

  // CSI: parameter bytes, intermediate bytes, one final byte.
  size_t i = pos_ + 2;
  const size_t params = i;
  while (i < buf_.size() && buf_[i] >= 0x30 && buf_[i] <= 0x3F) ++i;
  const size_t params_end = i;
  while (i < buf_.size() && buf_[i] >= 0x20 && buf_[i] <= 0x2F) ++i;
  if (i >= buf_.size()) return unfinished(timed_out, i - pos_, kKeyUnknown);
  const unsigned char f = static_cast<unsigned char>(buf_[i]);
  // The offending byte stays unread: after ESC [ 1, a CR still comes out as Enter.
  if (f < 0x40 || f > 0x7E) return take(i - pos_, kKeyUnknown);  // malformed
  const std::string_view p(buf_.data() + params, params_end - params);
  // ESC [ 1 D is still Left, but ESC [ 1 ; 5 D is not plain and gives 2000 + 68 = 2068.
  const bool plain = (p.empty() || p == "1") && params_end == i;
  const size_t len = i + 1 - pos_;
  if (plain && f == 'D') return take(len, K_LEFT);
  if (plain && f == 'C') return take(len, K_RIGHT);
  return take(len, kKeyEscSeqBase + f);
}

}  // namespace zb
