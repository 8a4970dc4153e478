// Structure tables and table creation from structure arrays.
#include <gtest/gtest.h>

#include "runtime/os_file.h"
#include "runtime/strings.h"
#include "support/table_commands.h"
#include "support/table_fixture.h"
#include "table/structure.h"
#include "table/workarea.h"

using namespace zb;
using zbtest::field;
using zbtest::read_file;
using zbtest::u16_at;

namespace {

class StructTest : public zbtest::TableTest {
 protected:
  // An empty structure table "name" with the given rows; FIELD_DEC is left
  // unassigned when dec is negative.
  struct Row {
    // The values go into the table as given, unchecked, so a test can store rows that a later
    // creation must change or reject.
    std::string name, type;
    int len, dec;
  };
  // Works in the current area and leaves it free. A failed ASSERT in here ends this helper but not
  // the test that called it.
  void make_structure(const std::string& name, const std::vector<Row>& rows) {
    ASSERT_TRUE(__DBCREATE(name));
    // __DBCREATE leaves the new table open; opening it again in the same area takes its place.
    ASSERT_TRUE(DBUSEAREA(false, Value::absent(), name));
    for (const auto& r : rows) {
      DBAPPEND();
      FIELDPUT("FIELD_NAME", Value::string(r.name));
      FIELDPUT("FIELD_TYPE", Value::string(r.type));
      FIELDPUT("FIELD_LEN", Value::integer(r.len));
      if (r.dec >= 0) FIELDPUT("FIELD_DEC", Value::integer(r.dec));
    }
    DBCLOSEAREA();
  }
  // Builds one field description in DBCREATE's order: name, type, length, decimals.
  static Value row(const char* n, const char* t, int64_t l, int64_t d) {
    return Value::array({Value::string(n), Value::string(t), Value::integer(l), Value::integer(d)});
  }
  static Value rows(std::initializer_list<Value> r) { return Value::array(Array(r)); }
};

TEST_F(StructTest, EmptyStructureTable) {
  ASSERT_TRUE(__DBCREATE("tempstru"));
  WorkArea& wa = current_area();
  ASSERT_TRUE(wa.used());
  EXPECT_EQ(wa.alias, "TEMPSTRU");
  EXPECT_EQ(current_area_number(), 1);
  EXPECT_TRUE(DBEOF());
  DBCLOSEAREA();
  std::string b = read_file("tempstru.dbf");
  // The header is 32 bytes, four descriptors of 32 and two closing bytes, 162 in all, and one more
  // byte follows it.
  ASSERT_EQ(b.size(), 163u);
  EXPECT_EQ(u16_at(b, 8), 162u);
  // The deleted mark plus 10 + 1 + 3 + 3.
  EXPECT_EQ(u16_at(b, 10), 18u);
  const char* names[] = {"FIELD_NAME", "FIELD_TYPE", "FIELD_LEN", "FIELD_DEC"};
  const char types[] = {'C', 'C', 'N', 'N'};
  const int lens[] = {10, 1, 3, 3};
  for (int i = 0; i < 4; ++i) {
    std::string d = b.substr(32 + 32 * i, 32);
    // The name takes 11 bytes filled up with zeros; the type is at offset 11, the length at 16 and
    // the decimals at 17.
    std::string name = d.substr(0, 11);
    EXPECT_EQ(name, std::string(names[i]) + std::string(11 - strlen(names[i]), '\0'));
    EXPECT_EQ(d[11], types[i]);
    EXPECT_EQ(d[16], lens[i]);
    EXPECT_EQ(d[17], 0);
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(StructTest, CreateFromAStructureTable) {
  // FIELD_LEN has three digits, so a long C field keeps its length modulo 256 there and the
  // multiples of 256 in FIELD_DEC: 80 + 5 * 256 = 1360 and 100 + 2 * 256 = 612. For N the decimals
  // are real decimals. L and D get their fixed lengths 1 and 8 whatever the row says. Names lose
  // leading blanks, and names and types become upper case.
  make_structure("tempstru", {{"line", "C", 80, 5},
                              {"  Allwords", "c", 100, 2},
                              {"NR", "C", 10, -1},
                              {"cnt", "n", 8, 2},
                              {"ok", "L", 9, 9},
                              {"day", "D", 1, 0}});
  select_area_number(1);
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "tempstru"));  // the source itself is open
  ASSERT_TRUE(__DBCREATE("records", Value::string("tempstru")));
  EXPECT_EQ(current_area().alias, "RECORDS");
  // An open table could not be removed, so this shows that the new table has taken over the area.
  EXPECT_TRUE(os::remove("tempstru.dbf", nullptr));  // source closed
  Value s = DBSTRUCT();
  ASSERT_EQ(s.arr->size(), 6u);
  struct {
    const char* name;
    const char* type;
    int len, dec;
  } want[] = {{"LINE", "C", 1360, 0}, {"ALLWORDS", "C", 612, 0}, {"NR", "C", 10, 0},
              {"CNT", "N", 8, 2},     {"OK", "L", 1, 0},         {"DAY", "D", 8, 0}};
  for (size_t i = 0; i < 6; ++i) {
    const Array& f = *(*s.arr)[i].arr;
    EXPECT_EQ(f[0].s, want[i].name);
    EXPECT_EQ(f[1].s, want[i].type);
    EXPECT_EQ(f[2].i, want[i].len) << want[i].name;
    EXPECT_EQ(f[3].i, want[i].dec) << want[i].name;
  }
  EXPECT_TRUE(errors.empty());
}

TEST_F(StructTest, CopyStructureRoundTrip) {
  // The three fields cover a C length above 255, a short one and an N with decimals, one for each
  // way the length and decimals are stored.
  auto t = zbtest::create_table("records", {field("LINE", 'C', 1360), field("NR", 'C', 10),
                                        field("CNT", 'N', 6, 1)});
  zbtest::reported(t->close());
  select_area_number(2);
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "records"));
  DBAPPEND();
  DBAPPEND();
  // Going back to the first of two records gives a position that the copy could disturb; RECNO is
  // checked after it.
  DBGOTO(1);
  ASSERT_TRUE(__DBCOPYXSTRUCT("tempstru"));
  EXPECT_EQ(current_area_number(), 2);
  EXPECT_EQ(current_area().alias, "RECORDS");
  EXPECT_EQ(RECNO(), 1u);
  // Area 1 was free before the call and must be free again, so the copy leaves no table open in
  // it.
  EXPECT_EQ(area_if_used(1), nullptr);

  select_area_number(1);
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "tempstru"));  // closed: opens again
  // One row for each field of the source, not for its records.
  EXPECT_EQ(LASTREC(), 3u);
  std::vector<std::string> got;
  DBEVAL([&] {
    got.push_back(TRIM(FIELDGET("FIELD_NAME").s) + " " + FIELDGET("FIELD_TYPE").s + " " +
                  std::to_string(FIELDGET("FIELD_LEN").i) + " " +
                  std::to_string(FIELDGET("FIELD_DEC").i));
    return Value();
  });
  // 1360 is stored as 80 and 5, since 5 * 256 + 80 = 1360.
  EXPECT_EQ(got, (std::vector<std::string>{"LINE C 80 5", "NR C 10 0", "CNT N 6 1"}));
  ASSERT_TRUE(__DBCREATE("again", Value::string("tempstru")));
  Value s = DBSTRUCT();
  // Creating a table from the copied structure joins the two parts again, which closes the round
  // trip.
  EXPECT_EQ((*(*s.arr)[0].arr)[2].i, 1360);
  EXPECT_TRUE(errors.empty());

  // Nothing to describe: no file.
  select_area_number(7);
  EXPECT_FALSE(__DBCOPYXSTRUCT("none"));
  EXPECT_FALSE(zbtest::file_exists("none.dbf"));
  EXPECT_TRUE(DBSTRUCT().arr->empty());
}

