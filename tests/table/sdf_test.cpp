// Fixed-width text: the import's line rules (against a direct model of
// one window read per line, over many block sizes), long lines into the
// line table, the export's bytes, and the driver's errors.
#include <gtest/gtest.h>

#include <cerrno>
#include <random>

#include "runtime/os_file.h"
#include "runtime/settings.h"
#include "runtime/strings.h"
#include "support/fault_injector.h"
#include "support/xfer_fixture.h"
#include "table/sdf.h"
#include "table/transfer.h"

using namespace zb;
using namespace zbtest;

namespace {

// One line per window read of record length + 4 bytes, scanning on for
// the terminator of a longer line window by window: the rule the block
// reader must reproduce.
std::vector<std::string> window_model(const std::string& file, size_t R) {
  // With R = 10 the window is 14 bytes and find() tests positions 0 to 12, so a line of up to R +
  // 2 bytes ends within its first window; a longer one needs the scan further down.
  const size_t W = R + 4;
  // Zero can stand for "next line not located yet" because a real next offset is at least 2, the
  // one after a CR LF at the very start of the file.
  const int64_t kNone = -1, kUnlocated = 0;
  auto window = [&](uint64_t o, size_t& n) {
    // An offset past the end gives an empty window, where substr would throw.
    std::string w = o < file.size() ? file.substr(o, W) : std::string();
    n = w.size();
    // A window shorter than W has reached the end of the file, so its last byte may be the end
    // marker. Just one is dropped: for two 0x1A bytes n becomes 1 and the first stays data. The
    // string itself keeps the marker, which is why find() is given n.
    if (n < W && n > 0 && w[n - 1] == '\x1a') --n;
    return w;
  };
  auto find = [](const std::string& w, size_t n) -> int64_t {
    // A CR in the last counted byte is no match, since its LF would lie outside the window.
    for (size_t i = 0; i + 1 < n; ++i)
      if (w[i] == '\r' && w[i + 1] == '\n') return static_cast<int64_t>(i);
    return -1;
  };
  std::vector<std::string> out;
  // Appends the record starting at o and sets next to the following line's offset, to kNone or to
  // kUnlocated. It returns false and leaves next alone when no data is left at o, as with an empty
  // file or a window that holds just the marker.
  auto read_line = [&](uint64_t o, int64_t& next) {
    size_t n;
    std::string w = window(o, n);
    if (n == 0) return false;
    int64_t p = find(w, n);
    std::string rec;
    if (p >= 0) {
      rec = w.substr(0, std::min<size_t>(p, R));
      // A terminator that ends the data starts no further line: "abc\r\n\x1a" has n = 5 and p = 3,
      // so the import is over. With a second 0x1A, n is 6 and the next line starts at 5.
      next = (n < W && static_cast<size_t>(p) + 2 == n) ? kNone : static_cast<int64_t>(o + p + 2);
    } else if (n < W) {
      // The file ends without a CR LF, so whatever is left is the last line, cut to R.
      rec = w.substr(0, std::min(n, R));
      next = kNone;
    } else {
      // The window is full and holds no terminator: the first R bytes are the record already, and
      // the caller has to find where the line ends.
      rec = w.substr(0, R);
      next = kUnlocated;
    }
    // Short lines are filled with blanks, so an empty line becomes a record of R blanks.
    rec.resize(R, ' ');
    out.push_back(rec);
    return true;
  };
  uint64_t cur = 0;
  int64_t next = 0;
  if (!read_line(0, next)) return out;
  for (;;) {
    if (next == kUnlocated) {
      // The search starts again at the line's own offset and adds no record; it just looks for the
      // CR LF that ends the line.
      uint64_t s = cur;
      for (;;) {
        size_t n;
        std::string w = window(s, n);
        int64_t p = find(w, n);
        if (p >= 0) {
          next = (n < W && static_cast<size_t>(p) + 2 == n) ? kNone : static_cast<int64_t>(s + p + 2);
          break;
        }
        if (n < W) {
          next = kNone;
          break;
        }
        // Windows overlap by one byte so that a CR LF split between two of them is still found.
        // With R = 10 and a CR at 13, the first window ends in the CR, the second starts at 13,
        // finds the pair at 0 and gives 15 as the next offset.
        s += W - 1;
      }
    }
    if (next == kNone) break;
    cur = static_cast<uint64_t>(next);
    // A terminator that exactly fills a window at the end of the file still yields an offset; the
    // empty window there ends the loop without a record.
    if (!read_line(cur, next)) break;
  }
  return out;
}

// The records an import of bytes gives, read with the given block size
// (0: the default).
std::vector<std::string> import_lines(const std::string& bytes, uint32_t width, size_t block) {
  write_file("in.txt", bytes);
  // Opening "in" finds in.txt, so these calls also depend on the default extension.
  SdfImport in(block ? block : LineReader::kBlockSize);
  std::vector<std::string> out;
  EXPECT_TRUE(zbtest::reported(in.open("in", {field("LINE", 'C', width)})));
  while (!in.eof()) {
    // The first byte is the record's deleted mark, blank here, and is left out of the result. The
    // view owns no bytes, so the text is copied before skip() moves on.
    std::string_view r = in.record().record();
    EXPECT_EQ(r[0], ' ');
    out.emplace_back(r.substr(1));
    EXPECT_TRUE(zbtest::reported(in.skip()));
  }
  in.close();
  return out;
}

// Adds nothing to TableTest but a suite name.
class SdfTest : public TableTest {};

struct LineCase {
  const char* what;
  std::string bytes;
  std::vector<std::string> lines;  // before padding to 10
};

TEST_F(SdfTest, ImportLineRules) {
  // The width is 10, so the model's window is 14 bytes. The last three cases sit around that
  // limit: a 12-byte line whose CR LF fills the window, an 18-byte line well beyond it, and a
  // 13-byte line whose CR is the window's last byte.
  const std::vector<LineCase> cases = {
      {"CR CR LF keeps the first CR", "abc\r\r\n", {"abc\r"}},
      {"lone CR and LF are data", "a\rb\nc\r\nd", {"a\rb\nc", "d"}},
      {"empty line is a blank record", "abc\r\n\r\n", {"abc", ""}},
      {"final 0x1A after CR LF", "abc\r\n\x1a", {"abc"}},
      {"final 0x1A without CR LF", "abc\x1a", {"abc"}},
      {"a second 0x1A is data", "abc\r\n\x1a\x1a", {"abc", "\x1a"}},
      {"0x1A not at the end is data", "\x1a\r\nx\r\n", {"\x1a", "x"}},
      {"empty file", "", {}},
      {"only 0x1A", "\x1a", {}},
      {"last line without terminator", "abc\r\nde", {"abc", "de"}},
      {"lone CR at the end", "abc\r", {"abc\r"}},
      {"only CR LF", "\r\n", {""}},
      {"longer than record, inside window", "0123456789AB\r\nxy", {"0123456789", "xy"}},
      {"longer than window", "0123456789ABCDEFGH\r\nxy\r\n", {"0123456789", "xy"}},
      {"CR LF just past the window", "0123456789ABC\r\nz", {"0123456789", "z"}},
  };
  // With one-byte blocks each CR LF falls into two blocks; the other sizes move the block edges
  // across text, terminators and the end marker. The result must not depend on the block size.
  for (size_t block : {size_t(0), size_t(1), size_t(2), size_t(3), size_t(4), size_t(5),
                       size_t(7), size_t(16)}) {
    for (const auto& c : cases) {
      std::vector<std::string> want;
      for (const auto& l : c.lines) want.push_back(pad(l, 10));
      EXPECT_EQ(import_lines(c.bytes, 10, block), want) << c.what << ", block " << block;
    }
  }
}

TEST_F(SdfTest, ImportMatchesWindowModelOnRandomFiles) {
  // The fixed seed lets a failing iteration be repeated from its number.
  std::mt19937 rng(12345);
  const char alphabet[] = {'a', 'b', '\r', '\n', '\x1a', ' '};
  // The weights add up to 16, with CR and LF at 3 each, so a given pair of neighbours is a CR LF
  // in 9 of 256 cases. Lone CRs and LFs and lines longer than the window are therefore common.
  std::discrete_distribution<int> pick({5, 3, 3, 3, 1, 1});
  for (int iter = 0; iter < 1500; ++iter) {
    size_t len = rng() % 48;
    std::string bytes;
    for (size_t i = 0; i < len; ++i) bytes.push_back(alphabet[pick(rng)]);
    // Widths of 1 to 7 give windows of 5 to 11 bytes, small enough for files of at most 47 bytes
    // to need several.
    uint32_t width = 1 + rng() % 7;
    size_t block = 1 + rng() % 11;
    ASSERT_EQ(import_lines(bytes, width, block), window_model(bytes, width))
        << "iteration " << iter << " width " << width << " block " << block;
  }
}

TEST_F(SdfTest, FileOfWholeBlocksAndStraddlingLines) {
  // 64 lines of 15 bytes + CR LF: 1088 bytes, a multiple of the blocks.
  std::string bytes;
  std::vector<std::string> want;
  for (int i = 0; i < 64; ++i) {
    // Counting from 1000 keeps the number at four digits and so each line at 15 bytes.
    std::string line = "line " + std::to_string(1000 + i) + "......";
    bytes += line + "\r\n";
    want.push_back(pad(line, 12));
  }
  // Blocks of 17 and 136 end exactly where a line ends. Blocks of 64 do not: the fourth line
  // covers bytes 51 to 67 and is split at 64. A block of 1088 holds the whole file, so the next
  // read finds nothing.
  for (size_t block : {size_t(17), size_t(64), size_t(136), size_t(1088), size_t(0)})
    EXPECT_EQ(import_lines(bytes, 12, block), want) << "block " << block;
  bytes += '\x1a';  // 1089 bytes, the marker alone in the last block
  EXPECT_EQ(import_lines(bytes, 12, 1088), want);
}

// The line table of the run: LINE C 1360, NR C 10 (record length 1370).
TEST_F(SdfTest, LongLinesIntoTheLineTable) {
  make_table("records", {field("LINE", 'C', 1360), field("NR", 'C', 10)}, {});
  // Text past LINE runs on into NR: the 1361-byte line puts "1" there, the 1370-byte line fills
  // it, and the 1371-byte line loses its "X".
  std::string l1360(1360, 'a');
  std::string l1361 = std::string(1360, 'b') + "1";
  std::string l1370 = std::string(1360, 'c') + "0123456789";
  std::string l1371 = std::string(1360, 'd') + "0123456789X";
  // The 98630 bytes past the record must be skipped without making records of their own; the
  // "after" line shows that reading resumes at the right place.
  std::string huge = std::string(1360, 'e') + "ABCDEFGHIJ" + std::string(100000 - 1370, 'f');
  write_file("t.txt", l1360 + "\r\n" + l1361 + "\r\n" + l1370 + "\r\n" + l1371 + "\r\n" + huge +
                          "\r\nafter\r\n\x1a");
  use("records");
  // False as first argument imports, true exports. The empty array names no fields, which here
  // means all of them.
  ASSERT_TRUE(__DBSDF(false, S("t.txt"), Value::array()));
  DBCLOSEALL();
  Rows r = read_table("records");
  ASSERT_EQ(r.recs.size(), 6u);
  EXPECT_EQ(r.field(0, 0), l1360);
  EXPECT_EQ(r.field(0, 1), pad("", 10));
  EXPECT_EQ(r.field(1, 1), pad("1", 10));
  EXPECT_EQ(r.field(2, 1), "0123456789");
  EXPECT_EQ(r.field(3, 0), std::string(1360, 'd'));
  EXPECT_EQ(r.field(3, 1), "0123456789");
  EXPECT_EQ(r.field(4, 1), "ABCDEFGHIJ");
  EXPECT_EQ(r.field(5, 0), pad("after", 1360));
  for (const auto& rec : r.recs) EXPECT_EQ(rec[0], ' ');
  EXPECT_TRUE(errors.empty());
}

// With UTF-8 fields a character that a field's end cuts is blanked, and
// a value put into a field keeps only whole characters.
TEST_F(SdfTest, Utf8FieldsKeepWholeCharacters) {
  // The setting is global, so the destructor resets it even when a failed ASSERT leaves the test
  // early.
  struct Utf8On {
    Utf8On() { g_settings.utf8 = true; }
    ~Utf8On() { g_settings.utf8 = false; }
  } on;
  make_table("records", {field("LINE", 'C', 1360), field("NR", 'C', 10)}, {});
  // The lead byte of the two-byte character is at offset 1359, the last of LINE, and its second
  // byte falls into NR. The next two lines leave two of three and three of four bytes inside LINE.
  const std::string two = std::string(1359, 'a') + "\xC3\xA9" + "rest";        // é across 1360
  const std::string three = std::string(1358, 'b') + "\xE6\x9D\xB1" + "x";    // 東 across
  const std::string four = std::string(1357, 'c') + "\xF0\x9F\x98\x82";     // 😂 across
  const std::string whole = std::string(1358, 'd') + "\xC3\xA9";              // ends at 1360
  write_file("t.txt", two + "\r\n" + three + "\r\n" + four + "\r\n" + whole + "\r\n");
  use("records");
  ASSERT_TRUE(__DBSDF(false, S("t.txt"), Value::array()));
  DBGOTOP();
  // This overwrites the first record's imported text with 1361 bytes, so the check of field(0, 0)
  // below is about the put, and the other three are about the import.
  FIELDPUT("LINE", S(std::string(1359, 'e') + "\xC3\xA9"));
  DBCLOSEALL();
  Rows r = read_table("records");
  ASSERT_EQ(r.recs.size(), 4u);
  EXPECT_EQ(r.field(0, 0), pad(std::string(1359, 'e'), 1360));
  EXPECT_EQ(r.field(1, 0), pad(std::string(1358, 'b'), 1360));
  EXPECT_EQ(r.field(2, 0), pad(std::string(1357, 'c'), 1360));
  EXPECT_EQ(r.field(3, 0), whole);
  EXPECT_TRUE(errors.empty());
}

TEST_F(SdfTest, ImportAppendsAfterExistingRecordsAndKeepsTheFile) {
  make_table("stopword", {field("STOPWORD", 'C', 40)}, {{S("FIRST")}});
  // The 45-byte line is longer than the one field and must arrive as 40 bytes, without a second
  // record for the rest.
  std::string text = std::string(45, 'x') + "\r\nthe\r\n";
  write_file("stopw.txt", text);
  use("stopword");
  ASSERT_TRUE(__DBSDF(false, S("stopw.txt"), Value::array()));
  // The import needs the text file open beside the table, yet the caller's area must be current
  // again afterwards.
  EXPECT_EQ(current_area_number(), 1);
  EXPECT_EQ(LASTREC(), 3u);
  DBCLOSEALL();
  Rows r = read_table("stopword");
  ASSERT_EQ(r.recs.size(), 3u);
  EXPECT_EQ(r.field(0, 0), pad("FIRST", 40));
  EXPECT_EQ(r.field(1, 0), std::string(40, 'x'));
  EXPECT_EQ(r.field(2, 0), pad("the", 40));
  EXPECT_EQ(read_file("stopw.txt"), text);
}

TEST_F(SdfTest, ImportFieldByFieldWithAListAndNumbers) {
  make_table("t", {field("A", 'C', 3), field("N", 'N', 5, 1), field("B", 'C', 2)}, {});
  // N takes five bytes and A the next three: "  12x" and "yz", then " 3.25" and "q". B is not
  // listed and stays blank.
  write_file("in.txt", "  12xyz\r\n 3.25q\r\n");
  use("t");
  // Listed out of order: the text's layout is N then A.
  ASSERT_TRUE(__DBSDF(false, S("in"), names({"n", "a"})));
  DBCLOSEALL();
  Rows r = read_table("t");
  ASSERT_EQ(r.recs.size(), 2u);
  EXPECT_EQ(r.field(0, 1), " 12.0");  // "  12x" reads as 12
  EXPECT_EQ(r.field(0, 0), "yz ");
  EXPECT_EQ(r.field(0, 2), "  ");
  // 3.25 has no exact form with one decimal; the half is rounded up to 3.3.
  EXPECT_EQ(r.field(1, 1), "  3.3");
  EXPECT_EQ(r.field(1, 0), "q  ");
}

TEST_F(SdfTest, ExportOfTheHashtagFile) {
  std::vector<std::vector<Value>> rows = {
      {N(17), S("#TAG"), Value(), Value(), S("#TAG")},
      {N(9), S("TEXT"), S("TEXT")},
      {N(3), S("#B"), Value(), Value(), S("#B")},
  };
  make_table("lotisk", freq_fields(), rows);
  use("lotisk");
  // The second row has no HASHTAG, so TRIM gives an empty string, which is not greater than one
  // blank, and the row is filtered out.
  DBSETFILTER([] { return Value::logical(str_gt(TRIM(FIELDGET("HASHTAG").s), " ")); });
  ASSERT_TRUE(__DBSDF(true, S("hashtag.txt"), names({"hashtag", "nr"})));
  std::string want = pad("#TAG", 100) + lpad("17", 10) + "\r\n" + pad("#B", 100) +
                     lpad("3", 10) + "\r\n" + "\x1a";
  std::string got = read_file("hashtag.txt");
  // A line is 100 + 10 + 2 = 112 bytes, and one marker byte follows the last.
  EXPECT_EQ(got.size(), 112u * 2 + 1);
  EXPECT_EQ(got, want);
  EXPECT_TRUE(DBEOF());

  // Nothing passes: an empty file, no marker.
  DBSETFILTER([] { return Value::logical(false); });
  ASSERT_TRUE(__DBSDF(true, S("none"), names({"hashtag", "nr"})));
  EXPECT_TRUE(file_exists("none.txt"));
  EXPECT_EQ(read_file("none.txt"), "");
  EXPECT_TRUE(errors.empty());
}

TEST_F(SdfTest, ExportDropsDeletedRecordsAndBatchesItsWrites) {
  std::vector<std::vector<Value>> rows;
  for (int i = 1; i <= 20000; ++i) rows.push_back({S(std::string("w").append(std::to_string(i))), N(i)});
  make_table("w", {field("WORD", 'C', 20), field("NR", 'N', 6)}, rows, {2, 19999});
  use("w");
  // Building the table writes too, so the counts are cleared just before the export.
  os::reset_op_counts();
  ASSERT_TRUE(__DBSDF(true, S("w.txt")));
  EXPECT_LE(os::op_count(os::Op::Write), 4u);  // 520 KB in a few block writes
  std::string got = read_file("w.txt");
  // Two of the 20000 records are deleted, and a line is 20 + 6 + 2 = 28 bytes.
  ASSERT_EQ(got.size(), 28u * 19998 + 1);
  EXPECT_EQ(got.substr(0, 28), pad("w1", 20) + lpad("1", 6) + "\r\n");
  // The second line is w3, as record 2 is deleted and leaves no gap.
  EXPECT_EQ(got.substr(28, 28), pad("w3", 20) + lpad("3", 6) + "\r\n");
  EXPECT_EQ(std::string_view(got).substr(got.size() - 29), pad("w20000", 20) + lpad("20000", 6) + "\r\n\x1a");
}

TEST_F(SdfTest, ExportFormatsEveryFieldKind) {
  SdfExport out;
  ASSERT_TRUE(out.create("kinds", {field("C", 'C', 4), field("N", 'N', 7, 2), field("D", 'D', 8),
                                   field("L", 'L', 1), field("M", 'M', 10)}));
  EXPECT_FALSE(out.record().whole_record());  // the memo's width changed
  ASSERT_TRUE(zbtest::reported(out.append()));
  EXPECT_TRUE(zbtest::carried_on(out.put(0, S("abcdef"))));
  EXPECT_TRUE(zbtest::carried_on(out.put(1, Value::number(-3.125, 10, 3))));
  EXPECT_TRUE(zbtest::carried_on(out.put(2, Value::date_ymd(20240131))));
  EXPECT_TRUE(zbtest::carried_on(out.put(3, Value::logical(true))));
  EXPECT_TRUE(zbtest::carried_on(out.put(4, S("memo text"))));
  ASSERT_TRUE(zbtest::reported(out.append()));
  // C and N are not put into this record and come out blank, as does the empty date: 4 + 7 + 8 =
  // 19 blanks before the "F".
  EXPECT_TRUE(zbtest::carried_on(out.put(2, Value::date_ymd(0))));
  EXPECT_TRUE(zbtest::carried_on(out.put(3, Value::logical(false))));
  ASSERT_TRUE(zbtest::reported(out.close()));
  // -3.125 is rounded away from zero to -3.13 and right-aligned in seven bytes. The memo takes no
  // room, so the line is 20 bytes plus CR LF.
  EXPECT_EQ(read_file("kinds.txt"), "abcd  -3.1320240131T\r\n" + std::string(19, ' ') + "F\r\n\x1a");
  EXPECT_TRUE(errors.empty());
}

TEST_F(SdfTest, DataWidthAndTypeErrors) {
  SdfExport out;
  ASSERT_TRUE(zbtest::reported(out.create("err.txt", {field("N", 'N', 3), field("C", 'C', 2)})));
  ASSERT_TRUE(zbtest::reported(out.append()));
  EXPECT_TRUE(zbtest::carried_on(out.put(0, N(1000))));  // Default: the asterisks stay
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].subsystem, "SDF");
  EXPECT_EQ(errors[0].gencode, EG_DATAWIDTH);
  EXPECT_EQ(errors[0].subcode, 1021);
  EXPECT_TRUE(errors[0].can_default);
  EXPECT_FALSE(errors[0].can_retry);
  EXPECT_EQ(errors[0].filename, "err.txt");
  // A number does not go into a character field; after the default answer the field stays blank,
  // which gives the two blanks after the asterisks in the file.
  EXPECT_TRUE(zbtest::carried_on(out.put(1, N(5))));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[1].gencode, EG_DATATYPE);
  EXPECT_EQ(errors[1].subcode, 1020);
  ASSERT_TRUE(zbtest::reported(out.append()));
  answers.push_back(ErrorAnswer::Retry);  // not carrying on
  EXPECT_FALSE(zbtest::carried_on(out.put(0, N(-100))));
  // The second record has been appended but its put failed. Dropping it before close() keeps it
  // out of the file, which ends up with one line.
  out.discard();
  ASSERT_TRUE(zbtest::reported(out.close()));
  EXPECT_EQ(read_file("err.txt"), "***  \r\n\x1a");
}

