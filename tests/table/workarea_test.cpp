// Work areas: selection, opening, aliases, navigation, DBEVAL, filters,
// field access, errors, and the hooks for a controlling order.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>

#include "runtime/error.h"
#include "runtime/os_file.h"
#include "runtime/strings.h"
#include "support/fault_injector.h"
#include "support/table_commands.h"
#include "support/table_fixture.h"
#include "table/engine_state.h"
#include "table/workarea.h"

using namespace zb;
using zbtest::field;
using zbtest::read_file;
using zbtest::u32_at;

namespace {

class AreaTest : public zbtest::TableTest {
 protected:
  // A closed table "name" with field NR C 10 holding 1..n.
  void make_numbers(const std::string& name, int n) {
    // A record takes 16 bytes: the flag, 10 for NR and 5 for CNT. The header takes 98, so record r
    // starts at 98 + (r - 1) * 16. The byte offsets and file sizes in the tests below all rest on
    // this layout.
    auto t = zbtest::create_table(name, {field("NR", 'C', 10), field("CNT", 'N', 5)});
    ASSERT_TRUE(t);
    for (int i = 1; i <= n; ++i) {
      zbtest::reported(t->append_blank());
      zbtest::reported(t->put(0, Value::string(std::to_string(i))));
      zbtest::reported(t->put(1, Value::integer(i)));
    }
    zbtest::reported(t->close());
  }
  std::string nr() { return TRIM(FIELDGET("NR").s); }
};

TEST_F(AreaTest, SelectAreaRules) {
  make_numbers("records", 2);
  DBSELECTAREA(Value::string("1"));
  // No alias is given, so the area takes the file name in upper case.
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "records", Value::absent(), Value::absent(), false));
  EXPECT_EQ(current_area().alias, "RECORDS");
  // Digits at the start of a string are read as a number and the rest is ignored. Zero, negative
  // numbers and numbers above 65534 pick the lowest free area, which is 2 while records is open in
  // 1. One letter names an area by its place in the alphabet, K being 11, but m gives 2 and not
  // 13. Other words are looked up as aliases in any letter case, and only the first word counts.
  struct Case {
    Value arg;
    int area;
  } cases[] = {
      {Value::string("2"), 2},     {Value::string("  3abc"), 3}, {Value::string("0"), 2},
      {Value::integer(0), 2},      {Value::integer(-4), 2},      {Value::integer(70000), 2},
      {Value::string("99999"), 2}, {Value::integer(65534), 65534},
      {Value::string("b"), 2},     {Value::string("K"), 11},     {Value::string("c extra"), 3},
      {Value::string("m"), 2},     {Value::string("records"), 1}, {Value::string(" Records x"), 1},
      {Value::integer(7), 7},
  };
  for (const auto& c : cases) {
    // No case expects area 5, so an argument that had no effect would be noticed.
    select_area_number(5);
    DBSELECTAREA(c.arg);
    EXPECT_EQ(current_area_number(), c.area) << (c.arg.is_string() ? c.arg.s : "number");
  }
  EXPECT_TRUE(errors.empty());
  // A digit string is never an alias, even when such an area holds a table.
  select_area_number(2);
  EXPECT_FALSE(current_area().used());
  EXPECT_TRUE(DBEOF());
}

TEST_F(AreaTest, UnknownAliasIsRetriedThenGivenUp) {
  make_numbers("late", 1);
  select_area_number(4);
  // One answer is used up per error. Retry looks the alias up again, which raises the second
  // error, and Default then gives up with area 4 still current.
  answers = {ErrorAnswer::Retry, ErrorAnswer::Default};
  DBSELECTAREA(Value::string("nosuch"));
  EXPECT_EQ(current_area_number(), 4);
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].subsystem, "BASE");
  EXPECT_EQ(errors[0].description, "Alias does not exist");
  EXPECT_EQ(errors[0].subcode, 1002);
  EXPECT_EQ(errors[0].gencode, EG_NOALIAS);
  EXPECT_EQ(errors[0].operation, "nosuch");
  EXPECT_TRUE(errors[0].can_retry);
  EXPECT_FALSE(errors[0].can_default);

  // Retry after the alias appears selects it.
  errors.clear();
  answers = {ErrorAnswer::Retry};
  // The hook runs while the error is being handled, before the answer takes effect. It opens a
  // table under the missing alias in area 9 and goes back to area 4, so that only the repeated
  // lookup can move the selection to 9.
  on_error = [](const RtError&) {
    select_area_number(9);
    DBUSEAREA(false, Value::absent(), "late", Value::string("nosuch"));
    select_area_number(4);
  };
  DBSELECTAREA(Value::string("NOSUCH"));
  on_error = nullptr;
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(current_area_number(), 9);
}

