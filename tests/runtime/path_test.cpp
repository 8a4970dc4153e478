// File names: extensions, default extensions, base names; ASCII case.

#include <gtest/gtest.h>

#include <string>

#include "runtime/ascii.h"
#include "runtime/little_endian.h"
#include "runtime/path.h"

namespace zb {
namespace {

// Checks helpers that work on text and bytes alone, without touching files: extension and stem
// rules, ASCII-only case changes and little-endian access.
TEST(FileNames, ExtensionRule) {
  struct Case {
    const char* name;
    const char* with_dbf;
    const char* stem;
  };
  // Only a dot in the last component counts, and '/', '\' and ':' all end a component. A trailing
  // dot is an empty extension, so "name." gets no default.
  const Case cases[] = {
      {"records", "records.dbf", "records"},
      {"records.dbf", "records.dbf", "records"},
      {"RECORDS.DBF", "RECORDS.DBF", "RECORDS"},
      {"a.b.c", "a.b.c", "a.b"},
      {"dir.d/name", "dir.d/name.dbf", "name"},
      {"dir.d\\name", "dir.d\\name.dbf", "name"},
      {"dir/name.x", "dir/name.x", "name"},
      {"c:name", "c:name.dbf", "name"},
      {"name.", "name.", "name"},
      {"", ".dbf", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(path::with_default_extension(c.name, ".dbf"), c.with_dbf) << c.name;
    EXPECT_EQ(path::stem(c.name), c.stem) << c.name;
  }
}

TEST(Ascii, CaseChangesOnlyAsciiLetters) {
  // '@', '[', '`' and '{' border the letter ranges and catch an off-by-one.
  std::string s = "aZ@[`{\x80\xe9 09";
  ascii::upper_in_place(s);
  EXPECT_EQ(s, "AZ@[`{\x80\xe9 09");
  ascii::lower_in_place(s);
  EXPECT_EQ(s, "az@[`{\x80\xe9 09");
  EXPECT_TRUE(ascii::equals_upper("dbfNtx", "DBFNTX"));
  EXPECT_FALSE(ascii::equals_upper("dbfnt", "DBFNTX"));
  EXPECT_FALSE(ascii::is_letter('\xe9'));
}

TEST(LittleEndian, RoundTrip) {
  uint8_t b[8] = {};
  le::put_u32(b, 0x04030201u);
  le::put_u16(b + 4, 0x0605);
  EXPECT_EQ(b[0], 1);
  EXPECT_EQ(b[3], 4);
  EXPECT_EQ(b[4], 5);
  EXPECT_EQ(le::get_u32(b), 0x04030201u);
  EXPECT_EQ(le::get_u16(b + 4), 0x0605);
  b[6] = 7;
  // The top bit is set to catch sign extension.
  b[7] = 0x80;
  EXPECT_EQ(le::get_u64(b), 0x8007060504030201ull);
}

}  // namespace
}  // namespace zb