TEST_F(StructTest, KeepOpenMeanings) {
  Value st = rows({row("A", "C", 5, 0)});
  // With "busy" in area 1, the first free area is 2. The three calls below build on each other:
  // each starts from the areas the one before left behind.
  select_area_number(1);
  auto t = zbtest::create_table("busy", {field("X", 'C', 1)});
  zbtest::reported(t->close());
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "busy"));

  // Not a logical: created in a free area, closed, area 1 current again.
  ASSERT_TRUE(DBCREATE(Value::string("k1"), st));
  EXPECT_EQ(current_area_number(), 1);
  EXPECT_EQ(current_area().alias, "BUSY");
  // The area that k1 was created in is free again, and the file can be removed.
  EXPECT_EQ(area_if_used(2), nullptr);
  EXPECT_TRUE(os::remove("k1.dbf", nullptr));

  // True: the first free area becomes current.
  ASSERT_TRUE(DBCREATE(Value::string("k2"), st, Value::absent(), Value::logical(true)));
  EXPECT_EQ(current_area_number(), 2);
  EXPECT_EQ(current_area().alias, "K2");
  // Opening k2 beside it did not close "busy".
  ASSERT_NE(area_if_used(1), nullptr);

  // False: replaces the table of the current area.
  ASSERT_TRUE(DBCREATE(Value::string("k3"), st, Value::absent(), Value::logical(false),
                       Value::string("third")));
  EXPECT_EQ(current_area_number(), 2);
  EXPECT_EQ(current_area().alias, "THIRD");
  // k2 gave up area 2 to k3, so its file is no longer open. The alias comes from the last argument
  // instead of the file name.
  EXPECT_TRUE(os::remove("k2.dbf", nullptr));
  EXPECT_TRUE(errors.empty());
}

