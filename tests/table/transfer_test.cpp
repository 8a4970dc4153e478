// Copy to and append from between tables: field lists, scope, filter and
// index order, deleted records, whole-record copies, errors, and the
// current area afterwards.
#include <gtest/gtest.h>

#include "runtime/os_file.h"
#include "runtime/shutdown.h"
#include "runtime/strings.h"
#include "support/table_commands.h"
#include "support/xfer_fixture.h"
#include "table/ntx.h"
#include "table/transfer.h"

using namespace zb;
using namespace zbtest;

namespace {

class CopyTest : public TableTest {
 protected:
  // NR N 10 and WORD C 10, one row per count.
  void counts_table(const std::string& name, const std::vector<int>& counts) {
    // Row i gets the word "w" plus i + 1, so a word names the record its row came from. Counts {3,
    // 7, 3} give w1, w2 and w3, and two rows with the same count can still be told apart in the
    // expected lists.
    std::vector<std::vector<Value>> rows;
    for (size_t i = 0; i < counts.size(); ++i)
      rows.push_back({N(counts[i]), S(std::string("w").append(std::to_string(i + 1)))});
    make_table(name, {field("NR", 'N', 10), field("WORD", 'C', 10)}, rows);
  }
  // Reads the second column whatever its name, so it fits only tables that have WORD in second
  // place. The trim takes off the blanks that fill the field up to its width of 10.
  std::vector<std::string> words(const std::string& table) {
    std::vector<std::string> out;
    Rows r = read_table(table);
    for (size_t i = 0; i < r.recs.size(); ++i) out.push_back(TRIM(r.field(i, 1)));
    return out;
  }
};

TEST_F(CopyTest, AllFieldsInControllingIndexOrder) {
  counts_table("freq", {3, 7, 3, 9, 7});
  use("freq");
  // The index sorts upwards, so negating the count turns the order round: the keys -9, -7, -7, -3,
  // -3 belong to records 4, 2, 5, 1 and 3.
  ASSERT_TRUE(DBCREATEINDEX("cnt", S("-NR"), [] { return value_neg(FIELDGET("NR")); }));
  // An empty array as the field list means all fields, the same as leaving the list out in the
  // second copy below.
  ASSERT_TRUE(__DBCOPY(S("temp"), Value::array()));
  // The copy runs the source to its end and does not put the record pointer back.
  EXPECT_TRUE(DBEOF());
  DBCLOSEALL();
  Rows r = read_table("temp");
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[0].name, "NR");
  EXPECT_EQ(r.fields[0].type, 'N');
  EXPECT_EQ(r.fields[0].len, 10u);
  EXPECT_EQ(r.fields[1].name, "WORD");
  // Descending count; equal counts in record order, as the index has them.
  EXPECT_EQ(words("temp"), (std::vector<std::string>{"w4", "w2", "w5", "w1", "w3"}));
  // Copying the copy without an index keeps that order.
  use("temp");
  ASSERT_TRUE(__DBCOPY(S("again")));
  DBCLOSEALL();
  EXPECT_EQ(words("again"), words("temp"));
  // The first 32 bytes of a dbf file are its fixed header, which includes the date of the last
  // update. Everything after it, field descriptors and records alike, has to match byte for byte.
  EXPECT_EQ(read_file("again.dbf").substr(32), read_file("temp.dbf").substr(32));
  EXPECT_TRUE(errors.empty());
}

TEST_F(CopyTest, FilterAndEmptyResult) {
  counts_table("src", {1, 2, 3, 4});
  use("src");
  DBSETFILTER([] { return Value::logical(FIELDGET("NR").i % 2 == 0); });
  ASSERT_TRUE(__DBCOPY(S("even")));
  // Setting a filter replaces the one before it. This one hides every record, yet both copies that
  // follow must succeed and leave a file.
  DBSETFILTER([] { return Value::logical(false); });
  ASSERT_TRUE(__DBCOPY(S("none")));
  // The flag gives the direction: true writes the text file, false appends from it to the current
  // table.
  ASSERT_TRUE(__DBSDF(true, S("none.txt")));
  DBCLOSEALL();
  EXPECT_EQ(words("even"), (std::vector<std::string>{"w2", "w4"}));
  std::string none = read_file("none.dbf");
  // An empty table is 99 bytes: 32 of fixed header, 32 for each of the two field descriptors, 2
  // that close the header and 1 end marker.
  EXPECT_EQ(none.size(), 32u + 2 * 32 + 2 + 1);
  // The record count of a dbf file is the four-byte number at offset 4.
  EXPECT_EQ(u32_at(none, 4), 0u);
  EXPECT_EQ(read_file("none.txt"), "");
}

