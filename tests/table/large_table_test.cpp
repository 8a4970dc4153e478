// A table file larger than 4 GB: records beyond the 4 GB mark are written,
// read back and indexed at their 64-bit offsets.  And a text file larger
// than 4 GB, whose lines past the mark are imported.
//
// The file is made sparse: the table is created, cut to the length of
// 71,997 records of 60,011 bytes (about 4.3 GB, nearly all of it a hole),
// and three real records are appended after the hole.  The hole's records
// read as zero bytes.  The test skips when the file system cannot hold a
// sparse file of that size.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/error.h"
#include "support/table_commands.h"
#include "support/test_support.h"
#include "table/dbf.h"
#include "table/ntx.h"
#include "table/transfer.h"
#include "table/workarea.h"

namespace {

using namespace zb;

constexpr uint32_t kWide = 60000;     // bulk field, makes the records long
constexpr uint32_t kKey = 10;         // the indexed field
constexpr uint32_t kHole = 71997;     // records in the hole
constexpr uint32_t kCount = kHole + 3;
constexpr uint32_t kHeader = 32 + 2 * 32 + 2;
constexpr uint32_t kRecord = 1 + kWide + kKey;
constexpr uint64_t kFourGB = uint64_t(1) << 32;

uint64_t offset_of(uint32_t recno) {
  return kHeader + static_cast<uint64_t>(recno - 1) * kRecord;
}

FieldDesc field(const char* name, uint32_t len) {
  FieldDesc f;
  f.name = name;
  f.type = 'C';
  f.len = len;
  return f;
}

// The bytes at a 64-bit offset, read with pread: an outside view of where
// the engine put a record.
std::string pread_at(const std::string& file, uint64_t off, size_t n) {
  std::string out(n, '\0');
  int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return std::string();
  ssize_t got = ::pread(fd, out.data(), n, static_cast<off_t>(off));
  ::close(fd);
  out.resize(got < 0 ? 0 : static_cast<size_t>(got));
  return out;
}

uint64_t file_size(const std::string& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 ? static_cast<uint64_t>(st.st_size) : 0;
}

// Cuts the file to len bytes and tells whether it stayed sparse (allocated
// blocks far below its length).
bool make_sparse(const std::string& file, uint64_t len, std::string& why) {
  int fd = ::open(file.c_str(), O_RDWR);
  if (fd < 0) {
    why = "cannot open the table";
    return false;
  }
  bool ok = ::ftruncate(fd, static_cast<off_t>(len)) == 0;
  if (!ok) why = "cannot extend a file past 4 GB";
  struct stat st;
  if (ok && (::fstat(fd, &st) != 0 || static_cast<uint64_t>(st.st_blocks) * 512 > (64u << 20))) {
    why = "the file system does not keep files sparse";
    ok = false;
  }
  ::close(fd);
  return ok;
}

class LargeTable : public ::testing::Test {
 protected:
  void SetUp() override {
    prev_ = set_error_handler([this](const RtError& e) {
      errors.push_back(error_message(e));
      return ErrorAnswer::Default;
    });
  }
  void TearDown() override {
    DBCLOSEALL();
    select_area_number(1);
    set_error_handler(prev_);
  }
  zbtest::ScratchDir dir;
  std::vector<std::string> errors;

