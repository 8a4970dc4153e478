// gzip'd inputs on each gzip decoder this build has (ISA-L's, zlib's):
// members one after the other, empty ones, headers with their optional
// fields, and every kind of damage or cut, each given in pieces of many
// sizes; then the same files through ByteSource, as the run reads them.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>

#include "app/inputs/byte_source.h"
#include "app/inputs/decompress.h"
#include "inputs_support.h"

namespace {

using zb::GzipLibrary;
using zbtest::fixture;

enum class Want { Whole, Damaged, Cut };

struct GzipCase {
  const char* what;
  std::string bytes;
  std::string text;  // when Whole
  Want want;
};

std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// gzip of nothing: a header, an empty final block, a zero CRC and length.
const std::string kEmptyMember("\x1F\x8B\x08\0\0\0\0\0\0\x03\x03\0\0\0\0\0\0\0\0\0", 20);

// CRC-32 (RFC 1952), bit by bit: for the header CRC of the cases.
uint32_t crc32_of(const std::string& bytes) {
  uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return ~c;
}

// The member with a header CRC (FHCRC) after the fixed header, off by bad.
std::string with_header_crc(const std::string& m, uint16_t bad) {
  const std::string head = m.substr(0, 3) + "\x02" + m.substr(4, 6);
  const uint16_t crc = static_cast<uint16_t>((crc32_of(head) & 0xFFFF) ^ bad);
  return head + static_cast<char>(crc & 0xFF) + static_cast<char>(crc >> 8) + m.substr(10);
}

std::vector<GzipCase> cases() {
  const std::string m = slurp(fixture("twitter_v2.jsonl.gz"));  // no optional fields
  const std::string t = slurp(fixture("twitter_v2.jsonl"));
  auto flipped = [&](size_t at, unsigned char bits) {
    std::string s = m;
    s[at] = static_cast<char>(s[at] ^ bits);
    return s;
  };
  // FEXTRA, FNAME and FCOMMENT: an extra field of one empty subfield.
  const std::string named = m.substr(0, 3) + "\x1C" + m.substr(4, 6) +
                            std::string("\x04\0AB\0\0", 6) + "posts.jsonl" + std::string(1, '\0') +
                            "a comment" + std::string(1, '\0') + m.substr(10);
  return {
      {"one member", m, t, Want::Whole},
      {"two members", m + m, t + t, Want::Whole},
      {"an empty member between two", m + kEmptyMember + m, t + t, Want::Whole},
      {"an empty member alone", kEmptyMember, "", Want::Whole},
      {"extra field, name and comment", named, t, Want::Whole},
      {"a header CRC", with_header_crc(m, 0), t, Want::Whole},
      {"a wrong header CRC", with_header_crc(m, 1), "", Want::Damaged},
      {"a second member with a name", m + named, t + t, Want::Whole},
      {"a reserved header flag", flipped(3, 0x20), "", Want::Damaged},
      {"a method that is not deflate", flipped(2, 0x01), "", Want::Damaged},
      {"a wrong CRC", flipped(m.size() - 8, 0x01), "", Want::Damaged},
      {"a wrong length", flipped(m.size() - 1, 0x01), "", Want::Damaged},
      {"a damaged block", slurp(fixture("damaged.jsonl.gz")), "", Want::Damaged},
      {"bytes after the end", m + "junk", "", Want::Damaged},
      {"zeros after the end", m + std::string(16, '\0'), "", Want::Damaged},
      {"no member after the magic", m + "\x1F" "junk junk", "", Want::Damaged},
      {"cut in the header", m.substr(0, 5), "", Want::Cut},
      {"cut inside a block", m.substr(0, m.size() / 2), "", Want::Cut},
      {"cut in the trailer", m.substr(0, m.size() - 3), "", Want::Cut},
      {"the second member cut", m + m.substr(0, 100), "", Want::Cut},
      {"a magic byte alone after the end", m + "\x1F", "", Want::Cut},
      {"the cut fixture", slurp(fixture("cut.jsonl.gz")), "", Want::Cut},
  };
}

struct Outcome {
  std::string text;
  std::string error;  // "cut" when the bytes end inside a member
};

// The decoder driven as the decompressing thread drives it, in pieces of
// in bytes into room for out bytes.
Outcome decode(zb::Decoder& d, const std::string& z, size_t in, size_t out) {
  Outcome o;
  std::string room(out, '\0');
  size_t pos = 0;
  for (;;) {
    const bool drained = pos == z.size();
    if (drained && d.at_stream_end()) break;
    size_t used = 0, made = 0;
    if (!d.step(z.data() + pos, std::min(in, z.size() - pos), room.data(), out, &used, &made))
      return {"", d.error()};
    pos += used;
    o.text.append(room.data(), made);
    if (drained && made == 0) break;
    if (used == 0 && made == 0) return {"", "no progress"};
  }
  if (!d.at_stream_end()) return {"", "cut"};
  return o;
}

void expect(const GzipCase& c, const Outcome& o, const char* cut_error) {
  switch (c.want) {
    case Want::Whole:
      EXPECT_EQ(o.error, "");
      EXPECT_EQ(o.text, c.text);
      break;
    case Want::Damaged: EXPECT_EQ(o.error.rfind("damaged gzip data", 0), 0u) << o.error; break;
    case Want::Cut: EXPECT_EQ(o.error.rfind(cut_error, 0), 0u) << o.error; break;
  }
}

TEST(GzipMembers, EachDecoderInPiecesOfManySizes) {
  const struct {
    GzipLibrary lib;
    const char* name;
  } libraries[] = {{GzipLibrary::Isal, "ISA-L"}, {GzipLibrary::Zlib, "zlib"}};
  const size_t pieces[][2] = {{1, 1}, {7, 5}, {3, 700}, {1 << 20, 1 << 20}};
  int tried = 0;
  for (const auto& lib : libraries) {
    if (!zb::make_gzip_decoder(lib.lib)) continue;  // not in this build
    ++tried;
    for (const GzipCase& c : cases()) {
      for (const auto& p : pieces) {
        SCOPED_TRACE(std::string(lib.name) + ", " + c.what + ", pieces of " +
                     std::to_string(p[0]) + " into " + std::to_string(p[1]));
        expect(c, decode(*zb::make_gzip_decoder(lib.lib), c.bytes, p[0], p[1]), "cut");
      }
    }
  }
  EXPECT_GT(tried, 0);
}

TEST(GzipMembers, ThroughTheByteSource) {
  const std::string path = ::testing::TempDir() + "/members.gz";
  for (const GzipCase& c : cases()) {
    SCOPED_TRACE(c.what);
    std::ofstream(path, std::ios::binary) << c.bytes;
    zb::ByteSource src;
    std::string why;
    ASSERT_TRUE(src.open(path, nullptr, &why)) << why;
    // Reads of two sizes in turns: the same bytes.
    Outcome o;
    char buf[4096];
    for (bool small = false;; small = !small) {
      const size_t got = src.read(buf, small ? 3000 : sizeof buf);
      if (got == 0) break;
      o.text.append(buf, got);
    }
    o.error = src.error();
    expect(c, o, "the compressed data ends early");
  }
}

}  // namespace
