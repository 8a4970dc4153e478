// Failures while a table is being written, and two runs in one directory:
// a table whose writes fail still has a header that agrees with the records
// on disk, a failed commit is reported, and a second hold on a directory is
// refused until the first ends.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "app/common/dir_hold.h"
#include "runtime/error.h"
#include "runtime/os_file.h"
#include "support/fault_injector.h"
#include "support/table_commands.h"
#include "support/test_support.h"
#include "table/dbf.h"

namespace {

using zb::DbfTable;
using zb::ErrorAnswer;
using zb::RtError;
namespace os = zb::os;

class Recorder {
 public:
  explicit Recorder(ErrorAnswer answer = ErrorAnswer::Default) {
    old_ = zb::set_error_handler([this, answer](const RtError& e) {
      errors.push_back(e);
      return answer;
    });
  }
  ~Recorder() { zb::set_error_handler(old_); }
  std::vector<RtError> errors;

 private:
  zb::ErrorHandler old_;
};

uint32_t u32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 3])) << 24;
}
uint32_t u16(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 8;
}

// The header's count agrees with the whole records in the file, which may
// end with one 0x1A; "" when it does, else what is wrong.
std::string consistency(const std::string& b) {
  if (b.size() < 32) return "shorter than a header";
  const uint32_t count = u32(b, 4), hlen = u16(b, 8), rlen = u16(b, 10);
  if (hlen < 34 || rlen < 1 || b.size() < hlen) return "bad header";
  size_t body = b.size() - hlen;
  if (body % rlen == 1 && b.back() == 0x1A) --body;
  if (body % rlen != 0) return "a part of a record at the end";
  if (body / rlen != count) {
    return "header says " + std::to_string(count) + ", file holds " + std::to_string(body / rlen);
  }
  return "";
}

zb::FieldDesc field(const char* name, char type, uint32_t len) {
  zb::FieldDesc f;
  f.name = name;
  f.type = type;
  f.len = len;
  return f;
}

// Creates t.dbf and appends n records, all still waiting to be written.
std::unique_ptr<DbfTable> table_with_pending_records(int n) {
  auto t = zbtest::create_table("t", {field("WORD", 'C', 100), field("NR", 'C', 10)});
  for (int i = 0; i < n; ++i) {
    zbtest::reported(t->append_blank());
    zbtest::reported(t->put(0, zb::Value::string("word" + std::to_string(i))));
  }
  return t;
}

struct CloseFault {
  const char* what;
  os::Op op;
  uint64_t nth;
  int errnum;
  bool short_count;
};

// Faults on the calls made while closing a table with appended records: the
// record batch, the end marker, the cut; each is reported, and the file
// left behind is a consistent table that opens with the count it claims.
TEST(TableUnderFaults, CloseKeepsHeaderInLineWithRecords) {
  const CloseFault cases[] = {
      {"records refused (disk full)", os::Op::Write, 1, ENOSPC, false},
      {"records half written", os::Op::Write, 1, 0, true},
      {"end marker refused", os::Op::Write, 2, ENOSPC, false},
      {"cut fails", os::Op::Truncate, 1, EIO, false},
      {"every write refused", os::Op::Write, 1, ENOSPC, false},
  };
  for (const CloseFault& c : cases) {
    SCOPED_TRACE(c.what);
    zbtest::ScratchDir dir;
    Recorder rec;
    auto t = table_with_pending_records(40);
    os::Fault f;
    f.op = c.op;
    f.nth = c.nth;
    f.errnum = c.errnum;
    f.short_count = c.short_count;
    f.sticky = std::string(c.what) == "every write refused";
    os::set_fault(f);
    EXPECT_FALSE(zbtest::reported(t->close()));
    os::clear_fault();
    ASSERT_FALSE(rec.errors.empty());
    EXPECT_EQ(rec.errors[0].description, "Write error");
    EXPECT_EQ(rec.errors[0].subcode, 1011);
    const std::string bytes = zbtest::read_file("t.dbf");
    EXPECT_EQ(consistency(bytes), "");
    rec.errors.clear();
    auto again = zbtest::open_table("t", true, false);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->record_count(), u32(bytes, 4));
    if (again->record_count() > 0) {
      zbtest::reported(again->go_to(again->record_count()));
      EXPECT_EQ(again->get(0).s.substr(0, 4), "word");
    }
    zbtest::reported(again->close());
    EXPECT_TRUE(rec.errors.empty());
  }
}

TEST(TableUnderFaults, FailedCommitIsReported) {
  zbtest::ScratchDir dir;
  Recorder rec;
  auto t = table_with_pending_records(3);
  os::Fault f;
  f.op = os::Op::Sync;
  f.nth = 1;
  f.errnum = EIO;
  os::set_fault(f);
  EXPECT_FALSE(zbtest::reported(t->close()));
  os::clear_fault();
  ASSERT_EQ(rec.errors.size(), 1u);
  EXPECT_EQ(rec.errors[0].description, "Write error");
  EXPECT_EQ(rec.errors[0].filename, "t.dbf");
  EXPECT_EQ(rec.errors[0].oscode, 29);
  EXPECT_EQ(consistency(zbtest::read_file("t.dbf")), "");
  // The file was closed all the same: it can be erased.
  EXPECT_TRUE(os::remove("t.dbf", nullptr));
}

TEST(DirectoryHoldTest, SecondHoldRefusedUntilFirstEnds) {
  zbtest::ScratchDir dir;
  Recorder rec;  // answers Default: not offered, so the hold gives up
  auto first = std::make_unique<zb::DirectoryHold>();
  ASSERT_TRUE(first->acquire());
  EXPECT_TRUE(rec.errors.empty());
  {
    zb::DirectoryHold second;
    EXPECT_FALSE(second.acquire());
    ASSERT_EQ(rec.errors.size(), 1u);
    const RtError& e = rec.errors[0];
    EXPECT_EQ(e.description, "Directory in use by another run");
    EXPECT_EQ(e.gencode, zb::EG_OPEN);
    EXPECT_EQ(e.oscode, 32);
    EXPECT_TRUE(e.can_retry);
    EXPECT_FALSE(e.can_default);  // so it is never answered silently
    EXPECT_EQ(e.filename, dir.path());
  }
  first.reset();
  rec.errors.clear();
  zb::DirectoryHold third;
  EXPECT_TRUE(third.acquire());
  EXPECT_TRUE(rec.errors.empty());
}

TEST(DirectoryHoldTest, RetryWaitsForTheOtherHolder) {
  zbtest::ScratchDir dir;
  auto first = std::make_unique<zb::DirectoryHold>();
  ASSERT_TRUE(first->acquire());
  int asked = 0;
  zb::ErrorHandler old = zb::set_error_handler([&](const RtError&) {
    if (++asked == 2) first.reset();  // the other run ends meanwhile
    return ErrorAnswer::Retry;
  });
  zb::DirectoryHold second;
  EXPECT_TRUE(second.acquire());
  EXPECT_EQ(asked, 2);
  zb::set_error_handler(old);
}

}  // namespace