TEST_F(CopyTest, FieldListOfTheCategoryTables) {
  // The second row stops after three values, so its remaining fields are never assigned. HASHTAG
  // is one of them, which is why the second copied record must show 100 blanks there.
  make_table("lotisk", freq_fields(),
             {{N(17), S("#TAG"), Value(), Value(), S("#TAG")}, {N(2), S("X"), S("X")}});
  use("lotisk");
  // The list sets the order of the new table's fields: HASHTAG comes first although NR stands
  // before it in the source. Type, length and decimals are taken over from the source field.
  ASSERT_TRUE(__DBCOPY(S("hashtag"), names({"hashtag", "nr"})));
  DBCLOSEALL();
  Rows r = read_table("hashtag");
  ASSERT_EQ(r.fields.size(), 2u);
  EXPECT_EQ(r.fields[0].name, "HASHTAG");
  EXPECT_EQ(r.fields[0].type, 'C');
  EXPECT_EQ(r.fields[0].len, 100u);
  EXPECT_EQ(r.fields[1].name, "NR");
  EXPECT_EQ(r.fields[1].type, 'N');
  EXPECT_EQ(r.fields[1].len, 10u);
  EXPECT_EQ(r.fields[1].dec, 0u);
  ASSERT_EQ(r.recs.size(), 2u);
  // A raw record starts with its deletion flag, blank for a live record. Text then stands at the
  // left of its field and numbers at the right.
  EXPECT_EQ(r.recs[0], " " + pad("#TAG", 100) + lpad("17", 10));
  EXPECT_EQ(r.recs[1], " " + pad("", 100) + lpad("2", 10));
}

// One field list and the names the copy must have, in order. The what text is printed when a check
// fails, as one test runs all the rows.
struct ListCase {
  const char* what;
  Value list;
  std::vector<std::string> fields;  // empty: the copy fails, no file
};

TEST_F(CopyTest, FieldNames) {
  make_table("lotisk", freq_fields(), {{N(5), S("A"), S("A")}});
  auto arr = [](std::vector<Value> v) { return Value::array(std::move(v)); };
  // The rows cover three things: how a name is cleaned up (blanks, letter case, a FIELD prefix or
  // the area's own alias), how names that lead nowhere are dropped, and lists that yield no field.
  // An element that is an array counts by its first item. A name under a foreign alias is dropped
  // even if the field exists here, so other->word with nr leaves just NR.
  const std::vector<ListCase> cases = {
      {"case and leading blanks", names({"  hashtag", "Nr"}), {"HASHTAG", "NR"}},
      {"FIELD prefixes", names({"FIELD->nr", "fiel->word", "_Field->http"}), {"NR", "WORD", "HTTP"}},
      {"the alias as prefix", names({"lotisk->word"}), {"WORD"}},
      {"another alias", names({"other->word", "nr"}), {"NR"}},
      {"trailing blanks", names({"word  "}), {"WORD"}},
      {"arrays as elements", arr({arr({S("word"), S("C"), N(100), N(0)}), S("nr")}), {"WORD", "NR"}},
      {"unknown names skipped", names({"nosuch", "word", ""}), {"WORD"}},
      {"listed twice", names({"nr", "word", "nr"}), {"NR", "WORD", "NR"}},
      {"nothing found", names({"nosuch", "other"}), {}},
      {"no names at all", arr({N(1), Value::logical(true)}), {}},
  };
  use("lotisk");
  for (const auto& c : cases) {
    // Without this, a file from the previous case could satisfy or break the existence check
    // below. The result is ignored because on the first round there is nothing to remove.
    os::remove("out.dbf", nullptr);
    bool ok = __DBCOPY(S("out"), c.list);
    // An empty list of expected names doubles as the expectation that the call returns false.
    EXPECT_EQ(ok, !c.fields.empty()) << c.what;
    EXPECT_EQ(current_area_number(), 1) << c.what;
    if (c.fields.empty()) {
      EXPECT_FALSE(file_exists("out.dbf")) << c.what;
      continue;
    }
    Rows r = read_table("out");
    std::vector<std::string> got;
    for (const auto& f : r.fields) got.push_back(f.name);
    EXPECT_EQ(got, c.fields) << c.what;
    EXPECT_EQ(r.recs.size(), 1u) << c.what;
  }
  // Neither skipped names nor a list that yields no field raises a runtime error; the false result
  // is the only sign of the latter.
  EXPECT_TRUE(errors.empty());
}

