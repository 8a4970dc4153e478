// Fuzz target: the two gzip decoders (ISA-L's and zlib's, where the build
// has both) on the same bytes.  The first byte picks the pieces the bytes
// are given in and the room given for the output; the rest is the gzip
// file.  What one decoder reads whole, the other must read whole, to the
// same text; neither may step past the buffers it is given.  A build with
// one decoder runs it alone, for the sanitizers.
#include <algorithm>
#include <memory>
#include <string>

#include "app/inputs/decompress.h"
#include "fuzz_support.h"

using zbfuzz::show;

namespace {

struct Outcome {
  bool whole = false;
  std::string text;
  std::string error;
};

Outcome decode(zb::Decoder& d, std::string_view z, size_t in, size_t out) {
  Outcome o;
  std::string room(out, '\0');
  size_t pos = 0;
  for (size_t steps = 0;; ++steps) {
    const bool drained = pos == z.size();
    if (drained && d.at_stream_end()) break;
    size_t used = 0, made = 0;
    if (!d.step(z.data() + pos, std::min(in, z.size() - pos), room.data(), out, &used, &made)) {
      o.error = d.error();
      return o;
    }
    if (used > std::min(in, z.size() - pos) || made > out) zbfuzz::fail("step overran its buffers");
    pos += used;
    o.text.append(room.data(), made);
    if (drained && made == 0) break;
    if (used == 0 && made == 0) {
      o.error = "no progress";
      return o;
    }
  }
  o.whole = d.at_stream_end();
  if (!o.whole) o.error = "cut";
  return o;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  zbfuzz::Input input(data, size);
  const uint8_t pick = input.byte();
  const size_t in = pick & 0x0F ? (pick & 0x0F) : size;
  const size_t out = (pick >> 4) ? size_t{1} << (pick >> 4) : 1 << 16;
  const std::string_view z = input.rest();
  Outcome got[2];
  int decoders = 0;
  for (zb::GzipLibrary lib : {zb::GzipLibrary::Isal, zb::GzipLibrary::Zlib}) {
    std::unique_ptr<zb::Decoder> d = zb::make_gzip_decoder(lib);
    if (d) got[decoders++] = decode(*d, z, in, out);
  }
  if (decoders < 2) return 0;
  const Outcome& a = got[0];
  const Outcome& b = got[1];
  if (a.whole != b.whole)
    zbfuzz::fail("one decoder reads the file whole, the other does not",
                 show(z) + "\nISA-L: " + (a.whole ? "whole" : a.error) +
                     "\nzlib: " + (b.whole ? "whole" : b.error));
  if (a.whole && a.text != b.text) zbfuzz::fail("the decoders give different texts", show(z));
  return 0;
}
