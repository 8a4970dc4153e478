// The stream decoders behind the compressed inputs.
//
// A Decoder takes compressed bytes in pieces and gives decompressed bytes
// in pieces.  step() moves as much as it can from in to out and tells how
// far it got; a stream that ends is followed by another when more input
// comes (files made by concatenation, or by parallel compressors, hold
// several).  finish() tells whether the input ended where a stream ends:
// false for a cut archive.  Errors name the damage in the library's words.
// gzip has two decoders, one on ISA-L (isal_gzip.h), which is faster and
// taken where the build has it, and one on zlib; both read the same files
// and refuse the same damage.  The libraries' headers stay in the .cpp
// files that use them.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

#include "app/inputs/format_detect.h"

namespace zb {

class Decoder {
 public:
  virtual ~Decoder() = default;
  // Decodes from in (in_len bytes) into out (out_cap bytes); *used and
  // *made tell how many were consumed and produced.  False on damaged
  // data (error() says what).
  virtual bool step(const char* in, size_t in_len, char* out, size_t out_cap, size_t* used,
                    size_t* made) = 0;
  // True when the bytes consumed so far end exactly where a stream ends.
  virtual bool at_stream_end() const = 0;
  const std::string& error() const { return error_; }

 protected:
  std::string error_;
};

// A decoder for c, or null when this build has no library for it.
std::unique_ptr<Decoder> make_decoder(Compression c);

enum class GzipLibrary { Isal, Zlib };
// A gzip decoder on lib, or null when this build has no such library.
std::unique_ptr<Decoder> make_gzip_decoder(GzipLibrary lib);

}  // namespace zb