TEST_F(SdfTest, WidthErrorThroughATransferStopsIt) {
  // A hand-written N 5,2 field holding 12345, which STR cannot fit again.
  write_file("odd.dbf", raw_table({{"C", 'C', 2, 0}, {"N", 'N', 5, 2}},
                                  {" ab 1.50", " cd12345", " ef 2.00"}));
  use("odd");
  ASSERT_TRUE(__DBSDF(true, S("odd.txt"), names({"n"})));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].gencode, EG_DATAWIDTH);
  EXPECT_EQ(read_file("odd.txt"), " 1.50\r\n*****\r\n 2.00\r\n\x1a");

  errors.clear();
  // Under the default answer above the export went on past the asterisks. Here it stops: the lines
  // before the failing record are kept and still get the end marker.
  answers.push_back(ErrorAnswer::Retry);  // giving up
  EXPECT_FALSE(__DBSDF(true, S("odd2.txt"), names({"n"})));
  EXPECT_EQ(read_file("odd2.txt"), " 1.50\r\n\x1a");
  EXPECT_EQ(current_area_number(), 1);
}

TEST_F(SdfTest, CreateAndOpenErrorsOfferRetryAndDefault) {
  make_table("t", {field("A", 'C', 3)}, {{S("x")}});
  use("t");
  // The retry tries the create again and fails again, hence two errors; the default then gives up
  // and the export returns false.
  answers = {ErrorAnswer::Retry, ErrorAnswer::Default};
  EXPECT_FALSE(__DBSDF(true, S("nodir/out.txt")));
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_EQ(errors[0].subsystem, "SDF");
  EXPECT_EQ(errors[0].gencode, EG_CREATE);
  EXPECT_EQ(errors[0].subcode, 1004);
  EXPECT_TRUE(errors[0].can_retry && errors[0].can_default);
  EXPECT_EQ(errors[0].filename, "nodir/out.txt");
  EXPECT_NE(errors[0].oscode, 0);

  errors.clear();
  EXPECT_FALSE(__DBSDF(false, S("missing")));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].gencode, EG_OPEN);
  EXPECT_EQ(errors[0].subcode, 1001);
  EXPECT_EQ(errors[0].oscode, 2);
  // The error carries the name with its extension added, although the call gave none.
  EXPECT_EQ(errors[0].filename, "missing.txt");
  EXPECT_TRUE(errors[0].can_retry && errors[0].can_default);
  EXPECT_EQ(LASTREC(), 1u);

  // A retry that then finds the file goes on normally.
  errors.clear();
  // The file appears while the error is being handled, so the retry is what opens it.
  on_error = [](const RtError&) { write_file("late.txt", "abc\r\n"); };
  answers = {ErrorAnswer::Retry};
  EXPECT_TRUE(__DBSDF(false, S("late")));
  EXPECT_EQ(errors.size(), 1u);
  EXPECT_EQ(LASTREC(), 2u);
}