TEST_F(AreaTest, UseOverAnOpenTableClosesItFirst) {
  make_numbers("aa", 2);
  make_numbers("bb", 1);
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "aa"));
  ASSERT_TRUE(DBAPPEND());
  FIELDPUT("NR", Value::string("new"));
  // The new record of aa is still in memory here. Opening bb in the same area has to write it and
  // the new record count before aa is closed.
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "bb"));
  EXPECT_EQ(current_area().alias, "BB");
  EXPECT_EQ(LASTREC(), 1u);
  std::string a = read_file("aa.dbf");
  EXPECT_EQ(u32_at(a, 4), 3u);
  EXPECT_EQ(a.size(), 98u + 3 * 16 + 1);
  // Record 3 starts at 98 + 32 = 130; the 11 bytes are its flag and the NR field.
  EXPECT_EQ(a.substr(98 + 2 * 16, 11), " new       ");
  EXPECT_TRUE(os::remove("aa.dbf", nullptr));  // no longer held
}

TEST_F(AreaTest, UseErrors) {
  make_numbers("t", 1);
  // A second open in another area fails and leaves that area empty.
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "t"));
  select_area_number(2);
  // The name differs in letter case and extension and the alias is new, yet it is the file already
  // open in area 1, so the open must still be refused.
  EXPECT_FALSE(DBUSEAREA(false, Value::absent(), "T.DBF", Value::string("OTHER")));
  EXPECT_FALSE(current_area().used());
  EXPECT_EQ(only_error().description, "Open error");
  EXPECT_EQ(only_error().oscode, 32);
  EXPECT_EQ(current_area_number(), 2);

  // Driver and alias are Values so that a row can leave them absent. An alias of a single area
  // letter, or M, is refused as already in use even when no table has it. Argument errors do not
  // offer a default, while a missing file and a bad alias do.
  struct Case {
    const char* what;
    std::string file;
    Value driver, alias;
    const char* subsystem;
    const char* description;
    int subcode;
    bool can_default;
  } cases[] = {
      {"missing file", "nofile", Value::absent(), Value::absent(), "DBFNTX", "Open error", 1001,
       true},
      {"no file name", "", Value::absent(), Value::absent(), "DBCMD", "Argument error", 1005,
       false},
      {"unknown driver", "t", Value::string("sdfx"), Value::absent(), "DBCMD", "Argument error",
       1015, false},
      {"alias with a digit first", "t", Value::absent(), Value::string("1A"), "DBCMD",
       "Illegal characters in alias", 1010, true},
      {"alias with a dash", "t", Value::absent(), Value::string("A-B"), "DBCMD",
       "Illegal characters in alias", 1010, true},
      {"alias of an area letter", "t", Value::absent(), Value::string("c"), "DBCMD",
       "Alias already in use", 1011, true},
      {"alias M", "t", Value::absent(), Value::string("M "), "DBCMD", "Alias already in use", 1011,
       true},
      {"alias in use", "t", Value::absent(), Value::string("t"), "DBCMD", "Alias already in use",
       1011, true},
  };
  DBCLOSEALL();
  make_numbers("u", 1);
  select_area_number(1);
  // Table u takes the alias T, so the last row clashes over the alias while the file t itself is
  // free to be opened.
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "u", Value::string("T")));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    errors.clear();
    // The area is empty before each case and must be both empty and current after the failure.
    select_area_number(3);
    EXPECT_FALSE(DBUSEAREA(false, c.driver, c.file, c.alias));
    EXPECT_FALSE(current_area().used());
    EXPECT_EQ(current_area_number(), 3);
    const RtError& e = only_error();
    EXPECT_EQ(e.subsystem, c.subsystem);
    EXPECT_EQ(e.description, c.description);
    EXPECT_EQ(e.subcode, c.subcode);
    EXPECT_EQ(e.can_default, c.can_default);
    if (c.file == "nofile") {
      // The error gives the name with the extension that was added, not the name as passed in.
      EXPECT_EQ(e.filename, "nofile.dbf");
      EXPECT_EQ(e.oscode, 2);
    }
  }
  // A refused alias closed the table again.
  errors.clear();
  select_area_number(3);
  EXPECT_TRUE(DBUSEAREA(false, Value::absent(), "t", Value::string("")));
  EXPECT_EQ(current_area().alias, "");
  EXPECT_TRUE(errors.empty());
}

