// UTF-16 text read as UTF-8, and the signs of a UTF-16 text.
//
// Some Windows editors save text as UTF-16 with a byte-order mark: FF FE
// (little-endian) or FE FF (big-endian) as its first two bytes.  The
// command line's readers convert such a file to UTF-8 as they read it, the
// mark dropped; the dialogue run reads bytes as they are.  A text without
// a mark whose bytes are NUL in every other position is most likely UTF-16
// as well: likely_utf16 tells which order, for a warning.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zb {

enum class TextEncoding { Bytes, Utf16Le, Utf16Be };

// The order that a byte-order mark at the start of head names; Bytes when
// head starts with none (or holds fewer than two bytes).
TextEncoding utf16_mark(std::string_view head);
// Without a mark: the order whose high bytes (the second of each pair for
// little-endian, the first for big-endian) are NUL in at least nine pairs
// out of ten while the other bytes are not, in a head of at least 8 pairs;
// Bytes otherwise.
TextEncoding likely_utf16(std::string_view head);
// "UTF-16LE", "UTF-16BE" or "bytes".
const char* encoding_name(TextEncoding e);

// Turns a stream of UTF-16 code units into UTF-8 piece by piece: a byte or
// a high surrogate left over at the end of one piece waits for the next.
// An unpaired surrogate becomes U+FFFD, and so does what waits at finish().
class Utf16Decoder {
 public:
  explicit Utf16Decoder(TextEncoding order) : big_(order == TextEncoding::Utf16Be) {}
  void feed(std::string_view bytes, std::string& out);
  void finish(std::string& out);

 private:
  bool big_;
  int odd_ = -1;        // a first byte waiting for its pair, or -1
  uint32_t high_ = 0;   // a high surrogate waiting for its low one, or 0
};

}  // namespace zb