TEST_F(StructTest, CreateValidation) {
  // An empty area other than the first, so that a failed call which leaves a table open or changes
  // the area is noticed.
  select_area_number(3);
  struct Case {
    const char* what;
    Value file, structure;
    // True where the call raises an argument error, false where it fails without raising one: an
    // empty name, or fields that add up to 70000 bytes, more than a 16-bit record length can hold.
    bool argument_error;
  } cases[] = {
      {"file not a string", Value::integer(1), rows({row("A", "C", 1, 0)}), true},
      {"structure not an array", Value::string("v"), Value::string("x"), true},
      {"row too short", Value::string("v"),
       rows({Value::array({Value::string("A"), Value::string("C"), Value::integer(1)})}), true},
      {"row of wrong kinds", Value::string("v"),
       rows({Value::array({Value::string("A"), Value::string("C"), Value::string("1"),
                           Value::integer(0)})}),
       true},
      {"N longer than 255", Value::string("v"), rows({row("A", "N", 300, 0)}), true},
      {"unknown type", Value::string("v"), rows({row("A", "M", 10, 0)}), true},
      {"empty type", Value::string("v"), rows({row("A", "", 10, 0)}), true},
      {"empty name", Value::string("v"), rows({row(" \t ", "C", 10, 0)}), false},
      {"record too long", Value::string("v"),
       rows({row("A", "C", 40000, 0), row("B", "C", 30000, 0)}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Errors pile up across cases, and each case checks its own.
    errors.clear();
    EXPECT_FALSE(DBCREATE(c.file, c.structure, Value::absent(), Value::logical(false)));
    EXPECT_FALSE(zbtest::file_exists("v.dbf"));
    EXPECT_FALSE(current_area().used());
    EXPECT_EQ(current_area_number(), 3);
    if (c.argument_error) {
      const RtError& e = only_error();
      EXPECT_EQ(e.subsystem, "DBCMD");
      EXPECT_EQ(e.description, "Argument error");
      EXPECT_EQ(e.subcode, 1014);
      EXPECT_EQ(e.operation, "DBCREATE");
    } else {
      EXPECT_TRUE(errors.empty());
    }
  }
  // Negative lengths count as 0, lengths wrap at 16 bits, long names are cut.
  errors.clear();
  // 65536 + 7 wraps to 7. In an array the decimals of a C field are dropped, not counted as
  // multiples of 256 as in a structure table: 7 with 3 stays 7 and does not become 775. Two fields
  // may share the name DUP.
  ASSERT_TRUE(DBCREATE(Value::string("w"),
                       rows({row("averyveryverylongname", "C", 65536 + 7, 3), row("z", "c", -4, 0),
                             row("dup", "N", 5, -2), row("dup", "N", 5, 2)}),
                       Value::absent(), Value::logical(false)));
  Value s = DBSTRUCT();
  ASSERT_EQ(s.arr->size(), 4u);
  EXPECT_EQ((*(*s.arr)[0].arr)[0].s, "AVERYVERYV");
  EXPECT_EQ((*(*s.arr)[0].arr)[2].i, 7);
  EXPECT_EQ((*(*s.arr)[0].arr)[3].i, 0);
  EXPECT_EQ((*(*s.arr)[1].arr)[2].i, 0);
  // Negative decimals count as 0 too.
  EXPECT_EQ((*(*s.arr)[2].arr)[3].i, 0);
  EXPECT_EQ((*(*s.arr)[3].arr)[0].s, "DUP");
  EXPECT_TRUE(errors.empty());
}

TEST_F(StructTest, BrokenSourceClosesTheArea) {
  // FIELD_NAME is there but the other structure fields are missing, so the source opens and the
  // failure comes while it is being used.
  auto t = zbtest::create_table("notstru", {field("FIELD_NAME", 'C', 10), field("OTHER", 'C', 1)});
  zbtest::reported(t->close());
  select_area_number(2);
  EXPECT_FALSE(__DBCREATE("x", Value::string("notstru")));
  EXPECT_FALSE(current_area().used());
  EXPECT_EQ(only_error().description, "Variable does not exist");
  // The failed creation has closed its source again, and no new file is left behind.
  EXPECT_TRUE(os::remove("notstru.dbf", nullptr));
  EXPECT_FALSE(zbtest::file_exists("x.dbf"));

  errors.clear();
  EXPECT_FALSE(__DBCREATE("x", Value::string("missing")));
  EXPECT_EQ(only_error().description, "Open error");
  EXPECT_FALSE(current_area().used());
  EXPECT_EQ(current_area_number(), 2);

  // A row the creation rejects.
  errors.clear();
  // 300 fits the three digits of FIELD_LEN, so the row can be stored; it is refused later, with
  // the subcode DBCREATE uses for an N field longer than 255.
  make_structure("badstru", {{"A", "N", 300, 0}});
  select_area_number(2);
  EXPECT_FALSE(__DBCREATE("x", Value::string("badstru")));
  EXPECT_EQ(only_error().subcode, 1014);
  // The source was open in this area when the row was refused, and it must be closed on that path
  // too.
  EXPECT_FALSE(current_area().used());
  EXPECT_FALSE(zbtest::file_exists("x.dbf"));
}

}  // namespace