TEST_F(AreaTest, CloseAllAndTheCurrentArea) {
  make_numbers("aa", 1);
  make_numbers("bb", 1);
  select_area_number(5);
  // With no table open, closing all leaves the current area alone. Further down, with two tables
  // open, the same call ends in area 1.
  DBCLOSEALL();
  EXPECT_EQ(current_area_number(), 5);

  select_area_number(1);
  DBUSEAREA(false, Value::absent(), "aa");
  select_area_number(2);
  DBUSEAREA(false, Value::absent(), "bb");
  EXPECT_EQ(lowest_free_area(), 3);
  DBCLOSEALL();
  EXPECT_EQ(current_area_number(), 1);
  EXPECT_FALSE(current_area().used());
  EXPECT_EQ(area_if_used(2), nullptr);
  EXPECT_EQ(lowest_free_area(), 1);

  // With the first argument true, the table goes into the lowest free area, which becomes current:
  // aa takes 1 and bb takes 2.
  DBUSEAREA(true, Value::absent(), "aa");
  DBUSEAREA(true, Value::absent(), "bb");
  EXPECT_EQ(current_area_number(), 2);
  // Closing one area leaves it selected. It then reads as empty, at end of file and with record
  // number 0.
  DBCLOSEAREA();
  EXPECT_EQ(current_area_number(), 2);
  EXPECT_TRUE(DBEOF());
  EXPECT_EQ(RECNO(), 0u);
  DBCLOSEAREA();  // nothing to close, nothing raised
  EXPECT_TRUE(errors.empty());
  // The alias is free again.
  select_area_number(3);
  EXPECT_TRUE(DBUSEAREA(false, Value::absent(), "bb"));
}

TEST_F(AreaTest, SkipAndEof) {
  make_numbers("ee", 0);
  make_numbers("t", 3);
  DBUSEAREA(false, Value::absent(), "ee");
  DBGOTOP();
  EXPECT_TRUE(DBEOF());
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  // End of file is the position after the last record, so in an empty table it is record 1.
  EXPECT_EQ(RECNO(), 1u);

  DBUSEAREA(false, Value::absent(), "t");
  EXPECT_EQ(RECNO(), 1u);
  EXPECT_FALSE(DBEOF());
  EXPECT_FALSE(BOF());
  DBSKIP(2);
  EXPECT_EQ(nr(), "3");
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  EXPECT_FALSE(BOF());
  // After the third and last record the pointer stands on 4, where fields read as blank. Further
  // steps forward stay there, and one step back reaches record 3.
  EXPECT_EQ(RECNO(), 4u);
  EXPECT_EQ(nr(), "");
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  DBSKIP(-1);
  EXPECT_FALSE(DBEOF());
  EXPECT_EQ(nr(), "3");
  // Going back past the top stops on the first record and sets BOF, without setting EOF.
  DBSKIP(-5);
  EXPECT_TRUE(BOF());
  EXPECT_FALSE(DBEOF());
  EXPECT_EQ(RECNO(), 1u);
  // A skip of zero keeps BOF as it is; the real move after it clears the flag.
  DBSKIP(0);
  EXPECT_TRUE(BOF());
  DBSKIP(1);
  EXPECT_FALSE(BOF());
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), 3u);
  // INT64_MIN has no positive counterpart in 64 bits, and adding INT64_MAX to a record number
  // overflows. Both steps must simply end at the top or at the end of the table.
  DBSKIP(INT64_MIN);
  EXPECT_TRUE(BOF());
  EXPECT_EQ(RECNO(), 1u);
  DBSKIP(INT64_MAX);
  EXPECT_TRUE(DBEOF());
  // The same two extremes again with a filter set, where a skip counts visible records instead of
  // plain record numbers.
  DBSETFILTER([] { return Value::logical(true); });
  DBSKIP(INT64_MIN);
  EXPECT_TRUE(BOF());
  EXPECT_EQ(RECNO(), 1u);
  DBSKIP(INT64_MAX);
  EXPECT_TRUE(DBEOF());
  DBCLEARFILTER();
  DBGOBOTTOM();
  // A record number past the end is not an error; the pointer goes to end of file.
  DBGOTO(9);
  EXPECT_TRUE(DBEOF());
  DBGOTO(2);
  EXPECT_EQ(nr(), "2");
}

