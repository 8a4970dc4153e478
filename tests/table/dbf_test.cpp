// Table files: exact bytes on disk, value rules, pack, errors, damaged files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <random>

#include "runtime/os_file.h"
#include "runtime/strings.h"
#include "support/engine_limits.h"
#include "support/fault_injector.h"
#include "support/table_commands.h"
#include "support/table_fixture.h"
#include "table/dbf.h"

using namespace zb;
using zbtest::field;
using zbtest::RawField;
using zbtest::raw_table;
using zbtest::read_file;
using zbtest::u16_at;
using zbtest::u32_at;
using zbtest::write_file;

namespace {

// The tests below rely on the fixture's error handling: raised errors collect in errors,
// only_error() expects a single one, answers supplies the replies and on_error runs when an error
// is raised. A test that provokes several errors has to clear the list between them.
class DbfTest : public zbtest::TableTest {};

std::vector<FieldDesc> records_layout() { return {field("LINE", 'C', 1360), field("NR", 'C', 10)}; }

// Bytes 1 to 3 of the header hold the date of the last update, the year counted from 1900.
// Planting an old date lets a test tell whether the header was written again.
std::string set_header_date(std::string b, int y, int m, int d) {
  b[1] = static_cast<char>(y);
  b[2] = static_cast<char>(m);
  b[3] = static_cast<char>(d);
  return b;
}

// The sizes follow from the layout: a 32-byte header, 32 bytes for each of two fields and two
// closing bytes make 98, and a record is one deletion byte plus 1360 plus 10, which is 1371.
TEST_F(DbfTest, EmptyRecordsTableIsTheModelFile) {
  auto t = zbtest::create_table("records", records_layout());
  ASSERT_TRUE(t);
  EXPECT_EQ(t->filename(), "records.dbf");
  EXPECT_EQ(t->header_length(), 98u);
  EXPECT_EQ(t->record_length(), 1371u);
  EXPECT_EQ(t->record_count(), 0u);
  EXPECT_FALSE(t->positioned());
  ASSERT_TRUE(zbtest::reported(t->close()));

  // The expected file is built by hand rather than with the encoder. Bytes 8 and 10 start the
  // header and record lengths, low byte first: 98 is 62 00 and 1371 is 5B 05. Each descriptor has
  // its type at offset 11 and its length at offset 16, so LINE, starting at 32, has them at 43 and
  // 48. 1360 is 50 05, which shows that a C length uses two bytes. The last byte is the end
  // marker, right after the 98-byte header.
  std::string want(99, '\0');
  want[0] = 0x03;
  want.replace(1, 3, zbtest::today_bytes());
  want[8] = 0x62;
  want[10] = 0x5B;
  want[11] = 0x05;
  want.replace(32, 4, "LINE");
  want[43] = 'C';
  want[48] = 0x50;
  want[49] = 0x05;
  want.replace(64, 2, "NR");
  want[75] = 'C';
  want[80] = 0x0A;
  want[96] = 0x0D;
  want[98] = 0x1A;
  EXPECT_EQ(read_file("records.dbf"), want);
  EXPECT_TRUE(errors.empty());
}

// Each header length is 32 + 32 per field + 2, and each record length is the sum of the field
// lengths plus the deletion byte. For seven fields that gives 258, and 1 + 10 + 6 * 100 = 611.
TEST_F(DbfTest, OtherLayoutsOfTheRun) {
  struct Case {
    std::vector<FieldDesc> fields;
    uint32_t hdr, rec;
  } cases[] = {
      {{field("NR", 'C', 10), field("ALLWORDS", 'C', 100), field("WORD", 'C', 100),
        field("ATSIGN", 'C', 100), field("HASHTAG", 'C', 100), field("A_SAND", 'C', 100),
        field("HTTP", 'C', 100)},
       258, 611},
      {{field("WORD", 'C', 40)}, 66, 41},
      {{field("FIELD_NAME", 'C', 10), field("FIELD_TYPE", 'C', 1), field("FIELD_LEN", 'N', 3),
        field("FIELD_DEC", 'N', 3)},
       162, 18},
  };
  for (const auto& c : cases) {
    auto t = zbtest::create_table("t", c.fields);
    ASSERT_TRUE(t);
    EXPECT_EQ(t->header_length(), c.hdr);
    EXPECT_EQ(t->record_length(), c.rec);
    zbtest::reported(t->close());
    std::string b = read_file("t.dbf");
    // With no records the file is just the header and the end marker.
    EXPECT_EQ(b.size(), c.hdr + 1);
    EXPECT_EQ(u16_at(b, 8), c.hdr);
    EXPECT_EQ(u16_at(b, 10), c.rec);
  }
}

// Only NR is filled, so LINE has to come out as the blanks that append_blank put there. The
// numbers are stored as text in a C field and are therefore left-aligned.
TEST_F(DbfTest, ThreeAppendedRecordsAndTheEndMarker) {
  auto t = zbtest::create_table("records", records_layout());
  ASSERT_TRUE(t);
  for (int i = 1; i <= 3; ++i) {
    ASSERT_TRUE(zbtest::reported(t->append_blank()));
    ASSERT_TRUE(zbtest::reported(t->put(1, Value::string(std::to_string(i)))));
  }
  ASSERT_TRUE(zbtest::reported(t->close()));
  std::string b = read_file("records.dbf");
  ASSERT_EQ(b.size(), 98u + 3 * 1371 + 1);
  EXPECT_EQ(u32_at(b, 4), 3u);
  EXPECT_EQ(b.back(), '\x1A');
  for (int i = 0; i < 3; ++i) {
    std::string rec = b.substr(98 + i * 1371, 1371);
    EXPECT_EQ(rec[0], ' ');
    EXPECT_EQ(rec.substr(1, 1360), std::string(1360, ' '));
    EXPECT_EQ(rec.substr(1361), std::to_string(i + 1) + std::string(9, ' '));
  }
}

TEST_F(DbfTest, CountComesFromTheFileSize) {
  // Header says 5, the file holds 7 whole records and a partial one.
  std::vector<std::string> recs;
  for (int i = 0; i < 7; ++i) recs.push_back(" R" + std::to_string(i));
  // The header is 66 bytes and a record 3, so after the edits below there are 23 bytes of data: 23
  // / 3 gives 7 whole records and 2 bytes left over, which do not count.
  std::string b = raw_table({{"NAME", 'C', 2, 0}}, recs, 5);
  b.pop_back();          // no end marker
  b += " X";             // a partial record
  write_file("seven.dbf", b);
  auto t = zbtest::open_table("seven", true, false);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->record_count(), 7u);
  zbtest::reported(t->go_to(7));
  EXPECT_EQ(t->field_bytes(0), "R6");
  // Writing the header replaces the wrong count of 5 on disk. By the time the table is closed the
  // partial record has gone too, with the end marker sitting directly after record 7.
  ASSERT_TRUE(zbtest::reported(t->write_header()));
  zbtest::reported(t->close());
  std::string after = read_file("seven.dbf");
  EXPECT_EQ(u32_at(after, 4), 7u);
  EXPECT_EQ(after.size(), 66u + 7 * 3 + 1);
  EXPECT_EQ(after.back(), '\x1A');
}