TEST_F(CopyTest, DeletedRecordsStayDeletedInATableAndLeaveAText) {
  // The trailing list names the records to mark as deleted, here record 2.
  make_table("src", {field("NR", 'N', 10), field("WORD", 'C', 10)},
             {{N(1), S("a")}, {N(2), S("b")}, {N(3), S("c")}}, {2});
  use("src");
  ASSERT_TRUE(__DBCOPY(S("all")));             // whole records
  ASSERT_TRUE(__DBCOPY(S("part"), names({"word"})));  // field by field
  ASSERT_TRUE(__DBSDF(true, S("all.txt")));
  ASSERT_TRUE(__DBDELIM(true, S("all.csv")));
  DBCLOSEALL();
  Rows all = read_table("all");
  ASSERT_EQ(all.recs.size(), 3u);
  EXPECT_EQ(all.recs[0][0], ' ');
  EXPECT_EQ(all.recs[1][0], '*');
  EXPECT_EQ(all.recs[2][0], ' ');
  Rows part = read_table("part");
  ASSERT_EQ(part.recs.size(), 3u);
  // The flag is carried over even when fields are copied one at a time: an asterisk, then "b"
  // filled up to 10 characters.
  EXPECT_EQ(part.recs[1], "*b         ");
  // Record 2 is missing, since a text line has no place for a deletion flag. Each line ends in CR
  // LF and the file in the byte 1A hex.
  EXPECT_EQ(read_file("all.txt"), lpad("1", 10) + pad("a", 10) + "\r\n" + lpad("3", 10) +
                                      pad("c", 10) + "\r\n\x1a");
  // The delimited form drops the padding: numbers stand bare and character values are trimmed and
  // put in quotes.
  EXPECT_EQ(read_file("all.csv"), "1,\"a\"\r\n3,\"c\"\r\n\x1a");
}

TEST_F(CopyTest, MatchingLayoutsCrossAsWholeRecords) {
  // A numeric field never assigned holds blanks: a whole-record copy keeps
  // the bytes, a field-by-field copy writes the value 0.
  make_table("src", {field("NR", 'N', 4), field("WORD", 'C', 3)}, {{Value(), S("abc")}});
  use("src");
  ASSERT_TRUE(__DBCOPY(S("whole")));
  // Naming NR alone gives the target another layout than the source, so the value is read and
  // written again instead of the bytes being moved. The four blanks read as 0 and come out as "
  // 0" behind the flag.
  ASSERT_TRUE(__DBCOPY(S("fields"), names({"nr"})));
  ASSERT_TRUE(__DBSDF(true, S("whole.txt")));
  DBCLOSEALL();
  // Five blanks: one is the deletion flag and four are the untouched NR field.
  EXPECT_EQ(read_table("whole").recs[0], "     abc");
  EXPECT_EQ(read_table("fields").recs[0], "    0");
  // The text line has four blanks, not five, because the deletion flag is not part of it.
  EXPECT_EQ(read_file("whole.txt"), "    abc\r\n\x1a");
}

struct ScopeCase {
  const char* what;
  uint32_t start;  // record to stand on first (0: stay at the top)
  // The cases fill this by position: for, while, next, record, rest. Empty braces leave that part
  // out.
  Scope scope;
  std::vector<std::string> words;
};

