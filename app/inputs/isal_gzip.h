// The gzip decoder on ISA-L's inflate, for builds that have it.
//
// It reads what the zlib decoder reads (decompress.h gives both the same
// contract): gzip members one after the other, each header checked (its
// method, its reserved flags, its own CRC when it has one) and each member's
// CRC-32 and length checked against its trailer; a member ends exactly at
// its trailer, so the bytes after it are the next member's or an error.
// ISA-L decodes the same deflate streams two to three times faster.  The
// library's header stays in isal_gzip.cpp.
#pragma once

#include <memory>

#include "app/inputs/decompress.h"

namespace zb {

// A gzip decoder on ISA-L, or null when this build has no ISA-L.
std::unique_ptr<Decoder> make_isal_gzip_decoder();

}  // namespace zb