// The header is rewritten because a record was appended. Only the fields the engine manages may
// change: the date, the count and byte 28, reduced from 0x07 to 0x01. Bytes 12 to 27 and 29 to 31
// must come back as they were, so an encoder that started from a zeroed buffer would fail here.
TEST_F(DbfTest, HeaderWriteKeepsForeignBytes) {
  std::string b = raw_table({{"A", 'C', 2, 0}}, {" ab"});
  for (int i = 12; i < 28; ++i) b[i] = static_cast<char>(i);
  b[28] = 0x07;  // only bit 0 survives
  b[29] = 0x57;
  b[30] = 0x11;
  b[31] = 0x22;
  write_file("keep.dbf", b);
  auto t = zbtest::open_table("keep", true, false);
  ASSERT_TRUE(t);
  zbtest::reported(t->append_blank());
  zbtest::reported(t->close());
  std::string a = read_file("keep.dbf");
  ASSERT_EQ(a.size(), 66u + 2 * 3 + 1);
  EXPECT_EQ(a.substr(12, 16), b.substr(12, 16));
  EXPECT_EQ(a[28], 0x01);
  EXPECT_EQ(a.substr(29, 3), b.substr(29, 3));
  EXPECT_EQ(a.substr(1, 3), zbtest::today_bytes());
  EXPECT_EQ(u32_at(a, 4), 2u);
}

// One value put into a table with a single field. stored is the exact field content expected,
// padding included; width_error marks numbers too wide for the field, which are stored as stars.
struct PutCase {
  const char* what;
  FieldDesc f;
  Value v;
  std::string stored;
  bool width_error;
};