TEST_F(CopyTest, Scope) {
  counts_table("src", {1, 2, 3, 4, 5, 6});
  // Reads the field when called, so inside a condition it gives the count of the record the copy
  // is standing on.
  auto nr = [] { return FIELDGET("NR").i; };
  // Turns a plain predicate into a block with a logical result. The predicate is captured by
  // value, so the block stays valid after the temporary passed in is gone.
  auto blk = [](std::function<bool()> f) { return Block([f] { return Value::logical(f()); }); };
  std::vector<ScopeCase> cases;
  // A next count starts at the current record and includes it: from record 3, two records are 3
  // and 4.
  cases.push_back({"next 2 from record 3", 3, {{}, {}, 2, {}, {}}, {"w3", "w4"}});
  // A count of zero or below copies nothing, but the call still succeeds and creates an empty
  // table.
  cases.push_back({"next 0", 3, {{}, {}, 0, {}, {}}, {}});
  cases.push_back({"next -1", 3, {{}, {}, -1, {}, {}}, {}});
  cases.push_back({"record 4", 1, {{}, {}, {}, 4u, {}}, {"w4"}});
  // A record number beyond the six in the table is no error either; the result is an empty copy.
  cases.push_back({"record past the end", 1, {{}, {}, {}, 9u, {}}, {}});
  cases.push_back({"rest from record 5", 5, {{}, {}, {}, {}, true}, {"w5", "w6"}});
  // A rest that is false acts as if it were not given: the copy starts at the top although the
  // pointer stood on record 5.
  cases.push_back({"rest false goes to the top", 5, {{}, {}, {}, {}, false}, {"w1", "w2", "w3", "w4", "w5", "w6"}});
  // A while condition starts at the current record without rest being set, and ends the copy at
  // the first record that fails it, here record 4.
  cases.push_back({"while from record 2", 2, {{}, blk([=] { return nr() < 4; }), {}, {}, {}}, {"w2", "w3"}});
  // A for condition by itself does not hold the copy to the current record: starting on 4, it
  // still finds w2.
  cases.push_back({"for from the top", 4, {blk([=] { return nr() % 2 == 0; }), {}, {}, {}, {}}, {"w2", "w4", "w6"}});
  // Next counts the records visited, not the ones accepted. Three records from the top are 1, 2
  // and 3, of which the odd ones are w1 and w3, so w5 is not reached.
  cases.push_back({"for with next", 1, {blk([=] { return nr() % 2 == 1; }), {}, 3, {}, {}}, {"w1", "w3"}});
  cases.push_back({"record the for rejects", 1, {blk([] { return false; }), {}, {}, 2u, {}}, {}});
  use("src");
  for (const auto& c : cases) {
    if (c.start) DBGOTO(c.start);
    // Each round writes over the out.dbf of the round before, so leftover records would show up in
    // the next word list.
    ASSERT_TRUE(__DBCOPY(S("out"), Value(), c.scope)) << c.what;
    EXPECT_EQ(current_area_number(), 1);
    Rows r = read_table("out");
    std::vector<std::string> got;
    for (size_t i = 0; i < r.recs.size(); ++i) got.push_back(TRIM(r.field(i, 1)));
    EXPECT_EQ(got, c.words) << c.what;
  }
}