TEST_F(AreaTest, AppendStaysInMemoryUntilTheNextMove) {
#ifdef _WIN32
  GTEST_SKIP() << "peeks at a file the engine holds exclusively, which Windows refuses";
#endif
  make_numbers("t", 2);
  make_numbers("o", 1);
  select_area_number(2);
  DBUSEAREA(false, Value::absent(), "o");
  select_area_number(1);
  DBUSEAREA(false, Value::absent(), "t");
  // Set beforehand so the test can see that a successful append clears it.
  engine_state().net_error = true;
  ASSERT_TRUE(DBAPPEND());
  EXPECT_FALSE(engine_state().net_error);
  EXPECT_FALSE(DBEOF());
  EXPECT_EQ(RECNO(), 3u);
  EXPECT_EQ(LASTREC(), 3u);
  FIELDPUT("nr", Value::string("x"));
  FIELDPUT("CNT", Value::integer(9));
  // Changing to another area and back does not count as a move within the table, so the new record
  // must still be in memory.
  DBSELECTAREA(Value::string("2"));
  DBSELECTAREA(Value::string("1"));
  // 131 bytes are the header, the two old records and the end marker. The third record has not
  // reached the file, although LASTREC already counts it.
  EXPECT_EQ(read_file("t.dbf").size(), 98u + 2 * 16 + 1);
  EXPECT_EQ(nr(), "x");
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  DBSKIP(-1);
  EXPECT_EQ(nr(), "x");  // read back from where the write went
  DBCLOSEAREA();
  std::string b = read_file("t.dbf");
  // The third record in full: a blank flag, "x" filled up to 10 characters, and 9 at the right of
  // its 5.
  EXPECT_EQ(b.substr(98 + 2 * 16, 16), " x             9");
  EXPECT_EQ(u32_at(b, 4), 3u);
}

TEST_F(AreaTest, EvalDeleteThenPack) {
  make_numbers("t", 50);
  DBUSEAREA(false, Value::absent(), "t");
  int visited = 0;
  // Deleting only marks a record, so the evaluation can delete as it goes and still visits all 50.
  DBEVAL([&] {
    ++visited;
    DBDELETE();
    return Value();
  });
  EXPECT_EQ(visited, 50);
  EXPECT_TRUE(DBEOF());
  DBGOTOP();
  EXPECT_TRUE(DELETED());  // still visible
  __DBPACK();
  EXPECT_EQ(LASTREC(), 0u);
  EXPECT_TRUE(DBEOF());
  DBCLOSEAREA();
  // What is left is the header of 98 bytes and the end marker.
  EXPECT_EQ(read_file("t.dbf").size(), 99u);
}