 private:
  ErrorHandler prev_;
};

TEST_F(LargeTable, RecordsPastFourGigabytesReadAndIndex) {
  struct statvfs vfs;
  if (::statvfs(".", &vfs) == 0 &&
      static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize < (uint64_t(256) << 20)) {
    GTEST_SKIP() << "less than 256 MB free in " << dir.path();
  }
  const std::string file = "big.dbf";
  {
    auto t = zbtest::create_table(file, {field("WIDE", kWide), field("KEY", kKey)});
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(zbtest::reported(t->close()));
  }
  std::string why;
  if (!make_sparse(file, offset_of(kHole + 1), why)) {
    GTEST_SKIP() << why << " (" << dir.path() << ")";
  }
  ASSERT_GT(offset_of(kHole + 1), kFourGB);

  // Three records after the hole, appended through a work area.
  const std::string keys[3] = {"zulu", "alpha", "mike"};
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), file, Value::absent(), Value::logical(false)));
  ASSERT_EQ(LASTREC(), kHole);
  for (const auto& k : keys) {
    ASSERT_TRUE(DBAPPEND());
    FIELDPUT("WIDE", Value::string(std::string(kWide - 1, k[0]) + "!"));
    FIELDPUT("KEY", Value::string(k));
  }
  DBCLOSEAREA();
  ASSERT_TRUE(errors.empty()) << errors.front();

  // The file as another reader sees it: size, count, records at 64-bit offsets.
  EXPECT_EQ(file_size(file), offset_of(kCount + 1) + 1);
  std::string header = pread_at(file, 0, 32);
  ASSERT_EQ(header.size(), 32u);
  uint32_t count = 0;
  for (int i = 3; i >= 0; --i) count = (count << 8) | static_cast<uint8_t>(header[4 + i]);
  EXPECT_EQ(count, kCount);
  for (int i = 0; i < 3; ++i) {
    std::string rec = pread_at(file, offset_of(kHole + 1 + i), kRecord);
    ASSERT_EQ(rec.size(), kRecord);
    EXPECT_EQ(rec[0], ' ');
    EXPECT_EQ(rec.substr(1, 3), std::string(3, keys[i][0]));
    EXPECT_EQ(rec.substr(kWide, 1), "!");
    EXPECT_EQ(rec.substr(1 + kWide), keys[i] + std::string(kKey - keys[i].size(), ' '));
  }
  EXPECT_EQ(pread_at(file, offset_of(kCount + 1), 1), "\x1A");

  // Read back through the engine.
  ASSERT_TRUE(DBUSEAREA(false, Value::absent(), file, Value::absent(), Value::logical(false)));
  ASSERT_EQ(LASTREC(), kCount);
  DBGOTO(kHole + 2);
  EXPECT_EQ(FIELDGET("KEY").s, "alpha     ");
  std::string wide = FIELDGET("WIDE").s;
  EXPECT_EQ(wide.size(), kWide);
  EXPECT_EQ(wide.substr(0, 5), "aaaaa");
  EXPECT_EQ(wide.back(), '!');
  DBGOTO(kHole);
  EXPECT_EQ(FIELDGET("KEY").s, std::string(kKey, '\0'));

  // The index build walks every record; the hole's keys are zero bytes and
  // sort first (in record order), the three real ones last by key.
  ASSERT_TRUE(DBCREATEINDEX("big.ntx", Value::string("KEY"), [] { return FIELDGET("KEY"); }));
  ASSERT_TRUE(errors.empty()) << errors.front();
  DBGOTOP();
  EXPECT_EQ(RECNO(), 1u);
  uint32_t walked = 0;
  while (!DBEOF() && walked <= kCount) {
    ++walked;
    DBSKIP(1);
  }
  EXPECT_EQ(walked, kCount);
  DBGOBOTTOM();
  EXPECT_EQ(RECNO(), kHole + 1);  // zulu
  DBSKIP(-1);
  EXPECT_EQ(RECNO(), kHole + 3);  // mike
  DBSKIP(-1);
  EXPECT_EQ(RECNO(), kHole + 2);  // alpha
  DBSKIP(-1);
  EXPECT_EQ(RECNO(), kHole);      // last of the zero keys
  EXPECT_TRUE(DBSEEK(Value::string("mike")));
  EXPECT_EQ(RECNO(), kHole + 3);
  EXPECT_EQ(FIELDGET("WIDE").s.substr(0, 3), "mmm");
  DBSKIP(1);
  EXPECT_EQ(RECNO(), kHole + 1);
  DBSKIP(1);
  EXPECT_TRUE(DBEOF());
  DBCLOSEAREA();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

// A text file of a 4.3 GB line (a hole of zero bytes) followed by two short
// lines: the import scans the long line to its end and finds the lines
// after it at their 64-bit offsets.
TEST_F(LargeTable, TextLinesPastFourGigabytesImport) {
  const std::string text = "big.txt";
  const uint64_t hole = kFourGB + (uint64_t(200) << 20);
  {
    int fd = ::open(text.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    const std::string tail = "\r\nlast line\r\nend\x1A";
    bool ok = ::ftruncate(fd, static_cast<off_t>(hole)) == 0 &&
              ::pwrite(fd, tail.data(), tail.size(), static_cast<off_t>(hole)) ==
                  static_cast<ssize_t>(tail.size());
    struct stat st;
    bool sparse = ok && ::fstat(fd, &st) == 0 &&
                  static_cast<uint64_t>(st.st_blocks) * 512 < (uint64_t(64) << 20);
    ::close(fd);
    if (!sparse) GTEST_SKIP() << "no sparse file past 4 GB in " << dir.path();
  }
  auto t = zbtest::create_table("lines.dbf", {field("LINE", 10)});
  ASSERT_NE(t, nullptr);
  ASSERT_TRUE(area_attach(current_area(), std::move(t), "LINES"));
  ASSERT_TRUE(__DBSDF(false, Value::string(text)));
  ASSERT_EQ(LASTREC(), 3u);
  DBGOTO(1);
  EXPECT_EQ(FIELDGET("LINE").s, std::string(10, '\0'));
  DBGOTO(2);
  EXPECT_EQ(FIELDGET("LINE").s, "last line ");
  DBGOTO(3);
  EXPECT_EQ(FIELDGET("LINE").s, "end       ");
  DBCLOSEAREA();
  EXPECT_TRUE(errors.empty()) << errors.front();
}

}  // namespace