TEST_F(CopyTest, Errors) {
  // No table in the current area.
  select_area_number(3);
  EXPECT_FALSE(__DBCOPY(S("x")));
  EXPECT_FALSE(__DBAPP(S("x")));
  // Both refusals are collected in the order of the calls, the copy first.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].subsystem, "DBCMD");
  EXPECT_EQ(errors[0].gencode, EG_NOTABLE);
  EXPECT_EQ(errors[0].subcode, 2001);
  EXPECT_EQ(errors[0].operation, "COPY TO");
  EXPECT_EQ(errors[1].operation, "APPEND FROM");
  EXPECT_EQ(error_message(errors[0]), "Error DBCMD/2001  Workarea not in use: COPY TO");
  EXPECT_EQ(current_area_number(), 3);

  select_area_number(1);
  counts_table("src", {1});
  use("src");
  struct ArgCase {
    const char* what;
    std::function<bool()> call;
    int subcode;
  };
  // The two commands number their argument errors differently. The copy uses 1014 for the file
  // name and 1015 for the driver, while the append uses 1005 for both. The append also compares
  // the driver name exactly, so "sdf" is refused there.
  const std::vector<ArgCase> cases = {
      {"copy without a file", [] { return __DBCOPY(Value()); }, 1014},
      {"copy to an empty name", [] { return __DBCOPY(S("")); }, 1014},
      {"copy with an unknown driver", [] { return __DBCOPY(S("x"), Value(), {}, S("NOPE")); }, 1015},
      {"append with an unknown driver", [] { return __DBAPP(S("x"), Value(), {}, S("NOPE")); }, 1005},
      {"append with a lower-case driver", [] { return __DBAPP(S("x"), Value(), {}, S("sdf")); }, 1005},
      {"append without a file", [] { return __DBAPP(Value()); }, 1005},
  };
  for (const auto& c : cases) {
    errors.clear();
    EXPECT_FALSE(c.call()) << c.what;
    ASSERT_EQ(errors.size(), 1u) << c.what;
    EXPECT_EQ(errors[0].subsystem, "DBCMD") << c.what;
    EXPECT_EQ(errors[0].gencode, EG_ARG) << c.what;
    EXPECT_EQ(errors[0].description, "Argument error") << c.what;
    EXPECT_EQ(errors[0].subcode, c.subcode) << c.what;
    // The arguments are checked before anything is created, so a refused call must not leave a
    // file under either extension.
    EXPECT_FALSE(file_exists("x.dbf") || file_exists("x.txt")) << c.what;
    EXPECT_EQ(current_area_number(), 1) << c.what;
  }
  // The copy takes the driver in any letter case.
  errors.clear();
  EXPECT_TRUE(__DBCOPY(S("x"), Value(), {}, S("sdf")));
  EXPECT_TRUE(__DBCOPY(S("y"), Value(), {}, S("dbfntx")));
  // The driver decides the extension added to a bare name: txt for SDF, dbf for a table.
  EXPECT_TRUE(file_exists("x.txt") && file_exists("y.dbf"));
  EXPECT_TRUE(errors.empty());
  // A table that cannot be created: its own error, and false.
  EXPECT_FALSE(__DBCOPY(S("no/dir/z")));
  ASSERT_FALSE(errors.empty());
  // The subsystem is that of the table driver, not DBCMD as for the argument errors, because this
  // failure comes from creating the file.
  EXPECT_EQ(errors[0].subsystem, "DBFNTX");
  EXPECT_EQ(errors[0].gencode, EG_CREATE);
}

TEST_F(CopyTest, CurrentAreaIsRestoredAndNothingStaysOpen) {
  counts_table("src", {1, 2});
  // A high area leaves the low ones free, so an area still held after the copy would change the
  // lowest free number checked below.
  select_area_number(5);
  use("src");
  ASSERT_TRUE(__DBCOPY(S("c1")));
  ASSERT_TRUE(__DBSDF(true, S("c1.txt")));
  EXPECT_EQ(current_area_number(), 5);
  EXPECT_EQ(lowest_free_area(), 1);
  // The files are closed: they can be opened exclusively at once.
  int err = 0;
  int fd = os::open("c1.dbf", os::Access::ReadWrite, os::Share::Exclusive, &err);
  EXPECT_GE(fd, 0);
  os::close(fd, nullptr);
  make_table("dst", {field("NR", 'N', 10), field("WORD", 'C', 10)}, {});
  select_area_number(7);
  use("dst");
  ASSERT_TRUE(__DBAPP(S("c1")));
  ASSERT_TRUE(__DBSDF(false, S("c1.txt")));
  EXPECT_EQ(current_area_number(), 7);
  // Two records come from the table and two more from the text file.
  EXPECT_EQ(LASTREC(), 4u);
  // Areas 5 and 7 hold src and dst. Area 1 must be free again, so the table the append read from
  // is closed too.
  EXPECT_EQ(lowest_free_area(), 1);
  fd = os::open("c1.dbf", os::Access::ReadWrite, os::Share::Exclusive, &err);
  EXPECT_GE(fd, 0);
  os::close(fd, nullptr);
}

