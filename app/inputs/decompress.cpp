// The decoders: zlib (gzip), libbz2, liblzma (xz), libzstd, each where the
// build found it (ZB_HAVE_ZLIB, ZB_HAVE_BZIP2, ZB_HAVE_LZMA, ZB_HAVE_ZSTD);
// gzip on ISA-L instead where the build has that (isal_gzip.cpp).
//
// The formats, as the libraries read them: gzip is RFC 1952 (one or more
// members, each a deflate stream with its header and CRC trailer); bzip2
// streams start "BZh" and a block-size digit; xz streams (the .xz
// container of LZMA2 data, each with its own index and footer); zstd
// frames (RFC 8878, skippable frames allowed).  Several streams or frames
// one after the other decode as one text.
#include "app/inputs/decompress.h"

#include <climits>

#include "app/inputs/isal_gzip.h"

#ifdef ZB_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef ZB_HAVE_BZIP2
#include <bzlib.h>
#endif
#ifdef ZB_HAVE_LZMA
#include <lzma.h>
#endif
#ifdef ZB_HAVE_ZSTD
#include <zstd.h>
#endif

namespace zb {

namespace {

// The libraries count in unsigned int: pieces larger than that go in turns.
constexpr size_t kMaxStep = UINT_MAX / 2;
// Step size for zlib and libbz2, whose avail_in and avail_out are unsigned int. With a 32-bit
// unsigned, a piece of 5 GiB is offered as 2147483647 bytes, and *used tells the caller where to
// go on.
size_t capped(size_t n) { return n < kMaxStep ? n : kMaxStep; }

#ifdef ZB_HAVE_ZLIB
class GzipDecoder : public Decoder {
 public:
  // 15 is the largest window (32 KiB), and adding 16 makes zlib accept the gzip wrapper only, so
  // inflate() checks the header and the CRC trailer itself.
  GzipDecoder() { ok_ = inflateInit2(&z_, 15 + 16) == Z_OK; }
  ~GzipDecoder() override { inflateEnd(&z_); }
  bool step(const char* in, size_t in_len, char* out, size_t out_cap, size_t* used,
            size_t* made) override {
    *used = *made = 0;
    if (!ok_) return fail("zlib cannot start");
    // Without input nothing is restarted, so an empty call made after the last member leaves
    // ended_ set and at_stream_end() true.
    if (ended_ && in_len > 0) {
      // Another member follows, or bytes that are none.
      if (static_cast<unsigned char>(in[0]) != 0x1F)
        return fail("bytes after the end of the gzip data");
      // The reset keeps the window bits and the memory from inflateInit2().
      inflateReset(&z_);
      ended_ = false;
    }
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
    z_.avail_in = static_cast<uInt>(capped(in_len));
    z_.next_out = reinterpret_cast<Bytef*>(out);
    z_.avail_out = static_cast<uInt>(capped(out_cap));
    // inflate() stops at the trailer of a member, so *used can be less than what was given; the
    // bytes left over have to be given again in the next call.
    const int r = inflate(&z_, Z_NO_FLUSH);
    *used = capped(in_len) - z_.avail_in;
    *made = capped(out_cap) - z_.avail_out;
    if (r == Z_STREAM_END) {
      ended_ = true;
      return true;
    }
    // Z_BUF_ERROR only says that no progress was possible with this input and room; it is not
    // damage, and a later call may go on.
    if (r == Z_OK || r == Z_BUF_ERROR) return true;
    return fail(z_.msg ? z_.msg : "damaged data");
  }
  bool at_stream_end() const override { return ended_; }

 private:
  bool fail(const char* why) {
    error_ = std::string("damaged gzip data (") + why + ")";
    return false;
  }
  z_stream z_{};
  bool ok_ = false;
  bool ended_ = false;
};
#endif

#ifdef ZB_HAVE_BZIP2
class Bzip2Decoder : public Decoder {
 public:
  Bzip2Decoder() { ok_ = BZ2_bzDecompressInit(&b_, 0, 0) == BZ_OK; }
  ~Bzip2Decoder() override { BZ2_bzDecompressEnd(&b_); }
  bool step(const char* in, size_t in_len, char* out, size_t out_cap, size_t* used,
            size_t* made) override {
    *used = *made = 0;
    if (!ok_) return fail("libbz2 cannot start");
    if (ended_ && in_len > 0) {
      // libbz2 has no reset call, so a further stream needs a new state. Ending the old one first
      // frees its memory, which zeroing b_ alone would leak.
      BZ2_bzDecompressEnd(&b_);
      b_ = bz_stream{};
      if (BZ2_bzDecompressInit(&b_, 0, 0) != BZ_OK) return fail("libbz2 cannot start");
      ended_ = false;
    }
    b_.next_in = const_cast<char*>(in);
    b_.avail_in = static_cast<unsigned>(capped(in_len));
    b_.next_out = out;
    b_.avail_out = static_cast<unsigned>(capped(out_cap));
    const int r = BZ2_bzDecompress(&b_);
    *used = capped(in_len) - b_.avail_in;
    *made = capped(out_cap) - b_.avail_out;
    if (r == BZ_STREAM_END) {
      ended_ = true;
      return true;
    }
    if (r == BZ_OK) return true;
    // Bytes after a stream that start no new one also end up here as "not bzip2 data", since
    // step() restarts without looking at them.
    return fail(r == BZ_DATA_ERROR_MAGIC ? "not bzip2 data" : "damaged data");
  }
  bool at_stream_end() const override { return ended_; }