TEST_F(AreaTest, EvalScopes) {
  make_numbers("t", 10);
  DBUSEAREA(false, Value::absent(), "t");
  // Passes its arguments straight on to DBEVAL, in the order for, while, next, record, rest, and
  // returns the visited numbers as one string. An unexpected extra visit or a wrong order then
  // shows up in a plain comparison.
  auto run = [&](auto&&... args) {
    std::vector<std::string> seen;
    DBEVAL(
        [&] {
          seen.push_back(nr());
          return Value();
        },
        args...);
    std::string r;
    for (auto& s : seen) r += s + ",";
    return r;
  };
  Block even = [&] { return Value::logical(FIELDGET("CNT").i % 2 == 0); };
  Block below4 = [&] { return Value::logical(FIELDGET("CNT").i < 4); };
  // A for condition whose result is not logical accepts no record. A filter treats such a result
  // the other way round and hides nothing.
  Block not_logical = [] { return Value::integer(1); };
  DBGOTO(5);
  // Without a scope the evaluation starts at the top, although the pointer stood on record 5.
  EXPECT_EQ(run(), "1,2,3,4,5,6,7,8,9,10,");
  EXPECT_TRUE(DBEOF());
  EXPECT_EQ(run(even), "2,4,6,8,10,");
  EXPECT_EQ(run(not_logical), "");
  DBGOTO(2);
  // A while condition starts at the current record. Record 4 fails it and ends the run, and the
  // pointer stays there.
  EXPECT_EQ(run(Block{}, below4), "2,3,");
  EXPECT_EQ(RECNO(), 4u);
  DBGOTO(8);
  EXPECT_EQ(run(Block{}, Block{}, std::optional<int64_t>(2)), "8,9,");
  // After a next count the pointer stays on the last record visited instead of moving one further.
  EXPECT_EQ(RECNO(), 9u);
  EXPECT_EQ(run(Block{}, Block{}, std::optional<int64_t>(0)), "");
  EXPECT_EQ(run(Block{}, Block{}, std::nullopt, std::optional<uint32_t>(6)), "6,");
  EXPECT_EQ(RECNO(), 6u);
  // Rest starts from record 6, where the call before left the pointer, and the for condition keeps
  // the even ones.
  EXPECT_EQ(run(even, Block{}, std::nullopt, std::nullopt, std::optional<bool>(true)), "6,8,10,");
  // The last changed record is written by the final skip.
  DBEVAL([] {
    FIELDPUT("CNT", Value::integer(FIELDGET("CNT").i * 10));
    return Value();
  });
  EXPECT_TRUE(errors.empty());

  // A missing block is an argument error, raised although the table is open and has records.
  DBEVAL(Block{});
  EXPECT_EQ(only_error().description, "Argument error");
  EXPECT_EQ(only_error().subcode, 2019);
  EXPECT_EQ(only_error().operation, "DBEVAL");
  DBCLOSEAREA();
  // Record 10 starts at 98 + 9 * 16 and its CNT field 11 bytes further on. Its value 10 was
  // multiplied by 10, so 100 stands right in 5 characters.
  EXPECT_EQ(read_file("t.dbf").substr(98 + 9 * 16 + 11, 5), "  100");
}

TEST_F(AreaTest, BlocksRunWithTheirAreaCurrent) {
  make_numbers("t", 3);
  select_area_number(4);
  DBUSEAREA(false, Value::absent(), "t");
  std::vector<int> areas;
  DBSETFILTER([&] {
    areas.push_back(current_area_number());
    return Value::logical(true);
  });
  DBEVAL([&] {
    areas.push_back(current_area_number());
    return Value();
  });
  // Without this check the loop below would pass even if neither block had run.
  EXPECT_FALSE(areas.empty());
  for (int a : areas) EXPECT_EQ(a, 4);
  Value r = eval_in_area(*area_if_used(4), [] { return Value::integer(current_area_number()); });
  EXPECT_EQ(r.i, 4);
  EXPECT_EQ(current_area_number(), 4);
}

TEST_F(AreaTest, Filters) {
  make_numbers("t", 6);
  DBUSEAREA(false, Value::absent(), "t");
  // The text is kept with the filter for display or lookup by the program; the block alone decides
  // which records are visible.
  DBSETFILTER([] { return Value::logical(false); }, ".F.");
  EXPECT_EQ(RECNO(), 1u);  // the pointer does not move
  EXPECT_EQ(current_area().filter_text, ".F.");
  // With every record hidden, going to the top ends at end of file.
  DBGOTOP();
  EXPECT_TRUE(DBEOF());
  DBCLEARFILTER();
  DBGOTOP();
  EXPECT_EQ(nr(), "1");

  // A filter result that is not logical hides nothing, so all six records are visited.
  DBSETFILTER([] { return Value::string("yes"); });
  int n = 0;
  DBEVAL([&] {
    ++n;
    return Value();
  });
  EXPECT_EQ(n, 6);

  // Only records 3 and 6 are visible, so every move below must land on one of them or on end of
  // file.
  DBSETFILTER([&] { return Value::logical(FIELDGET("CNT").i % 3 == 0); });
  DBGOTOP();
  EXPECT_EQ(nr(), "3");
  DBSKIP(1);
  EXPECT_EQ(nr(), "6");
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  DBSKIP(-1);
  EXPECT_EQ(nr(), "6");
  DBSKIP(-1);
  EXPECT_EQ(nr(), "3");
  DBSKIP(-1);  // nothing before: back on the first visible record
  EXPECT_TRUE(BOF());
  EXPECT_EQ(nr(), "3");
  DBGOBOTTOM();
  EXPECT_EQ(nr(), "6");
  // From record 6 only one visible record lies before. The second step finds none, so the pointer
  // stays on 3 with BOF set.
  DBSKIP(-2);
  EXPECT_EQ(nr(), "3");
  EXPECT_TRUE(BOF());

  DBSETFILTER(Block{});  // not a block: cleared
  EXPECT_FALSE(current_area().filter);
  DBGOBOTTOM();
  EXPECT_EQ(nr(), "6");
  DBCLOSEAREA();
  EXPECT_TRUE(errors.empty());
}

