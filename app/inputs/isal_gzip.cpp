// The gzip decoder on ISA-L (ZB_HAVE_ISAL).  Each member's header is read
// by isal_read_gzip_header() into a record kept here between calls: a
// header split across pieces (an extra field, a name, a comment, a header
// CRC) resumes where it stopped, which isal_inflate()'s own reading of the
// header does not do.  Then isal_inflate(), with the gzip wrapper
// (ISAL_GZIP), inflates the deflate blocks and checks the trailer.  After a
// member, the state is set up anew for the next one.  The reserved header
// flags are checked here: ISA-L lets them pass, zlib and RFC 1952 refuse
// them.
#include "app/inputs/isal_gzip.h"

#include <algorithm>
#include <cstdint>

#ifdef ZB_HAVE_ISAL
#include <isa-l/igzip_lib.h>
#endif

namespace zb {

#ifdef ZB_HAVE_ISAL
namespace {

// ISA-L counts in 32 bits: pieces larger than this go in turns.
constexpr size_t kMaxStep = uint32_t{1} << 30;
uint32_t capped(size_t n) { return static_cast<uint32_t>(std::min(n, kMaxStep)); }

const char* isal_reason(int r) {
  switch (r) {
    case ISAL_INVALID_BLOCK: return "invalid block type";
    case ISAL_INVALID_SYMBOL: return "invalid code";
    case ISAL_INVALID_LOOKBACK: return "invalid distance too far back";
    case ISAL_INVALID_WRAPPER: return "incorrect header check";
    case ISAL_UNSUPPORTED_METHOD: return "unknown compression method";
    case ISAL_INCORRECT_CHECKSUM: return "incorrect data check";
    case ISAL_NEED_DICT: return "a preset dictionary is needed";
    default: return "damaged data";
  }
}

class IsalGzipDecoder : public Decoder {
 public:
  IsalGzipDecoder() : s_(std::make_unique<inflate_state>()) { start_member(); }
  bool step(const char* in, size_t in_len, char* out, size_t out_cap, size_t* used,
            size_t* made) override {
    *used = *made = 0;
    if (ended_ && in_len > 0) {
      // Another member follows, or bytes that are none.
      if (static_cast<unsigned char>(in[0]) != 0x1F)
        return fail("bytes after the end of the gzip data");
      start_member();
    }
    if (!flags_allowed(in, in_len)) return fail("unknown header flags set");
    const uint32_t in_n = capped(in_len), out_n = capped(out_cap);
    s_->next_in = reinterpret_cast<uint8_t*>(const_cast<char*>(in));
    s_->avail_in = in_n;
    s_->next_out = reinterpret_cast<uint8_t*>(out);
    s_->avail_out = out_n;
    int r = ISAL_DECOMP_OK;
    if (!header_read_) {
      // Positive: the input ended inside the header.
      r = isal_read_gzip_header(s_.get(), &header_);
      header_read_ = r == ISAL_DECOMP_OK;
    }
    if (header_read_) r = isal_inflate(s_.get());
    *used = in_n - s_->avail_in;
    *made = out_n - s_->avail_out;
    header_seen_ = std::min<size_t>(kFlagsAt + 1, header_seen_ + *used);
    if (r < 0) return fail(isal_reason(r));
    if (s_->block_state == ISAL_BLOCK_FINISH) ended_ = true;
    return true;
  }
  bool at_stream_end() const override { return ended_; }

 private:
  static constexpr size_t kFlagsAt = 3;  // the header's FLG byte

  void start_member() {
    isal_inflate_init(s_.get());
    s_->crc_flag = ISAL_GZIP;
    isal_gzip_header_init(&header_);  // no room for the name, comment, extra field
    header_read_ = false;
    ended_ = false;
    header_seen_ = 0;
  }
  // False when the member's FLG byte is among in and has a reserved bit.
  bool flags_allowed(const char* in, size_t in_len) const {
    if (header_seen_ > kFlagsAt || header_seen_ + in_len <= kFlagsAt) return true;
    return (static_cast<unsigned char>(in[kFlagsAt - header_seen_]) & 0xE0) == 0;
  }
  bool fail(const char* why) {
    error_ = std::string("damaged gzip data (") + why + ")";
    return false;
  }

  std::unique_ptr<inflate_state> s_;  // large: on the heap
  isal_gzip_header header_{};
  bool header_read_ = false;
  bool ended_ = false;
  size_t header_seen_ = 0;  // bytes of the member's header consumed, up to its FLG
};

}  // namespace

std::unique_ptr<Decoder> make_isal_gzip_decoder() { return std::make_unique<IsalGzipDecoder>(); }
#else
std::unique_ptr<Decoder> make_isal_gzip_decoder() { return nullptr; }
#endif

}  // namespace zb