 private:
  bool fail(const char* why) {
    error_ = std::string("damaged bzip2 data (") + why + ")";
    return false;
  }
  bz_stream b_{};
  bool ok_ = false;
  bool ended_ = false;
};
#endif

#ifdef ZB_HAVE_LZMA
class XzDecoder : public Decoder {
 public:
  XzDecoder() { ok_ = start(); }
  ~XzDecoder() override { lzma_end(&s_); }
  bool step(const char* in, size_t in_len, char* out, size_t out_cap, size_t* used,
            size_t* made) override {
    *used = *made = 0;
    if (!ok_) return fail("liblzma cannot start");
    // start() does not ask for LZMA_CONCATENATED, so liblzma stops at the end of each stream and
    // the restart is made here.
    if (ended_ && in_len > 0) {
      lzma_end(&s_);
      s_ = LZMA_STREAM_INIT;
      if (!start()) return fail("liblzma cannot start");
      ended_ = false;
    }
    s_.next_in = reinterpret_cast<const uint8_t*>(in);
    s_.avail_in = in_len;
    s_.next_out = reinterpret_cast<uint8_t*>(out);
    s_.avail_out = out_cap;
    const lzma_ret r = lzma_code(&s_, LZMA_RUN);
    *used = in_len - s_.avail_in;
    *made = out_cap - s_.avail_out;
    if (r == LZMA_STREAM_END) {
      ended_ = true;
      return true;
    }
    if (r == LZMA_OK || r == LZMA_BUF_ERROR) return true;
    return fail(r == LZMA_MEM_ERROR      ? "out of memory"
                : r == LZMA_FORMAT_ERROR ? "not xz data"
                                         : "damaged data");
  }
  bool at_stream_end() const override { return ended_; }

 private:
  // UINT64_MAX sets no memory limit: files packed with a large dictionary are not refused for it.
  bool start() { return lzma_stream_decoder(&s_, UINT64_MAX, 0) == LZMA_OK; }
  bool fail(const char* why) {
    error_ = std::string("damaged xz data (") + why + ")";
    return false;
  }
  lzma_stream s_ = LZMA_STREAM_INIT;
  bool ok_ = false;
  bool ended_ = false;
};
#endif

#ifdef ZB_HAVE_ZSTD
// No restart branch is needed: after a finished frame ZSTD_decompressStream() starts on the next
// one by itself, with the same context.
class ZstdDecoder : public Decoder {
 public:
  ZstdDecoder() : d_(ZSTD_createDCtx()) {}
  ~ZstdDecoder() override { ZSTD_freeDCtx(d_); }
  bool step(const char* in, size_t in_len, char* out, size_t out_cap, size_t* used,
            size_t* made) override {
    *used = *made = 0;
    if (d_ == nullptr) return fail("libzstd cannot start");
    ZSTD_inBuffer ib{in, in_len, 0};
    ZSTD_outBuffer ob{out, out_cap, 0};
    const size_t r = ZSTD_decompressStream(d_, &ob, &ib);
    *used = ib.pos;
    *made = ob.pos;
    // libzstd returns its errors inside the size_t, so this test has to come before r is read as a
    // number.
    if (ZSTD_isError(r)) return fail(ZSTD_getErrorName(r));
    // 0: a frame is done and flushed; a new one may follow.
    if (ib.pos > 0 || ob.pos > 0) ended_ = r == 0;
    return true;
  }
  bool at_stream_end() const override { return ended_; }

 private:
  bool fail(const char* why) {
    error_ = std::string("damaged zstd data (") + why + ")";
    return false;
  }
  ZSTD_DCtx* d_;
  // Changed only by a step that moved bytes. An empty call after a complete frame returns a size
  // hint above 0, which would otherwise make a whole input look cut.
  bool ended_ = false;
};
#endif

}  // namespace

std::unique_ptr<Decoder> make_gzip_decoder(GzipLibrary lib) {
  if (lib == GzipLibrary::Isal) return make_isal_gzip_decoder();
#ifdef ZB_HAVE_ZLIB
  return std::make_unique<GzipDecoder>();
#else
  return nullptr;
#endif
}

std::unique_ptr<Decoder> make_decoder(Compression c) {
  switch (c) {
    case Compression::Gzip:
      // Null when the build has no ISA-L; zlib is then tried, and may give null as well.
      if (auto d = make_gzip_decoder(GzipLibrary::Isal)) return d;
      return make_gzip_decoder(GzipLibrary::Zlib);
#ifdef ZB_HAVE_BZIP2
    case Compression::Bzip2: return std::make_unique<Bzip2Decoder>();
#endif
#ifdef ZB_HAVE_LZMA
    case Compression::Xz: return std::make_unique<XzDecoder>();
#endif
#ifdef ZB_HAVE_ZSTD
    case Compression::Zstd: return std::make_unique<ZstdDecoder>();
#endif
    default: break;
  }
  return nullptr;
}

// Has to offer the same formats as make_decoder(): a new library needs its case in both. None
// differs: it is true here, while make_decoder() returns null for it.
bool compression_available(Compression c) {
  switch (c) {
    case Compression::None: return true;
#if defined(ZB_HAVE_ZLIB) || defined(ZB_HAVE_ISAL)
    case Compression::Gzip: return true;
#endif
#ifdef ZB_HAVE_BZIP2
    case Compression::Bzip2: return true;
#endif
#ifdef ZB_HAVE_LZMA
    case Compression::Xz: return true;
#endif
#ifdef ZB_HAVE_ZSTD
    case Compression::Zstd: return true;
#endif
    default: break;
  }
  return false;
}

}  // namespace zb