// Strings are left-aligned, padded with blanks and cut without an error, while numbers are
// right-aligned and rounded to the field's decimals, halves going away from zero. A number that
// still does not fit is an error: 1000 needs four places in N3, and so does -100 because the sign
// takes one.
TEST_F(DbfTest, ValueRulesPerFieldKind) {
  std::string s1362(1362, 'x');
  // The L is the last byte that fits in 1360, so a cut one byte early or late changes the result.
  s1362[1359] = 'L';
  std::string s1360 = s1362.substr(0, 1360);
  std::vector<PutCase> cases = {
      {"short string", field("F", 'C', 10), Value::string("abc"), "abc       ", false},
      {"cut string", field("F", 'C', 1360), Value::string(s1362), s1360, false},
      {"empty string", field("F", 'C', 3), Value::string(""), "   ", false},
      {"bytes kept", field("F", 'C', 3), Value::string(std::string("\0\xff", 2)),
       std::string("\0\xff ", 3), false},
      {"12 in N10", field("F", 'N', 10), Value::integer(12), "        12", false},
      {"37 in N10", field("F", 'N', 10), Value::integer(37), "        37", false},
      {"80 in N3", field("F", 'N', 3), Value::integer(80), " 80", false},
      {"0 in N3", field("F", 'N', 3), Value::integer(0), "  0", false},
      {"-5 in N3", field("F", 'N', 3), Value::integer(-5), " -5", false},
      {"3 in N10,2", field("F", 'N', 10, 2), Value::integer(3), "      3.00", false},
      {"fraction rounded", field("F", 'N', 6, 2), Value::number(2.345, 10, 3), "  2.35", false},
      {"rounded away from 0", field("F", 'N', 3), Value::number(-2.5, 10, 1), " -3", false},
      {"1000 in N3", field("F", 'N', 3), Value::integer(1000), "***", true},
      {"-100 in N3", field("F", 'N', 3), Value::integer(-100), "***", true},
      {"true", field("F", 'L', 1), Value::logical(true), "T", false},
      {"false", field("F", 'L', 1), Value::logical(false), "F", false},
      {"date", field("F", 'D', 8), Value::date_ymd(20240131), "20240131", false},
      {"empty date", field("F", 'D', 8), Value::date_ymd(0), "        ", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    auto t = zbtest::create_table("v", {c.f});
    ASSERT_TRUE(t);
    ASSERT_TRUE(zbtest::reported(t->append_blank()));
    // The put succeeds even for a number that is too wide: the error is raised, but the stars are
    // stored and the record stays usable.
    EXPECT_TRUE(zb::put_reported(*t, 0, c.v));
    EXPECT_EQ(t->field_bytes(0), c.stored);
    if (c.width_error) {
      ASSERT_EQ(errors.size(), 1u);
      EXPECT_EQ(errors[0].description, "Data width error");
      EXPECT_EQ(errors[0].gencode, EG_DATAWIDTH);
      EXPECT_EQ(errors[0].subcode, 1021);
      EXPECT_EQ(errors[0].subsystem, "DBFNTX");
      EXPECT_EQ(errors[0].operation, "F");
      EXPECT_TRUE(errors[0].can_default);
      EXPECT_FALSE(errors[0].can_retry);
      // Stars read back as zero.
      EXPECT_EQ(t->get(0).as_double(), 0.0);
    } else {
      EXPECT_TRUE(errors.empty());
    }
    zbtest::reported(t->close());
    std::string b = read_file("v.dbf");
    // 34 + 32 is the header of a one-field table and the extra 1 skips the deletion byte, so this
    // finds the same bytes in the file that field_bytes returned from memory.
    EXPECT_EQ(b.substr(34 + 32 + 1, c.stored.size()), c.stored);
  }
}

// Offsets within the record, after the deletion byte at 0: C at 1, N at 11, M at 21, L at 31 and D
// at 32. The raw edits further down depend on them, so a change to the layout must be carried over
// there.
TEST_F(DbfTest, ReadingValuesBack) {
  auto t = zbtest::create_table("r", {field("C", 'C', 10), field("N", 'N', 10), field("M", 'N', 10, 2),
                                  field("L", 'L', 1), field("D", 'D', 8)});
  ASSERT_TRUE(t);
  ASSERT_TRUE(zbtest::reported(t->append_blank()));
  // A fresh record: blanks everywhere.
  Value c = t->get(0);
  ASSERT_TRUE(c.is_string());
  // Strings keep their padding when read; nothing is trimmed.
  EXPECT_EQ(c.s, std::string(10, ' '));
  Value n = t->get(1);
  ASSERT_TRUE(n.is_number());
  EXPECT_EQ(n.as_double(), 0);
  EXPECT_EQ(n.width, 10);
  EXPECT_FALSE(t->get(3).log);
  EXPECT_EQ(t->get(4).date, 0);
  EXPECT_EQ(t->field_bytes(1), std::string(10, ' '));

  zbtest::reported(t->put(0, Value::string("ab")));
  EXPECT_EQ(t->get(0).s, "ab        ");
  zbtest::reported(t->put(2, Value::integer(7)));
  Value m = t->get(2);
  EXPECT_EQ(m.as_double(), 7.0);
  EXPECT_EQ(m.dec, 2);
  // The width covers only the part before the decimal point: N 10,2 leaves 10 - 2 - 1 = 7 places.
  EXPECT_EQ(m.width, 7);
  zbtest::reported(t->put(4, Value::date_ymd(19991231)));
  EXPECT_EQ(t->get(4).date, 19991231);

  struct NumText {
    const char* text;
    double value;
  } texts[] = {{"        12", 12},  {"      12.5", 12.5}, {"**********", 0},
               {"       -7 ", -7},  {" +3       ", 3},    {"1x2       ", 1},
               {"\t\r\n     4", 4}, {"          ", 0}};
  // put formats a number its own way, so these texts are written straight into the record with
  // put_record. Reading skips leading white space, accepts either sign and stops at the first
  // character that cannot continue the number, so "1x2" gives 1. Text without a number gives 0 and
  // raises no error.
  for (const auto& nt : texts) {
    SCOPED_TRACE(nt.text);
    std::string rec(t->record_bytes());
    rec.replace(11, 10, nt.text);
    ASSERT_TRUE(zbtest::reported(t->put_record(rec)));
    EXPECT_DOUBLE_EQ(t->get(1).as_double(), nt.value);
  }
  // Upper and lower case T and Y mean true; the next loop shows that a blank and a question mark
  // count as false, just like F and N.
  for (char l : std::string("TtYy")) {
    std::string rec(t->record_bytes());
    rec[31] = l;
    zbtest::reported(t->put_record(rec));
    EXPECT_TRUE(t->get(3).log) << l;
  }
  for (char l : std::string("FfNn ?")) {
    std::string rec(t->record_bytes());
    rec[31] = l;
    zbtest::reported(t->put_record(rec));
    EXPECT_FALSE(t->get(3).log) << l;
  }
  EXPECT_TRUE(errors.empty());
}

// The type of the value must suit the field, with no conversion: the string "9" is refused by a
// numeric field although it would parse. The whole record is compared before and after, so a put
// that damaged a neighbouring field would show up as well.
TEST_F(DbfTest, DataTypeErrorLeavesTheFieldAlone) {
  auto t = zbtest::create_table("dt", {field("NAME", 'C', 4), field("CNT", 'N', 5), field("OK", 'L', 1)});
  ASSERT_TRUE(t);
  zbtest::reported(t->append_blank());
  zbtest::reported(t->put(0, Value::string("abcd")));
  zbtest::reported(t->put(1, Value::integer(5)));
  struct {
    int f;
    Value v;
  } bad[] = {{0, Value::integer(1)}, {1, Value::string("9")}, {2, Value::string("T")},
             {0, Value::logical(true)}};
  for (const auto& b : bad) {
    errors.clear();
    std::string before(t->record_bytes());
    EXPECT_TRUE(zb::put_reported(*t, b.f, b.v));  // Default: the put reports success
    EXPECT_EQ(std::string(t->record_bytes()), before);
    const RtError& e = only_error();
    EXPECT_EQ(e.description, "Data type error");
    EXPECT_EQ(e.gencode, EG_DATATYPE);
    EXPECT_EQ(e.subcode, 1020);
    EXPECT_EQ(e.operation, t->fields()[b.f].name);
    EXPECT_TRUE(e.can_default);
    EXPECT_FALSE(e.can_retry);
  }
  errors.clear();
  std::string before(t->record_bytes());
  // The fields are numbered 0 to 2, so 3 is one past the end. The put still counts as a success.
  EXPECT_TRUE(zbtest::reported(t->put(3, Value::integer(1))));  // no such field: nothing stored
  EXPECT_EQ(std::string(t->record_bytes()), before);
  EXPECT_TRUE(errors.empty());
}

// Going past the last record is not an error. The table then stands on a record that does not
// exist: recno() is 2 with one record in the file, reads give blanks, and changes succeed without
// storing anything.
TEST_F(DbfTest, PhantomRecordReadsBlankAndIgnoresPuts) {
  auto t = zbtest::create_table("ph", {field("C", 'C', 3), field("N", 'N', 4)});
  ASSERT_TRUE(t);
  zbtest::reported(t->append_blank());
  zbtest::reported(t->put(0, Value::string("abc")));
  zbtest::reported(t->go_to(2));
  EXPECT_FALSE(t->positioned());
  EXPECT_EQ(t->recno(), 2u);
  EXPECT_EQ(t->get(0).s, "   ");
  EXPECT_EQ(t->get(1).as_double(), 0);
  EXPECT_TRUE(zbtest::reported(t->put(0, Value::string("zzz"))));
  // 99999 has five digits and the field four places, so a real record would raise a width error
  // here. The put must give up before it formats the value.
  EXPECT_TRUE(zbtest::reported(t->put(1, Value::integer(99999))));  // no width error either
  EXPECT_TRUE(zbtest::reported(t->set_deleted()));
  EXPECT_FALSE(t->is_deleted());
  EXPECT_TRUE(errors.empty());
  zbtest::reported(t->close());
  std::string b = read_file("ph.dbf");
  EXPECT_EQ(b.size(), 98u + 8 + 1);
  // Deletion byte, "abc" and four blanks for the untouched number: record 1 was not hit by the
  // puts aimed at record 2.
  EXPECT_EQ(b.substr(98, 8), " abc    ");
}

// Descriptors written by other programs may have names in lower case or with blanks in front. They
// are cleaned up in memory only, and lookups ignore case.
TEST_F(DbfTest, LowerCaseDescriptorNamesAndSloppyBytes) {
  std::string b = raw_table({{"line", 'C', 4, 0}, {" nr", 'N', 3, 0}}, {" abcd 42", "*wxyz  7"});
  b[32 + 10] = 'Q';  // byte 10 of a descriptor is forced to zero
  write_file("hand.dbf", b);
  // The name is given in capitals and with its extension, yet it must find hand.dbf.
  auto t = zbtest::open_table("HAND.DBF", true, false);
  ASSERT_TRUE(t);
  ASSERT_EQ(t->fields().size(), 2u);
  EXPECT_EQ(t->fields()[0].name, "LINE");
  EXPECT_EQ(t->fields()[1].name, "NR");
  EXPECT_EQ(t->field_index("line"), 0);
  EXPECT_EQ(t->field_index("Nr"), 1);
  EXPECT_EQ(t->field_index("NRX"), -1);
  EXPECT_EQ(t->record_count(), 2u);
  EXPECT_EQ(t->get(0).s, "abcd");
  EXPECT_EQ(t->get(1).as_double(), 42);
  EXPECT_FALSE(t->is_deleted());
  zbtest::reported(t->go_to(2));
  EXPECT_TRUE(t->is_deleted());
  EXPECT_EQ(t->get(1).as_double(), 7);
  zbtest::reported(t->close());
  EXPECT_EQ(read_file("hand.dbf"), b);  // nothing changed, nothing written
}

// Marking a record deleted and changing a field touch the record alone. The header is left as it
// was, unlike after an append, which brings in today's date.
TEST_F(DbfTest, DeletionKeepsTheHeaderDate) {
  {
    auto t = zbtest::create_table("del", {field("A", 'C', 2)});
    zbtest::reported(t->append_blank());
    zbtest::reported(t->put(0, Value::string("x")));
    zbtest::reported(t->append_blank());
    zbtest::reported(t->close());
  }
  // The table has just been created and carries today's date, which a header write would only
  // repeat. With the date set to 1980 such a write becomes visible.
  write_file("del.dbf", set_header_date(read_file("del.dbf"), 80, 1, 2));
  {
    auto t = zbtest::open_table("del", true, false);
    zbtest::reported(t->go_to(1));
    ASSERT_TRUE(zbtest::reported(t->set_deleted()));
    EXPECT_TRUE(t->is_deleted());
    zbtest::reported(t->put(0, Value::string("y")));
    zbtest::reported(t->close());
  }
  std::string b = read_file("del.dbf");
  EXPECT_EQ(b.substr(1, 3), std::string("\x50\x01\x02", 3));
  // The star is still there although the put came after the deletion, so storing a field does not
  // revive the record.
  EXPECT_EQ(b.substr(66, 3), "*y ");
  EXPECT_EQ(b.size(), 66u + 2 * 3 + 1);
}

// The two extremes of pack: with nothing left the file shrinks to 66 bytes of header plus the end
// marker, and with nothing to drop it must stay identical.
TEST_F(DbfTest, PackAllDeletedAndNoneDeleted) {
  {
    auto t = zbtest::create_table("pk", {field("A", 'C', 3)});
    for (int i = 0; i < 4; ++i) {
      zbtest::reported(t->append_blank());
      zbtest::reported(t->set_deleted());
    }
    ASSERT_TRUE(zbtest::reported(t->pack()));
    EXPECT_EQ(t->record_count(), 0u);
    EXPECT_FALSE(t->positioned());
    zbtest::reported(t->close());
    std::string b = read_file("pk.dbf");
    EXPECT_EQ(b.size(), 67u);
    EXPECT_EQ(b.back(), '\x1A');
    EXPECT_EQ(u32_at(b, 4), 0u);
  }
  {
    auto t = zbtest::create_table("pn", {field("A", 'C', 3)});
    for (int i = 0; i < 4; ++i) {
      zbtest::reported(t->append_blank());
      zbtest::reported(t->put(0, Value::string(std::to_string(i))));
    }
    zbtest::reported(t->close());
    // The old date is part of the comparison, so a pack that finds no deleted records may not even
    // refresh the header.
    std::string old = set_header_date(read_file("pn.dbf"), 90, 3, 4);
    write_file("pn.dbf", old);
    t = zbtest::open_table("pn", true, false);
    ASSERT_TRUE(zbtest::reported(t->pack()));
    zbtest::reported(t->close());
    EXPECT_EQ(read_file("pn.dbf"), old);
  }
}

// Pack moves live records down over the deleted ones, and the danger is losing or swapping some
// where one block ends and the next begins. At 701 bytes each, 2000 records come to about 1.4 MB.
TEST_F(DbfTest, PackKeepsTheOrderOfLiveRecords) {
  // Enough records to span several blocks of the pack pass.
  auto t = zbtest::create_table("big", {field("N", 'C', 700)});
  std::vector<std::string> live;
  const int n = 2000;
  for (int i = 1; i <= n; ++i) {
    zbtest::reported(t->append_blank());
    std::string v = "rec" + std::to_string(i);
    zbtest::reported(t->put(0, Value::string(v)));
    // Every third record leaves small gaps, and 501 to 899 form one long deleted run. That removes
    // 666 + 266 records and leaves 1068.
    if (i % 3 == 0 || (i > 500 && i < 900)) {
      zbtest::reported(t->set_deleted());
    } else {
      live.push_back(v);
    }
  }
  ASSERT_TRUE(zbtest::reported(t->pack()));
  ASSERT_EQ(t->record_count(), live.size());
  // Pack ends on the first remaining record, wherever the table stood before.
  EXPECT_EQ(t->recno(), 1u);
  for (uint32_t i = 1; i <= live.size(); ++i) {
    zbtest::reported(t->go_to(i));
    ASSERT_EQ(zb::TRIM(t->field_bytes(0)), live[i - 1]);
    ASSERT_FALSE(t->is_deleted());
  }
  zbtest::reported(t->close());
  std::string b = read_file("big.dbf");
  EXPECT_EQ(b.size(), 66u + live.size() * 701 + 1);
  EXPECT_EQ(u32_at(b, 4), live.size());
}

// Random mix of appends, changes and reads in and out of order, checked
// against a model, then against the bytes on disk.
TEST_F(DbfTest, BufferedIoAlwaysShowsTheLatestData) {
  // The fixed seed makes a failure repeatable. The mix favours no single pattern: about four steps
  // in ten append, two change a record, two walk forward and two read one record at random, so
  // changes still in memory are often read back before they are written.
  std::mt19937 rng(7);
  auto t = zbtest::create_table("mix", {field("K", 'C', 12), field("V", 'N', 8)});
  std::vector<std::string> model;  // record bytes
  // An ASSERT in a lambda leaves only the lambda, so after a mismatch the loop goes on and reports
  // further ones.
  auto check = [&](uint32_t n) {
    zbtest::reported(t->go_to(n));
    ASSERT_EQ(std::string(t->record_bytes()), model[n - 1]) << n;
  };
  for (int step = 0; step < 20000; ++step) {
    int op = rng() % 10;
    if (op < 4 || model.empty()) {
      zbtest::reported(t->append_blank());
      zbtest::reported(t->put(0, Value::string("a" + std::to_string(step))));
      zbtest::reported(t->put(1, Value::integer(step)));
      model.push_back(std::string(t->record_bytes()));
    } else if (op < 6) {
      uint32_t n = 1 + rng() % model.size();
      zbtest::reported(t->go_to(n));
      // The minus binds first, so the values run from -9999 to 0 and fit in the eight places of V.
      zbtest::reported(t->put(1, Value::integer(-step % 10000)));
      if (rng() % 4 == 0) zbtest::reported(t->set_deleted());
      // The model takes over what the table shows right after the change. The later checks then
      // prove that these bytes survive moves to other records, and the last loop that they reached
      // the file.
      model[n - 1] = std::string(t->record_bytes());
    } else if (op < 8) {
      uint32_t from = 1 + rng() % model.size();
      // Runs of up to 300 records in order exercise reading ahead, which must not bring back an
      // old copy of a record changed in memory.
      for (uint32_t n = from; n <= model.size() && n < from + 300; ++n) check(n);
    } else {
      check(1 + rng() % model.size());
    }
  }
  for (uint32_t n = 1; n <= model.size(); ++n) check(n);
  zbtest::reported(t->close());
  std::string b = read_file("mix.dbf");
  ASSERT_EQ(b.size(), 98u + model.size() * 21 + 1);
  for (size_t i = 0; i < model.size(); ++i) {
    ASSERT_EQ(b.substr(98 + i * 21, 21), model[i]) << i;
  }
}

// Walking through a table in order must not cost one read per record. With 10000 records and fewer
// than 100 reads, a read has to bring in more than 100 records on average.
TEST_F(DbfTest, SequentialWalkReadsInBlocks) {
  {
    auto t = zbtest::create_table("walk", {field("W", 'C', 100)});
    for (int i = 0; i < 10000; ++i) {
      zbtest::reported(t->append_blank());
      zbtest::reported(t->put(0, Value::string(std::to_string(i))));
    }
    zbtest::reported(t->close());
  }
  auto t = zbtest::open_table("walk", true, false);
  // Resetting after the open keeps the reads of the header and descriptors out of the count.
  os::reset_op_counts();
  for (uint32_t n = 1; n <= 10000; ++n) {
    zbtest::reported(t->go_to(n));
    ASSERT_EQ(zb::TRIM(t->field_bytes(0)), std::to_string(n - 1));
  }
  EXPECT_LT(os::op_count(os::Op::Read), 100u);
  // Jumping around reads single records and still sees the right data.
  std::mt19937 rng(3);
  // No limit on the reads here, only on correctness: a block kept from the walk must not be taken
  // for the one that holds record n.
  for (int i = 0; i < 500; ++i) {
    uint32_t n = 1 + rng() % 10000;
    zbtest::reported(t->go_to(n));
    ASSERT_EQ(zb::TRIM(t->field_bytes(0)), std::to_string(n - 1));
  }
}

// Each append is followed by a put into the same record, so writing on either call would take
// thousands of writes. Fewer than 50 for 5000 records means over 100 records per write.
TEST_F(DbfTest, AppendsAreWrittenInBatches) {
  auto t = zbtest::create_table("batch", {field("W", 'C', 600)});
  os::reset_op_counts();
  for (int i = 0; i < 5000; ++i) {
    zbtest::reported(t->append_blank());
    zbtest::reported(t->put(0, Value::string("x")));
  }
  // Close before counting, because records still in memory are written at this point and belong to
  // the total.
  zbtest::reported(t->close());
  EXPECT_LT(os::op_count(os::Op::Write), 50u);
  EXPECT_EQ(read_file("batch.dbf").size(), 34u + 32 + 5000 * 601 + 1);
}

// Changes are scattered over a walk: every seventh record is deleted and every thousandth
// rewritten, 2875 different records in all. Fewer than 100 writes are possible only if
// neighbouring changes go out together, along with the unchanged records between them. Those must
// keep their bytes, which is why every record is compared afterwards.
TEST_F(DbfTest, SparseChangesInAWalkAreWrittenInBlocks) {
  {
    auto t = zbtest::create_table("sparse", {field("W", 'C', 50)});
    for (int i = 0; i < 20000; ++i) {
      zbtest::reported(t->append_blank());
      zbtest::reported(t->put(0, Value::string(std::to_string(i))));
    }
    zbtest::reported(t->close());
  }
  std::string before = read_file("sparse.dbf");
  auto t = zbtest::open_table("sparse", true, false);
  os::reset_op_counts();
  for (uint32_t n = 1; n <= 20000; ++n) {
    zbtest::reported(t->go_to(n));
    if (n % 7 == 0) zbtest::reported(t->set_deleted());
    if (n % 1000 == 0) zbtest::reported(t->put(0, Value::string("changed")));
  }
  zbtest::reported(t->close());
  EXPECT_LT(os::op_count(os::Op::Write), 100u);
  std::string after = read_file("sparse.dbf");
  ASSERT_EQ(after.size(), before.size());
  for (uint32_t n = 1; n <= 20000; ++n) {
    std::string want = before.substr(66 + (n - 1) * 51, 51);
    // Both changes can meet in one record, as in 7000 and 14000, so they are applied one after the
    // other and not as alternatives.
    if (n % 7 == 0) want[0] = '*';
    if (n % 1000 == 0) want.replace(1, 50, "changed" + std::string(43, ' '));
    ASSERT_EQ(after.substr(66 + (n - 1) * 51, 51), want) << n;
  }
  EXPECT_EQ(after.substr(0, 66), before.substr(0, 66));  // no header write
}

// ---- errors --------------------------------------------------------------

TEST_F(DbfTest, OpenErrors) {
  // The error names the file with the extension that was added, not the name as given.
  EXPECT_FALSE(zbtest::open_table("missing", true, false));
  {
    const RtError& e = only_error();
    EXPECT_EQ(e.subsystem, "DBFNTX");
    EXPECT_EQ(e.description, "Open error");
    EXPECT_EQ(e.gencode, EG_OPEN);
    EXPECT_EQ(e.subcode, 1001);
    EXPECT_EQ(e.oscode, 2);
    EXPECT_EQ(e.filename, "missing.dbf");
    EXPECT_TRUE(e.can_retry);
    EXPECT_TRUE(e.can_default);
  }
  // Retry really opens again: the handler makes the file appear.
  errors.clear();
  // One answer for one error. The handler runs before the answer is acted on, so the second
  // attempt inside the same open_table call finds the file.
  answers = {ErrorAnswer::Retry};
  on_error = [](const RtError&) { write_file("late.dbf", raw_table({{"A", 'C', 1, 0}}, {" x"})); };
  auto t = zbtest::open_table("late", true, false);
  ASSERT_TRUE(t);
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(t->record_count(), 1u);
  // Without this the handler would rewrite late.dbf, which is open by now, at the next error.
  on_error = nullptr;

  // A second open of an open table: sharing violation.
  errors.clear();
  // The different spelling must still be recognised as the same file.
  EXPECT_FALSE(zbtest::open_table("LATE.dbf", true, false));
  EXPECT_EQ(only_error().oscode, 32);
  EXPECT_EQ(only_error().subcode, 1001);
  zbtest::reported(t->close());
  // Closing gives the name free, so the same open now works.
  EXPECT_TRUE(zbtest::open_table("late", true, false));
}

// Two kinds of failure: the system refuses to create the file, which can be retried, or the field
// list is impossible, where another attempt would change nothing and neither retry nor default is
// offered.
TEST_F(DbfTest, CreateErrors) {
  EXPECT_FALSE(zbtest::create_table("nodir/x", {field("A", 'C', 1)}));
  {
    const RtError& e = only_error();
    EXPECT_EQ(e.description, "Create error");
    EXPECT_EQ(e.gencode, EG_CREATE);
    EXPECT_EQ(e.subcode, 1004);
    EXPECT_EQ(e.filename, "nodir/x.dbf");
    EXPECT_NE(e.oscode, 0);
    EXPECT_TRUE(e.can_retry);
    EXPECT_TRUE(e.can_default);
  }
  // Retry after the directory appears.
  errors.clear();
  answers = {ErrorAnswer::Retry};
  on_error = [](const RtError&) { std::system("mkdir nodir"); };
  EXPECT_TRUE(zbtest::create_table("nodir/x", {field("A", 'C', 1)}));
  on_error = nullptr;
  EXPECT_EQ(errors.size(), 1u);

  struct Case {
    const char* what;
    std::vector<FieldDesc> fields;
    int subcode;
    bool file_left;
  };
  // 2047 descriptors need 32 + 2047 * 32 + 2 = 65538 bytes of header, just over what the two-byte
  // header length can hold (65535). With 2046 it would be 65506.
  std::vector<FieldDesc> many(2047, field("F", 'C', 1));
  std::vector<Case> cases = {
      {"memo field", {field("A", 'C', 1), field("M", 'M', 10)}, 1020, true},
      {"record too long", {field("A", 'C', 40000), field("B", 'C', 40000)}, 1021, true},
      {"too many fields", many, 1021, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    // Clears what the previous case may have left, so that the check for a remaining file speaks
    // for this case alone.
    std::remove("bad.dbf");
    EXPECT_FALSE(zbtest::create_table("bad", c.fields));
    const RtError& e = only_error();
    EXPECT_EQ(e.description, "Create error");
    EXPECT_EQ(e.subcode, c.subcode);
    EXPECT_FALSE(e.can_retry);
    EXPECT_FALSE(e.can_default);
    // Too many fields is noticed before the file is created. The other two are found afterwards
    // and leave an empty file behind.
    EXPECT_EQ(zbtest::file_exists("bad.dbf"), c.file_left);
    if (c.file_left) {
      EXPECT_EQ(read_file("bad.dbf").size(), 0u);
      EXPECT_TRUE(os::remove("bad.dbf", nullptr));  // closed again
    }
  }
  // The largest record that fits.
  errors.clear();
  // One deletion byte more makes 65535, the largest number the two-byte record length can hold.
  // Opening the table again shows that the field length survives in its descriptor.
  auto t = zbtest::create_table("max", {field("A", 'C', 65534)});
  ASSERT_TRUE(t);
  EXPECT_EQ(t->record_length(), 65535u);
  zbtest::reported(t->close());
  t = zbtest::open_table("max", true, false);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->fields()[0].len, 65534u);
  EXPECT_TRUE(errors.empty());
}

// One damaged file and the error its open must raise. can_retry differs with the damage, so it is
// listed per case.
struct Damage {
  const char* what;
  std::string bytes;
  const char* description;
  bool can_retry;
};

TEST_F(DbfTest, DamagedFilesAreRefused) {
#ifdef _WIN32
  GTEST_SKIP() << "repairs a file during the retry while the engine holds it exclusively, which Windows refuses";
#endif
  // 98 bytes of header for two fields, one record of 8 bytes and the end marker. The cases below
  // are all cut from this file or patched into it, apart from the empty one.
  std::string good = raw_table({{"A", 'C', 3, 0}, {"B", 'N', 4, 0}}, {" abc   1"});
  // Overwrites bytes in place, so the length of the file stays the same.
  auto with = [&](size_t off, std::string bytes) {
    std::string b = good;
    b.replace(off, bytes.size(), bytes);
    return b;
  };
  // A literal ends at its first zero byte, which is why zeros are passed as std::string(n, '\0').
  // "\x21\x00" arrives as the single byte 0x21, and the header length still becomes 33 because the
  // byte after it is already zero. A file under 32 bytes is a read error; everything else is
  // corruption. Retry is offered for a wrong version byte or a file that ends too early, but not
  // for a header length or descriptors that make no sense. In "record too long" field A claims
  // 65535 bytes, which no longer fits with the rest of the record.
  std::vector<Damage> cases = {
      {"zero-length file", "", "Read error", true},
      {"short header", good.substr(0, 20), "Read error", true},
      {"version 0x83", with(0, "\x83"), "Corruption detected", true},
      {"version 0x07", with(0, "\x07"), "Corruption detected", true},
      {"version 0x00", with(0, std::string(1, '\0')), "Corruption detected", true},
      {"descriptors cut off", good.substr(0, 40), "Corruption detected", true},
      {"header length beyond the file", with(8, "\xFF\xFF"), "Corruption detected", true},
      {"header length 0", with(8, std::string(2, '\0')), "Corruption detected", false},
      {"header length 33", with(8, "\x21\x00"), "Corruption detected", false},
      {"type letter X", with(32 + 11, "X"), "Corruption detected", false},
      {"memo field", with(32 + 11, "M"), "Corruption detected", false},
      {"empty name", with(32, std::string(11, '\0')), "Corruption detected", false},
      {"blank name", with(32, "   "), "Corruption detected", false},
      {"garbage descriptors", with(32, std::string(64, '\xAB')), "Corruption detected", false},
      {"record too long", with(32 + 16, "\xFF\xFF"), "Corruption detected", false},
      {"terminator first", with(32, "\x0D"), "Corruption detected", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    write_file("dmg.dbf", c.bytes);
    EXPECT_FALSE(zbtest::open_table("dmg", true, false));
    const RtError& e = only_error();
    EXPECT_EQ(e.description, c.description);
    EXPECT_EQ(e.subsystem, "DBFNTX");
    EXPECT_EQ(e.subcode, std::string(c.description) == "Read error" ? 1010 : 1012);
    EXPECT_EQ(e.filename, "dmg.dbf");
    EXPECT_EQ(e.can_retry, c.can_retry);
    EXPECT_TRUE(e.can_default);
    EXPECT_TRUE(os::remove("dmg.dbf", nullptr));  // the refused file was closed
  }
  // Retry after repair opens the table.
  errors.clear();
  // The first attempt fails on the version byte, the handler puts the intact bytes in place, and
  // the same call then succeeds. The open must therefore start again from the header instead of
  // using what it had read.
  write_file("fix.dbf", with(0, "\x83"));
  answers = {ErrorAnswer::Retry};
  on_error = [&](const RtError&) { write_file("fix.dbf", good); };
  auto t = zbtest::open_table("fix", true, false);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->record_count(), 1u);
  EXPECT_EQ(errors.size(), 1u);
}

// The second argument of open_table asks for exclusive use and the third for read-only. Every kind
// of change is refused on a read-only table, and pack also needs exclusive use when the table is
// writable.
TEST_F(DbfTest, ReadOnlyAndSharedTables) {
  write_file("ro.dbf", raw_table({{"A", 'C', 2, 0}}, {" ab", "*cd"}));
  std::string before = read_file("ro.dbf");
  auto t = zbtest::open_table("ro", true, true);
  ASSERT_TRUE(t);
  EXPECT_TRUE(t->readonly());
  EXPECT_EQ(t->get(0).s, "ab");
  struct {
    const char* what;
    std::function<Status()> op;
  } ops[] = {{"put", [&] { return t->put(0, Value::string("x")); }},
             {"delete", [&] { return t->set_deleted(); }},
             {"append", [&] { return t->append_blank(); }},
             {"pack", [&] { return t->pack(); }},
             {"header", [&] { return t->write_header(); }}};
  for (const auto& o : ops) {
    SCOPED_TRACE(o.what);
    errors.clear();
    EXPECT_FALSE(zbtest::reported(o.op()));
    const RtError& e = only_error();
    EXPECT_EQ(e.description, "Write not allowed");
    EXPECT_EQ(e.subcode, 1025);
    EXPECT_EQ(e.gencode, EG_READONLY);
  }
  // The refused append must not have raised the count in memory either.
  EXPECT_EQ(t->record_count(), 2u);
  zbtest::reported(t->close());
  EXPECT_EQ(read_file("ro.dbf"), before);

  errors.clear();
  t = zbtest::open_table("ro", false, false);
  ASSERT_TRUE(t);
  EXPECT_FALSE(zbtest::reported(t->pack()));
  EXPECT_EQ(only_error().description, "Exclusive required");
  EXPECT_EQ(only_error().subcode, 1023);
}

// Faults are injected below the table to see how failed input and output surface: a read that
// returns too few bytes, then a write that finds the disk full.
TEST_F(DbfTest, ShortReadAndShortWrite) {
  write_file("io.dbf", raw_table({{"A", 'C', 2, 0}}, {" ab", " cd"}));
  auto t = zbtest::open_table("io", true, false);
  ASSERT_TRUE(t);
  os::Fault f;
  f.op = os::Op::Read;
  f.nth = 1;
  f.short_count = true;
  // nth counts from the last reset, so without it the reads of the open would count and the fault
  // would miss its target.
  os::reset_op_counts();
  os::set_fault(f);
  zbtest::reported(t->go_to(2));
  // get returns a value and has no status of its own, so a record that could not be read shows
  // blanks. take_read_failure is the way to ask for the failure behind them, and the steps
  // together must raise exactly one error.
  EXPECT_EQ(t->get(0).s, "  ");
  zbtest::reported(t->take_read_failure());
  os::clear_fault();
  {
    const RtError& e = only_error();
    EXPECT_EQ(e.description, "Read error");
    EXPECT_EQ(e.subcode, 1010);
    EXPECT_FALSE(e.can_retry);
    EXPECT_FALSE(e.can_default);
  }
  errors.clear();
  // With the fault gone the table works again; the failed read has not spoiled it.
  zbtest::reported(t->go_to(1));
  EXPECT_EQ(t->get(0).s, "ab");
  // Done before the fault is armed, because the change stays in memory and it is close that has to
  // write it. The failure must then come out of close and not get lost.
  zbtest::reported(t->put(0, Value::string("zz")));
  f.op = os::Op::Write;
  f.nth = 1;
  // The same Fault object is used again, so the setting of the read case has to be undone.
  f.short_count = false;
  f.errnum = ENOSPC;
  f.sticky = true;
  os::reset_op_counts();
  os::set_fault(f);
  EXPECT_FALSE(zbtest::reported(t->close()));
  os::clear_fault();
  // Close may raise more than one error while writing fails, so only the first is examined. ENOSPC
  // is reported there as oscode 112.
  ASSERT_FALSE(errors.empty());
  EXPECT_EQ(errors[0].description, "Write error");
  EXPECT_EQ(errors[0].subcode, 1011);
  EXPECT_EQ(errors[0].oscode, 112);
}

// ---- an outside reader ------------------------------------------------------

TEST_F(DbfTest, IndependentReaderAgrees) {
  if (std::system("/usr/bin/python3 -c 'import dbfread' 2>/dev/null") != 0) {
    GTEST_SKIP() << "python3-dbfread is not installed";
  }
  auto t = zbtest::create_table("ext", {field("NAME", 'C', 300), field("CNT", 'N', 10),
                                    field("AMT", 'N', 8, 2), field("OK", 'L', 1),
                                    field("DAY", 'D', 8)});
  ASSERT_TRUE(t);
  for (int i = 0; i < 3; ++i) {
    zbtest::reported(t->append_blank());
    zbtest::reported(t->put(0, Value::string("name" + std::to_string(i))));
    zbtest::reported(t->put(1, Value::integer(i * 1000 - 5)));
    zbtest::reported(t->put(2, Value::number(i + 0.25, 10, 2)));
    zbtest::reported(t->put(3, Value::logical(i % 2 == 0)));
    zbtest::reported(t->put(4, Value::date_ymd(20240101 + i)));
  }
  // The deleted record still counts in the header, hence 3 in total, with 2 live and 1 deleted in
  // the first line of output.
  zbtest::reported(t->go_to(2));
  zbtest::reported(t->set_deleted());
  // The script reads the file from another process, so everything must be on disk before it
  // starts.
  zbtest::reported(t->close());
  std::string script =
      "import dbfread\n"
      "t = dbfread.DBF('ext.dbf', load=True)\n"
      "print(len(t.records), len(t.deleted), t.header.numrecords)\n"
      "print([(f.name, f.type, f.length, f.decimal_count) for f in t.fields])\n"
      "for r in t.records: print(r['NAME'], r['CNT'], r['AMT'], r['OK'], r['DAY'])\n"
      "for r in t.deleted: print(r['NAME'])\n";
  write_file("read.py", script);
  // Error output goes to the same file, so if the script fails the message shows its traceback.
  ASSERT_EQ(std::system("/usr/bin/python3 read.py > out.txt 2>&1"), 0) << read_file("out.txt");
  EXPECT_EQ(read_file("out.txt"),
            "2 1 3\n"
            "[('NAME', 'C', 300, 0), ('CNT', 'N', 10, 0), ('AMT', 'N', 8, 2), ('OK', 'L', 1, 0), "
            "('DAY', 'D', 8, 0)]\n"
            "name0 -5 0.25 True 2024-01-01\n"
            "name2 1995 2.25 True 2024-01-03\n"
            "name1\n");
}

}  // namespace

// The 32-bit record count, lowered: the append past it is refused with an
// error that names the limit, and the table keeps the records it has.
TEST_F(DbfTest, RecordLimitIsNamedAndTheTableStaysWhole) {
  auto t = zbtest::create_table("lim", {field("W", 'C', 4)});
  ASSERT_TRUE(t);
  // The limit is set through a free function and not on the table, so it has to be put back by
  // hand. This is done right after the refused append, ahead of the ASSERT that follows, which
  // could end the test early.
  dbf_set_record_limit(3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(zbtest::reported(t->append_blank()));
  EXPECT_FALSE(zbtest::reported(t->append_blank()));
  dbf_set_record_limit(0);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subcode, 1015);
  EXPECT_EQ(errors[0].description, "Record limit (3 records) reached");
  // The refusal must not prevent a normal close: the count on disk is 3, with no trace of a fourth
  // record.
  ASSERT_TRUE(zbtest::reported(t->close()));
  const std::string bytes = read_file("lim.dbf");
  EXPECT_EQ(u32_at(bytes, 4), 3u);
  EXPECT_EQ(bytes.size(), 32u + 32u + 2u + 3u * 5u + 1u);   // header, records, 0x1A
}