TEST_F(SdfTest, WriteErrorStopsTheExport) {
  make_table("t", {field("A", 'C', 3)}, {{S("x")}, {S("y")}});
  use("t");
  // The fault is set after the table is built, so it hits the export's first write.
  os::Fault f;
  f.op = os::Op::Write;
  f.nth = 1;
  f.errnum = ENOSPC;
  os::reset_op_counts();
  os::set_fault(f);
  EXPECT_FALSE(__DBSDF(true, S("full.txt")));
  // Cleared before the checks so that later file operations are not affected.
  os::clear_fault();
  ASSERT_GE(errors.size(), 1u);
  EXPECT_EQ(errors[0].subsystem, "SDF");
  EXPECT_EQ(errors[0].gencode, EG_WRITE);
  EXPECT_EQ(errors[0].subcode, 1011);
  // ENOSPC is reported as 112, the Windows code for a full disk.
  EXPECT_EQ(errors[0].oscode, 112);
  EXPECT_FALSE(errors[0].can_retry || errors[0].can_default);
  EXPECT_EQ(current_area_number(), 1);
  // The file is closed again: it can be removed.
  EXPECT_TRUE(os::remove("full.txt", nullptr));
}

TEST_F(SdfTest, ImportReadsTheFileAsItWasWhenOpened) {
  write_file("grow.txt", "one\r\ntwo\r\n");
  // Two-byte blocks keep the import from holding the whole file from the start, so it must read on
  // after the file has grown. The first 10 bytes are the same in both versions; the lines after
  // them must not appear.
  SdfImport in(2);
  ASSERT_TRUE(zbtest::reported(in.open("grow.txt", {field("A", 'C', 5)})));
  write_file("grow.txt", "one\r\ntwo\r\nthree\r\nfour\r\n");
  std::vector<std::string> got;
  for (; !in.eof(); static_cast<void>(in.skip())) got.emplace_back(in.record().record().substr(1));
  EXPECT_EQ(got, (std::vector<std::string>{"one  ", "two  "}));
}

TEST_F(SdfTest, AReadTextTableTakesNoRecords) {
  write_file("r.txt", "abc\r\n");
  SdfImport in;
  ASSERT_TRUE(zbtest::reported(in.open("r.txt", {field("A", 'C', 3)})));
  // Append is refused with an error, and the file's bytes are unchanged after close().
  EXPECT_FALSE(zbtest::reported(in.append()));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].gencode, EG_READONLY);
  EXPECT_EQ(errors[0].subcode, 1025);
  in.close();
  EXPECT_EQ(read_file("r.txt"), "abc\r\n");
}

}  // namespace
