// The hash of a key that is given in pieces (a group and a word, the
// words of an n-gram and the blanks between them): the same for the same
// bytes however they are cut, so the pieces can be read where they lie
// and the key need not be put together first.  A KeyHash copied after
// some pieces carries on from them: a group's head is hashed once for all
// the words under it.  The high half and the low half of hash() are both
// well mixed (the parts take one, a table's slots the other).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace zb {

class KeyHash {
 public:
  void add(std::string_view piece);
  uint64_t hash() const;

 private:
  static uint64_t load(const char* p, size_t n);  // n < 8 bytes, little-endian
  void mix(uint64_t block) {
    h_ = (h_ ^ block) * 0xff51afd7ed558ccdull;
    h_ ^= h_ >> 32;
  }
  uint64_t h_ = 0x9E3779B97F4A7C15ull;
  uint64_t tail_ = 0;  // the bytes past the last whole block
  size_t size_ = 0;    // of all pieces
};

inline uint64_t KeyHash::load(const char* p, size_t n) {
  auto u = [p](size_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])); };
  if (n >= 4) {
    uint32_t lo, hi;
    std::memcpy(&lo, p, 4);
    std::memcpy(&hi, p + n - 4, 4);
    return lo | (static_cast<uint64_t>(hi) << (8 * (n - 4)));
  }
  if (n == 0) return 0;
  return u(0) | (u(n / 2) << (8 * (n / 2))) | (u(n - 1) << (8 * (n - 1)));
}

inline void KeyHash::add(std::string_view piece) {
  const char* p = piece.data();
  size_t n = piece.size();
  const size_t fill = size_ & 7;
  size_ += n;
  if (fill != 0) {
    const size_t take = n < 8 - fill ? n : 8 - fill;
    tail_ |= load(p, take) << (8 * fill);
    if (fill + take < 8) return;
    mix(tail_);
    tail_ = 0;
    p += take;
    n -= take;
  }
  for (; n >= 8; p += 8, n -= 8) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    mix(v);
  }
  tail_ = load(p, n);
}

inline uint64_t KeyHash::hash() const {
  uint64_t x = (h_ ^ tail_) * 0xc4ceb9fe1a85ec53ull ^ size_;
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdull;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ull;
  x ^= x >> 33;
  return x;
}

}  // namespace zb