TEST_F(CopyTest, AppendFromATableByFieldName) {
  // The layouts differ on purpose: WORD and NR change places, NR is 5 wide here and 10 in the
  // target, OTHER exists only in the source and EXTRA only in the target.
  make_table("src", {field("WORD", 'C', 10), field("NR", 'N', 5), field("OTHER", 'C', 2)},
             {{S("zeta"), N(4), S("o")}, {S("alpha"), N(12), S("p")}, {S("mid"), N(1), S("q")}},
             {3});
  make_table("dst", {field("NR", 'N', 10), field("WORD", 'C', 10), field("EXTRA", 'C', 3)},
             {{N(99), S("kappa"), S("e")}});
  use("dst");
  ASSERT_TRUE(DBCREATEINDEX("dword", S("WORD"), [] { return FIELDGET("WORD"); }));
  ASSERT_TRUE(__DBAPP(S("src")));
  EXPECT_EQ(LASTREC(), 4u);
  EXPECT_EQ(RECNO(), 4u);  // on the last record appended
  // The open index took the new keys.
  std::vector<std::string> order;
  // The walk follows the index. The word "mid" is in it although its record arrives deleted,
  // because a deletion mark does not take a record out of the index.
  for (DBGOTOP(); !DBEOF(); DBSKIP(1)) order.push_back(TRIM(FIELDGET("WORD").s));
  EXPECT_EQ(order, (std::vector<std::string>{"alpha", "kappa", "mid", "zeta"}));
  DBCLOSEALL();
  Rows r = read_table("dst");
  ASSERT_EQ(r.recs.size(), 4u);
  // The number is set right in the wider target field, and EXTRA stays blank because the source
  // has no field of that name.
  EXPECT_EQ(r.recs[1], " " + lpad("4", 10) + pad("zeta", 10) + "   ");
  EXPECT_EQ(r.recs[2], " " + lpad("12", 10) + pad("alpha", 10) + "   ");
  EXPECT_EQ(r.recs[3], "*" + lpad("1", 10) + pad("mid", 10) + "   ");
  EXPECT_TRUE(errors.empty());
}

TEST_F(CopyTest, AppendFromATableRunsBlocksInTheSourceAndCopiesWholeRecords) {
  counts_table("src", {5, 6, 7});
  counts_table("dst", {1});
  use("dst");
  Scope sc;
  // The condition has to see the source's NR. Read that way it rejects only the second of 5, 6 and
  // 7; read in dst it would look at another record altogether.
  sc.for_cond = [] { return Value::logical(FIELDGET("NR").i != 6); };
  ASSERT_TRUE(__DBAPP(S("src"), Value(), sc));
  EXPECT_EQ(current_area_number(), 1);
  DBCLOSEALL();
  Rows r = read_table("dst");
  Rows s = read_table("src");
  ASSERT_EQ(r.recs.size(), 3u);
  // Record 0 is the row dst already had. The layouts are equal, so the appended records can be
  // compared with the source as raw bytes.
  EXPECT_EQ(r.recs[1], s.recs[0]);
  EXPECT_EQ(r.recs[2], s.recs[2]);
}

// The program ending from inside a copy (a cancel key polled by a block,
// a signal, Quit in an error box) still closes the new table, which no work
// area holds, with a header that counts its records.  Enough records that
// the copy has written whole blocks of them before it ends.
TEST_F(CopyTest, ProgramEndingInsideACopyClosesTheNewTable) {
#ifdef _WIN32
  GTEST_SKIP() << "a death test of the POSIX process model";
#endif
  const int kRows = 150000;  // 150 000 records of 21 bytes: three blocks
  {
    // The inner block ends the table object's life before the death test opens the same file by
    // its own path.
    auto t = zbtest::create_table("src", {field("NR", 'N', 10), field("WORD", 'C', 10)});
    ASSERT_TRUE(t);
    for (int i = 0; i < kRows; ++i) {
      ASSERT_TRUE(zbtest::reported(t->append_blank()));
      ASSERT_TRUE(zbtest::reported(t->put(0, N(i))));
    }
    ASSERT_TRUE(zbtest::reported(t->close()));
  }
  // The statement runs in a child process, so its exit does not end the test run. The file it
  // leaves behind is then examined by the parent.
  EXPECT_EXIT(
      std::exit(run_program([] {
        at_shutdown([] { DBCLOSEALL(); });
        use("src");
        int seen = 0;
        Scope sc;
        sc.for_cond = [&seen] {
          // The condition runs before its record is copied. The program ends on call 149000, so
          // 148999 records have been taken over by then, which is the kRows - 1001 expected below.
          if (++seen == kRows - 1000) terminate_program(0);
          return Value::logical(true);
        };
        __DBCOPY(S("cut"), Value::array(), sc);
        // Reached only if the copy returns normally; the exit code 3 would then fail the
        // expectation of 0.
        return 3;
      })),
      ::testing::ExitedWithCode(0), "");
  const std::string b = read_file("cut.dbf");
  ASSERT_GT(b.size(), 32u);
  // The count is stored low byte first. The casts to uint8_t keep a byte above 127 from being
  // widened as a negative char.
  const uint32_t count = uint8_t(b[4]) | uint8_t(b[5]) << 8 | uint8_t(b[6]) << 16 |
                         uint32_t(uint8_t(b[7])) << 24;
  const uint32_t header = uint8_t(b[8]) | uint8_t(b[9]) << 8;
  EXPECT_EQ(count, static_cast<uint32_t>(kRows - 1001));
  // The size must follow from the count in the header: 148999 records of 21 bytes, the header
  // before them and one end marker after them. A stale count or a partly written record would
  // break the sum.
  EXPECT_EQ(b.size(), header + size_t(count) * 21 + 1);
  EXPECT_EQ(b.back(), '\x1a');
}

}  // namespace