TEST_F(AreaTest, FieldAccess) {
  make_numbers("t", 1);
  DBUSEAREA(false, Value::absent(), "t");
  // Positions count from 1 and the name is found in any letter case; 0 means there is no such
  // field.
  EXPECT_EQ(FIELDPOS("cnt"), 2);
  EXPECT_EQ(FIELDPOS("none"), 0);
  EXPECT_EQ(FIELDGET(2).i, 1);
  EXPECT_EQ(FIELDGET("Nr").s, "1         ");
  EXPECT_EQ(FIELDBYTES(1), "1         ");
  FIELDPUT(1, Value::string("abc"));
  EXPECT_EQ(FIELDBYTES(1), "abc       ");
  // A position with no field gives an absent value without an error, unlike an unknown name
  // further down.
  EXPECT_TRUE(FIELDGET(3).is_absent());

  // At EOF an assignment stores nothing and raises nothing.
  DBSKIP(1);
  ASSERT_TRUE(DBEOF());
  FIELDPUT("NR", Value::string("zzz"));
  // At end of file a character field reads as blanks over its full width and a numeric one as 0.
  EXPECT_EQ(FIELDGET("NR").s, std::string(10, ' '));
  EXPECT_EQ(FIELDGET("CNT").i, 0);
  EXPECT_TRUE(errors.empty());

  // Retry tries the assignment again and raises the same error a second time; Default then drops
  // the assignment.
  answers = {ErrorAnswer::Retry, ErrorAnswer::Default};
  FIELDPUT("NOPE", Value::string("x"));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].subsystem, "BASE");
  EXPECT_EQ(errors[0].description, "Variable does not exist");
  EXPECT_EQ(errors[0].subcode, 1003);
  EXPECT_EQ(errors[0].operation, "NOPE");
  EXPECT_TRUE(errors[0].can_retry);
  EXPECT_FALSE(errors[0].can_default);

  errors.clear();
  EXPECT_TRUE(FIELDGET("NOPE").is_absent());
  EXPECT_EQ(only_error().subcode, 1003);

  // With no table, names raise the same error; positions give nothing.
  DBCLOSEAREA();
  errors.clear();
  FIELDGET("NR");
  EXPECT_EQ(only_error().description, "Variable does not exist");
  EXPECT_TRUE(FIELDGET(1).is_absent());
  EXPECT_TRUE(FIELDBYTES(1).empty());
  EXPECT_EQ(FIELDPOS("NR"), 0);
}

