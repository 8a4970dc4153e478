// The table file's header and field descriptors, byte for byte.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "table/dbf_format.h"

namespace zb {
namespace {

// Filling the buffer with 0xEE first shows which bytes encode_header leaves alone. Numbers are
// stored low byte first, so 0x01020304 becomes 04 03 02 01, and the header for three fields takes
// 32 + 3 * 32 + 2 = 130 bytes.
TEST(TableFormat, HeaderBytes) {
  uint8_t h[32];
  std::memset(h, 0xEE, sizeof h);
  dbf::HeaderFields f;
  f.record_count = 0x01020304;
  f.header_length = dbf::header_length(3);
  f.record_length = 0x0506;
  f.index_flag = true;
  f.years_since_1900 = 126;
  f.month = 12;
  f.day = 20;
  dbf::encode_header(f, h);
  const uint8_t want[] = {0x03, 126, 12, 20, 0x04, 0x03, 0x02, 0x01, 130, 0, 0x06, 0x05};
  EXPECT_EQ(std::memcmp(h, want, sizeof want), 0);
  EXPECT_EQ(h[28], 0x01);
  EXPECT_EQ(h[12], 0xEE);  // the reserved bytes are the caller's
}

// encode_descriptor also adjusts the FieldDesc it is given, so f is checked along with the decoded
// copy. Names are upper-cased and cut to ten characters, and L and D get their fixed lengths 1 and
// 8.
TEST(TableFormat, DescriptorsRoundTrip) {
  struct Case {
    FieldDesc in;
    bool ok;
    const char* name;
    char type;
    uint32_t len, dec;
  };
  const Case cases[] = {
      {{"line", 'c', 300, 2, 0}, true, "LINE", 'C', 300, 0},
      {{"nr", 'N', 10, 2, 0}, true, "NR", 'N', 10, 2},
      {{"flag", 'L', 7, 3, 0}, true, "FLAG", 'L', 1, 0},
      {{"day", 'D', 0, 0, 0}, true, "DAY", 'D', 8, 0},
      {{"averylongname", 'C', 5, 0, 0}, true, "AVERYLONGN", 'C', 5, 0},
      {{"memo", 'M', 10, 0, 0}, false, "", 'M', 0, 0},
  };
  for (const Case& c : cases) {
    uint8_t d[32] = {};
    FieldDesc f = c.in;
    ASSERT_EQ(dbf::encode_descriptor(f, d), c.ok) << c.in.name;
    if (!c.ok) continue;
    FieldDesc back;
    ASSERT_TRUE(dbf::decode_descriptor(d, back)) << c.in.name;
    EXPECT_EQ(back.name, c.name);
    EXPECT_EQ(f.name, c.name);
    EXPECT_EQ(back.type, c.type);
    EXPECT_EQ(back.len, c.len) << c.in.name;
    EXPECT_EQ(f.len, c.len) << c.in.name;
    EXPECT_EQ(back.dec, c.dec) << c.in.name;
  }
  // Spaces followed by zeros count as no name, even with a valid type letter.
  uint8_t blank[32] = {' ', ' '};
  blank[11] = 'C';
  FieldDesc f;
  EXPECT_FALSE(dbf::decode_descriptor(blank, f));  // an empty name
}

}  // namespace
}  // namespace zb