// One pass to several files writes what one copy per file writes: tables,
// fixed-width and delimited texts, each with its field list and condition,
// in the controlling order; a target that cannot be created is left out
// and the others are still written.
TEST_F(CopyTest, CopyToManyEqualsOneCopyPerTarget) {
  counts_table("src", {3, 7, 3, 9, 7, 1});
  use("src");
  ASSERT_TRUE(DBCREATEINDEX("cnt", S("-NR"), [] { return value_neg(FIELDGET("NR")); }));
  // Counts below 5 are those of w1, w3 and w6; counts above 5 are those of w4, w2 and w5. No count
  // is exactly 5, so each record falls under one of the two.
  const Block small = [] { return Value::logical(FIELDGET("NR").i < 5); };
  const Block big = [] { return Value::logical(FIELDGET("NR").i > 5); };
  const Value word_nr = Value::array({S("word"), S("nr")});
  // Builds the same five targets under a given prefix, so the single copies and the joint pass
  // differ in nothing but file names. They mix whole tables, reordered fields, both text forms and
  // a condition that is never true.
  auto targets = [&](const std::string& prefix) {
    std::vector<CopyTarget> t(5);
    t[0].file = S(prefix + "all.txt");
    t[0].driver = S("DELIM");
    t[1].file = S(prefix + "small");
    t[1].fields = word_nr;
    t[1].for_cond = small;
    t[2].file = S(prefix + "small.txt");
    t[2].fields = word_nr;
    t[2].for_cond = small;
    t[2].driver = S("SDF");
    t[3].file = S(prefix + "big");
    t[3].for_cond = big;
    t[4].file = S(prefix + "none.txt");
    t[4].driver = S("SDF");
    t[4].for_cond = [] { return Value::logical(false); };
    return t;
  };
  for (const CopyTarget& t : targets("one_")) {
    // The single copy takes its condition from the scope, whereas a CopyTarget carries its own.
    Scope sc;
    sc.for_cond = t.for_cond;
    ASSERT_TRUE(__DBCOPY(t.file, t.fields, sc, t.driver));
  }
  // The last single copy has left the source at its end, so the joint pass must go back to the top
  // by itself.
  ASSERT_TRUE(__DBCOPYMANY(targets("many_")));
  for (const char* f : {"all.txt", "small.dbf", "small.txt", "big.dbf", "none.txt"}) {
    SCOPED_TRACE(f);
    // Whole files are compared, headers and end markers included.
    EXPECT_EQ(read_file(std::string("many_") + f), read_file(std::string("one_") + f));
  }
  EXPECT_EQ(words("many_big"), (std::vector<std::string>{"w4", "w2", "w5"}));
  EXPECT_TRUE(errors.empty());

  // A target in a missing directory: reported, left out, the rest written.
  std::vector<CopyTarget> t = targets("again_");
  t[1].file = S("missing/dir/small");
  // One failed target makes the result false even though the other four are complete, so false
  // does not mean that nothing was written.
  EXPECT_FALSE(__DBCOPYMANY(t));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_FALSE(file_exists("missing/dir/small.dbf"));
  EXPECT_EQ(read_file("again_small.txt"), read_file("one_small.txt"));
  EXPECT_EQ(read_file("again_big.dbf"), read_file("one_big.dbf"));
}