TEST_F(AreaTest, CommandsOnAnEmptyArea) {
  // The name is more than a label: it is also the operation the error must report.
  struct Case {
    const char* name;
    std::function<void()> run;
  } cases[] = {
      {"DBAPPEND", [] { EXPECT_FALSE(DBAPPEND()); }},
      {"DBDELETE", [] { DBDELETE(); }},
      {"__DBPACK", [] { __DBPACK(); }},
      {"DBGOTOP", [] { DBGOTOP(); }},
      {"DBSKIP", [] { DBSKIP(1); }},
      {"DBEVAL", [] { DBEVAL([] { return Value(); }); }},
      {"DBSETFILTER", [] { DBSETFILTER([] { return Value(); }); }},
      {"DBCLEARFILTER", [] { DBCLEARFILTER(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    errors.clear();
    c.run();
    const RtError& e = only_error();
    EXPECT_EQ(e.subsystem, "DBCMD");
    EXPECT_EQ(e.description, "Workarea not in use");
    EXPECT_EQ(e.gencode, EG_NOTABLE);
    EXPECT_EQ(e.subcode, 2001);
    EXPECT_EQ(e.operation, c.name);
    EXPECT_FALSE(e.can_retry);
    EXPECT_FALSE(e.can_default);
  }
  errors.clear();
  // Queries and closing are allowed on an empty area and raise nothing, in contrast to the
  // commands above.
  EXPECT_TRUE(DBEOF());
  EXPECT_FALSE(DELETED());
  EXPECT_EQ(LASTREC(), 0u);
  DBCLOSEAREA();
  EXPECT_TRUE(errors.empty());
}

TEST_F(AreaTest, DefaultAliases) {
  // The alias is the file name without drive and directory, with either kind of slash, in upper
  // case. Only the last extension is cut off, so a.b.c becomes A.B.
  struct {
    const char* file;
    const char* alias;
  } cases[] = {{"tempstru", "TEMPSTRU"}, {"records.dbf", "RECORDS"}, {"dir/sub/Temp1.DBF", "TEMP1"},
               {"c:lotisk", "LOTISK"},   {"a.b.c", "A.B"},         {"x\\y\\z.q", "Z"}};
  for (const auto& c : cases) EXPECT_EQ(default_alias(c.file), c.alias) << c.file;
}

// ---- hooks for a controlling order ------------------------------------------

// An order over the CNT field in falling order, kept in memory, that logs
// every call with the area current at the time.
class FakeOrder : public Order {
 public:
  // The log is borrowed, not owned. It has to outlive the order, because the last entries are
  // written while the area is being closed.
  explicit FakeOrder(std::vector<std::string>* log) : log_(log) {}
  std::vector<uint32_t> keys;  // record numbers in key order

  // Sorts by the negated count, with equal counts in record order because the record number is the
  // second part of the pair. Counts 1 to 4 give the records 4, 3, 2, 1. It moves the table's own
  // position and does not put it back, so callers must position the area afterwards.
  void sort(WorkArea& wa) {
    keys.clear();
    uint32_t n = wa.table->record_count();
    std::vector<std::pair<double, uint32_t>> k;
    for (uint32_t r = 1; r <= n; ++r) {
      zbtest::reported(wa.table->go_to(r));
      k.push_back({-wa.table->get(1).as_double(), r});
    }
    std::sort(k.begin(), k.end());
    for (auto& p : k) keys.push_back(p.second);
  }
  void go_top(WorkArea& wa) override {
    log("top");
    // Record 0 stands for end of file, used when there are no keys.
    area_goto(wa, keys.empty() ? 0 : keys.front());
  }
  void go_bottom(WorkArea& wa) override {
    log("bottom");
    area_goto(wa, keys.empty() ? 0 : keys.back());
  }
  // Works on places in the key list, not on record numbers. A record not in the list counts as one
  // past the last key, so a step of -1 from end of file lands on the last one. With keys 4, 3, 2,
  // 1 and record 1 current, the place is 3 and a step of -1 gives record 2.
  void skip_raw(WorkArea& wa, int64_t k) override {
    log("skip");
    auto it = std::find(keys.begin(), keys.end(), wa.table->recno());
    int64_t pos = it == keys.end() ? static_cast<int64_t>(keys.size()) : it - keys.begin();
    pos += k;
    // Before the first key: stand on the first record and set the flag, as a skip past the top
    // does in record order.
    if (pos < 0) {
      area_goto(wa, keys.front());
      wa.bof = true;
    } else if (pos >= static_cast<int64_t>(keys.size())) {
      area_goto(wa, 0);
    } else {
      area_goto(wa, keys[pos]);
    }
  }
  bool current_key(WorkArea&, std::string&) override { return false; }
  void note_hot_key(WorkArea&) override { log("hot"); }
  // A new record goes to the end of the list whatever its count is, and a changed one keeps its
  // place. Only sort, run directly or through rebuild, puts the keys in order again.
  void update_keys(WorkArea& wa, bool appended) override {
    log(appended ? "insert" : "update");
    if (appended) keys.push_back(wa.table->recno());
  }
  bool rebuild(WorkArea& wa) override {
    log("rebuild");
    sort(wa);
    return true;
  }
  bool flush() override {
    log("flush");
    return true;
  }
  bool close() override {
    log("close");
    return true;
  }

 private:
  void log(const char* what) {
    // An entry such as skip@3 records the call and the area current at that moment, so the tests
    // can check both at once.
    log_->push_back(std::string(what) + "@" + std::to_string(current_area_number()));
  }
  std::vector<std::string>* log_;
};

TEST_F(AreaTest, ControllingOrderHooks) {
  make_numbers("t", 4);
  select_area_number(3);
  DBUSEAREA(false, Value::absent(), "t");
  std::vector<std::string> log;
  auto order = std::make_unique<FakeOrder>(&log);
  // The area takes over the order below, so a plain pointer is kept to compare with the
  // controlling one.
  FakeOrder* fo = order.get();
  // The key list starts out empty and is filled here by hand, before the order is attached.
  fo->sort(*area_if_used(3));
  area_set_order(*area_if_used(3), std::move(order));
  EXPECT_EQ(current_area().controlling, fo);

  std::vector<std::string> seen;
  DBEVAL([&] {
    seen.push_back(nr());
    return Value();
  });
  EXPECT_EQ(seen, (std::vector<std::string>{"4", "3", "2", "1"}));
  DBGOBOTTOM();
  EXPECT_EQ(nr(), "1");
  DBSKIP(-1);
  EXPECT_EQ(nr(), "2");

  // Changes are reported with the area current, even from another area.
  log.clear();
  FIELDPUT("NR", Value::string("two"));
  FIELDPUT("NR", Value::string("TWO"));
  DBDELETE();
  select_area_number(1);
  DBSELECTAREA(Value::integer(3));
  DBSKIP(1);
  // Two assignments and a deletion on one record give a single hot entry, before the first change,
  // and a single update, when the skip leaves the record. The update comes before the skip, so the
  // move already sees the new keys.
  EXPECT_EQ(log, (std::vector<std::string>{"hot@3", "update@3", "skip@3"}));
  log.clear();
  DBAPPEND();
  FIELDPUT("CNT", Value::integer(0));
  DBGOTOP();
  // A new record has no old key to note, so there is no hot entry. The insert waits until the
  // record is left, by which time CNT has its final value.
  EXPECT_EQ(log, (std::vector<std::string>{"insert@3", "top@3"}));

  // Pack drops the deleted record and rebuilds; then top in key order.
  log.clear();
  select_area_number(1);
  DBSELECTAREA(Value::integer(3));
  __DBPACK();
  EXPECT_EQ(log, (std::vector<std::string>{"rebuild@3", "top@3"}));
  // Five records after the append, less the deleted one. The top is the record with the highest
  // count, 4.
  EXPECT_EQ(LASTREC(), 4u);
  EXPECT_EQ(nr(), "4");

  // Close writes back first, then flushes and closes the order.
  log.clear();
  FIELDPUT("NR", Value::string("last"));
  DBCLOSEAREA();
  // The order is still attached while the last change is written back, so it gets its update
  // before it is flushed and closed.
  EXPECT_EQ(log, (std::vector<std::string>{"hot@3", "update@3", "flush@3", "close@3"}));
  EXPECT_TRUE(errors.empty());
}

}  // namespace

// A work table closed without a commit: everything is written (records,
// count, end marker), only the commit is left out; a plain close commits.
TEST_F(AreaTest, CloseWithoutCommitWritesAllButTheCommit) {
  // Both ways of closing run against the same failing sync, so the number of errors tells them
  // apart.
  for (const bool commit : {false, true}) {
    SCOPED_TRACE(commit);
    make_numbers("w", 1);
    ASSERT_TRUE(DBUSEAREA(false, Value::absent(), "w"));
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT("NR", Value::string("two"));
    errors.clear();
    // Makes the sync fail with EIO. A close that commits has to report it, while one that skips
    // the commit never asks for a sync and stays quiet.
    os::set_fault({os::Op::Sync, 1, EIO, false, true});
    if (commit) DBCLOSEAREA();
    else DBCLOSENOCOMMIT();
    os::clear_fault();
    EXPECT_EQ(errors.size(), commit ? 1u : 0u);
    // The area is given up in both rounds, even when the commit has failed.
    EXPECT_FALSE(current_area().used());
    const std::string w = read_file("w.dbf");
    EXPECT_EQ(u32_at(w, 4), 2u);
    EXPECT_EQ(w.size(), 98u + 2 * 16 + 1);
    // Record 2 starts at 98 + 16 = 114. Its bytes are in the file in both rounds, so the failed or
    // omitted commit does not lose the write itself.
    EXPECT_EQ(w.substr(98 + 16, 11), " two       ");
  }
}
