// Delimited text: the line format per field kind, the delimiter argument,
// the end marker, a reading by an outside CSV reader, and the import.
#include <gtest/gtest.h>

#include <cstdlib>

#include "support/xfer_fixture.h"
#include "table/delim.h"
#include "table/transfer.h"

using namespace zb;
using namespace zbtest;

namespace {

// Exports small tables to text and imports text into tables, then compares the written bytes or
// the raw records with exact expectations. A table test builds its data with make_table, opens it
// with use and calls __DBDELIM, whose first argument is true to write and false to read. Where
// DelimExport is driven directly, the order is create, then append before the puts of a record,
// then close before the file is read. Failures collect in the shared errors list, so a test that
// provokes several clears it in between.
class DelimTest : public TableTest {};

TEST_F(DelimTest, FrequencyTableLines) {
  // Rows may be shorter than the seven fields; the missing character fields export as an empty
  // pair of quotes, and the absent number in the last row as 0.
  std::vector<std::vector<Value>> rows = {
      {N(17), S("TEXT"), S("TEXT")},
      {N(5), S("#TAG"), Value(), Value(), S("#TAG")},
      {N(2), S("HTTPXAB"), Value(), Value(), Value(), Value(), S("http://x/\"q\" a")},
      {Value(), S("  LEAD")},
  };
  make_table("lotisk", freq_fields(), rows);
  use("lotisk");
  ASSERT_TRUE(__DBDELIM(true, S("lotisk.txt"), Value(), Value::array()));
  std::string l1 = "17,\"TEXT\",\"TEXT\",\"\",\"\",\"\",\"\"\r\n";
  EXPECT_EQ(l1.size(), 30u);
  // Leading blanks survive, and a quote inside a value is written as it is, not doubled.
  std::string want = l1 + "5,\"#TAG\",\"\",\"\",\"#TAG\",\"\",\"\"\r\n" +
                     "2,\"HTTPXAB\",\"\",\"\",\"\",\"\",\"http://x/\"q\" a\"\r\n" +
                     "0,\"  LEAD\",\"\",\"\",\"\",\"\",\"\"\r\n" + "\x1a";
  EXPECT_EQ(read_file("lotisk.txt"), want);
  EXPECT_TRUE(errors.empty());
  EXPECT_TRUE(DBEOF());
}

TEST_F(DelimTest, EmptyTableGivesAnEmptyFile) {
  make_table("empty", freq_fields(), {});
  use("empty");
  // The name without an extension becomes e.txt. With no records the file stays at zero bytes,
  // without even the end marker.
  ASSERT_TRUE(__DBDELIM(true, S("e"), Value(), Value::array()));
  EXPECT_TRUE(file_exists("e.txt"));
  EXPECT_EQ(read_file("e.txt"), "");
}

// Absent values show each kind's empty form: 0.00 for two decimals, 0 for none, F for a logical.
// The value -0.125 ends up as -0.13, rounded away from zero, and the trailing blanks of "  y  "
// are dropped.
TEST_F(DelimTest, FieldKinds) {
  make_table("kinds",
             {field("D", 'D', 8), field("C", 'C', 5), field("N", 'N', 6, 2), field("I", 'N', 4),
              field("L", 'L', 1), field("E", 'D', 8)},
             {
                 {Value::date_ymd(0), S("x"), Value(), Value(), Value(), Value::date_ymd(0)},
                 {Value::date_ymd(20240131), S(""), Value::number(3.5, 3, 2), N(-2),
                  Value::logical(true), Value::date_ymd(19991231)},
                 {Value(), S("  y  "), Value::number(-0.125, 3, 3), N(0), Value::logical(false)},
             });
  use("kinds");
  ASSERT_TRUE(__DBDELIM(true, S("k.txt")));
  // An empty date first leaves nothing, not even a separator before the
  // next field; elsewhere its separator stays.
  EXPECT_EQ(read_file("k.txt"),
            "\"x\",0.00,0,F,\r\n"
            "20240131,\"\",3.50,-2,T,19991231\r\n"
            "\"  y\",-0.13,0,F,\r\n\x1a");
}

TEST_F(DelimTest, MemoFieldsLeaveNoTrace) {
  DelimExport out;
  ASSERT_TRUE(out.create("m.txt", {field("M1", 'M', 10), field("A", 'C', 2), field("M2", 'M', 10),
                                   field("B", 'C', 2), field("M3", 'M', 10)}));
  ASSERT_TRUE(zbtest::reported(out.append()));
  EXPECT_TRUE(zbtest::carried_on(out.put(0, S("memo"))));
  EXPECT_TRUE(zbtest::carried_on(out.put(1, S("a"))));
  // Put positions count the memo fields too, so B is 3 although it is the second value on the
  // line. Memos 2 and 4 are never put, and no separator marks their place.
  EXPECT_TRUE(zbtest::carried_on(out.put(3, S("b"))));
  ASSERT_TRUE(zbtest::reported(out.close()));
  EXPECT_EQ(read_file("m.txt"), "\"a\",\"b\"\r\n\x1a");
}

// The line holds the record alone; the loop that uses it adds the line end and the end marker.
struct DelimCase {
  const char* what;
  Value arg;
  const char* line;
};

TEST_F(DelimTest, DelimiterArgument) {
  make_table("delims", {field("A", 'C', 3), field("N", 'N', 3)}, {{S("ab"), N(7)}});
  auto arr = [](std::vector<Value> v) { return Value::array(std::move(v)); };
  // BLANK, PIPE and TAB choose a separator and drop the quotes; another string gives its first
  // character as delimiter and keeps the comma. In an array the first element is the delimiter and
  // the second the separator, and an element that is missing or no string leaves the default.
  const std::vector<DelimCase> cases = {
      {"absent", Value(), "\"ab\",7"},
      {"BLANK", S("BLANK"), "ab 7"},
      {"pipe in lower case", S("pipe"), "ab|7"},
      {"TAB", S("Tab"), "ab\t7"},
      {"one character", S("'"), "'ab',7"},
      {"first character of a longer string", S("#x"), "#ab#,7"},
      {"empty string", S(""), "ab,7"},
      {"array of two", arr({S("'"), S(";")}), "'ab';7"},
      {"array, empty delimiter", arr({S(""), S(";")}), "ab;7"},
      {"array, no string first", arr({N(1), S(";")}), "\"ab\";7"},
      {"array of one", arr({S("*")}), "*ab*,7"},
  };
  use("delims");
  for (const auto& c : cases) {
    ASSERT_TRUE(__DBDELIM(true, S("out.txt"), c.arg)) << c.what;
    EXPECT_EQ(read_file("out.txt"), std::string(c.line) + "\r\n\x1a") << c.what;
  }
  // The copy reaches the same driver in any letter case.
  ASSERT_TRUE(__DBCOPY(S("out2.txt"), Value(), {}, S("delim")));
  EXPECT_EQ(read_file("out2.txt"), "\"ab\",7\r\n\x1a");
}

TEST_F(DelimTest, OutsideCsvReaderReadsTheSameValues) {
#ifdef _WIN32
  GTEST_SKIP() << "runs the Debian python3";
#endif
  std::vector<std::vector<Value>> rows = {
      {N(120), S("A, B"), S("  lead"), S("")},
      {N(-7), S("semi;colon"), S("x"), S("tab\there")},
      {N(0), S(""), S(""), S("last")},
  };
  make_table("csv", {field("NR", 'N', 10), field("A", 'C', 20), field("B", 'C', 8),
                     field("C", 'C', 12)},
             rows);
  use("csv");
  ASSERT_TRUE(__DBDELIM(true, S("csv.txt")));
  // The script removes the end marker, which the reader would take for data, and decodes as
  // latin-1 so that each byte becomes one character. Joining with 0x1f and 0x1e keeps commas
  // within values apart from field limits.
  std::string script =
      "import csv, io\n"
      "data = open('csv.txt', 'rb').read()\n"
      "assert data.endswith(b'\\x1a')\n"
      "text = data[:-1].decode('latin-1')\n"
      "rows = list(csv.reader(io.StringIO(text, newline='')))\n"
      "open('rows.txt', 'w', newline='').write('\\x1e'.join('\\x1f'.join(r) for r in rows))\n";
  write_file("read.py", script);
  ASSERT_EQ(std::system("/usr/bin/python3 read.py"), 0);
  // The first literal is split after \x1f because the A that follows is a hex digit and would be
  // read into the escape.
  EXPECT_EQ(read_file("rows.txt"),
            "120\x1f" "A, B\x1f  lead\x1f\x1e"
            "-7\x1fsemi;colon\x1fx\x1ftab\there\x1e"
            "0\x1f\x1f\x1flast");
}

TEST_F(DelimTest, Import) {
  make_table("t", {field("C", 'C', 10), field("N", 'N', 5), field("L", 'L', 1), field("D", 'D', 8)},
             {});
  write_file("in.txt",
             "\"abc, d\",12,T,20240131\r\n"
             "  \"x\"  ,  -3.5 , y , 2024013\r\n"
             "plain,,F\r\n"
             "\r\n"
             "\"0123456789ABC\",123456,t,20230229\r\n"
             "\"unterminated\x1a");
  use("t");
  ASSERT_TRUE(__DBDELIM(false, S("in.txt")));
  DBCLOSEALL();
  Rows r = read_table("t");
  ASSERT_EQ(r.recs.size(), 6u);
  // A record is 25 bytes: the deletion flag, then 10, 5, 1 and 8 for the fields.
  EXPECT_EQ(r.recs[0], " abc, d       12T20240131");
  // Blanks around the quoted text and the other items are ignored, -3.5 rounds to -4, y counts as
  // true, and seven digits make no date.
  EXPECT_EQ(r.recs[1], " x            -4T        ");
  // An empty number between separators is stored as 0, while the date missing at the end of the
  // line stays blank.
  EXPECT_EQ(r.recs[2], " plain         0F        ");
  // An empty line still appends a record, with even its number left blank.
  EXPECT_EQ(r.recs[3], std::string(25, ' '));
  // Text and digits are cut at the field width, so 123456 becomes 12345; 20230229 is no calendar
  // date and leaves blanks.
  EXPECT_EQ(r.recs[4], " 012345678912345T        ");
  EXPECT_EQ(r.recs[5], " unterminat              ");
}

TEST_F(DelimTest, ImportWithOtherDelimitersAndAFieldList) {
  make_table("t", {field("A", 'C', 4), field("B", 'C', 4)}, {});
  write_file("p.txt", "one|two\r\nthree|four|five\r\n");
  use("t");
  // Items go to the listed fields in order, not to table positions: "one" lands in B and A stays
  // blank. Items beyond the list are dropped.
  ASSERT_TRUE(__DBDELIM(false, S("p.txt"), S("PIPE"), names({"b"})));
  DBCLOSEALL();
  Rows r = read_table("t");
  ASSERT_EQ(r.recs.size(), 2u);
  EXPECT_EQ(r.recs[0], "     one ");
  EXPECT_EQ(r.recs[1], "     thre");
}

TEST_F(DelimTest, Errors) {
  make_table("t", {field("A", 'C', 3)}, {{S("x")}});
  use("t");
  EXPECT_FALSE(__DBDELIM(false, S("absent.txt")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subsystem, "DELIM");
  EXPECT_EQ(errors[0].gencode, EG_OPEN);
  EXPECT_EQ(errors[0].subcode, 1001);
  errors.clear();
  EXPECT_FALSE(__DBDELIM(true, S("no/such/dir.txt")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subsystem, "DELIM");
  EXPECT_EQ(errors[0].gencode, EG_CREATE);
  EXPECT_EQ(errors[0].subcode, 1004);

  // A number too wide: asterisks, carried on after Default.
  errors.clear();
  DelimExport out;
  ASSERT_TRUE(zbtest::reported(out.create("wide.txt", {field("N", 'N', 3)})));
  ASSERT_TRUE(zbtest::reported(out.append()));
  // The put reports the error yet carries on, so the line is still completed and the file closes
  // normally.
  EXPECT_TRUE(zbtest::carried_on(out.put(0, N(12345))));
  ASSERT_TRUE(zbtest::reported(out.close()));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subsystem, "DELIM");
  EXPECT_EQ(errors[0].gencode, EG_DATAWIDTH);
  EXPECT_EQ(errors[0].subcode, 1021);
  EXPECT_EQ(read_file("wide.txt"), "***\r\n\x1a");
}

}  // namespace
