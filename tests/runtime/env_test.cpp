// The platform layer's promises, the same on every system it runs on (the
// Windows build runs this under wine): sharing between openers, names
// matched without regard to case, positioned transfers, scratch files,
// the directory hold and the process services.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/env.h"
#include "runtime/os_file.h"
#include "support/fault_injector.h"
#include "support/test_support.h"

namespace {

using zb::os::Access;
using zb::os::Share;
using zbtest::ScratchDir;

// Both opens come from one process, so the rule must hold between two descriptors of the same
// program, not just between programs. Exclusive on either side refuses the second open with code
// 32, while Shared and DenyNone admit each other.
TEST(PlatformFiles, SharingBetweenOpeners) {
  ScratchDir dir;
  zbtest::write_file("held.dbf", "12345");
  struct Case {
    Share first;
    Share second;
    int err;  // of the second open
  };
  const Case cases[] = {
      {Share::Exclusive, Share::Exclusive, 32}, {Share::Exclusive, Share::Shared, 32},
      {Share::Exclusive, Share::DenyNone, 32},  {Share::Shared, Share::Exclusive, 32},
      {Share::DenyNone, Share::Exclusive, 32},  {Share::Shared, Share::Shared, 0},
      {Share::Shared, Share::DenyNone, 0},      {Share::DenyNone, Share::Shared, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that a successful open stores 0: the rows expecting 0 would otherwise
    // still see -1.
    int err = -1;
    const int a = zb::os::open("held.dbf", Access::ReadWrite, c.first, &err);
    ASSERT_GE(a, 0) << err;
    const int b = zb::os::open("held.dbf", Access::Read, c.second, &err);
    EXPECT_EQ(err, c.err) << static_cast<int>(c.first) << "/" << static_cast<int>(c.second);
    EXPECT_EQ(b >= 0, c.err == 0);
    if (b >= 0) zb::os::close(b, nullptr);
    // The first hold has to end with its round, since a leftover Exclusive one would make the next
    // row's first open fail with 32.
    zb::os::close(a, nullptr);
  }
}

TEST(PlatformFiles, HeldFileIsNeitherCutNorRemoved) {
  ScratchDir dir;
  zbtest::write_file("keep.txt", "content");
  int err = 0;
  // Access is only Read here, so the refusals below come from the share mode and not from a writer
  // being present.
  const int fd = zb::os::open("keep.txt", Access::Read, Share::Exclusive, &err);
  ASSERT_GE(fd, 0);
  // Create would cut the file, so the refusal must come before any truncation; the content read
  // back after the close confirms that.
  EXPECT_LT(zb::os::create("keep.txt", Share::Exclusive, &err), 0);
  EXPECT_EQ(err, 32);
  EXPECT_FALSE(zb::os::remove("keep.txt", &err));
  EXPECT_EQ(err, 32);
  zb::os::close(fd, nullptr);
  EXPECT_EQ(zbtest::read_file("keep.txt"), "content");
  EXPECT_TRUE(zb::os::remove("keep.txt", &err));
  // The same call now fails with 2 instead of 32, which lets a caller tell an absent file from a
  // held one.
  EXPECT_FALSE(zb::os::remove("keep.txt", &err));
  EXPECT_EQ(err, 2);
  EXPECT_LT(zb::os::open("keep.txt", Access::Read, Share::Shared, &err), 0);
  EXPECT_EQ(err, 2);
}

TEST(PlatformFiles, NamesIgnoreLetterCase) {
  ScratchDir dir;
  zbtest::write_file("Tweets.TXT", "a\r\n");
  int err = 0;
  const int fd = zb::os::open("tweets.txt", Access::Read, Share::Shared, &err);
  ASSERT_GE(fd, 0) << err;
  char buf[8];
  // All three bytes of a, CR and LF arrive, so read does no line-end translation.
  EXPECT_EQ(zb::os::read(fd, buf, sizeof buf, &err), 3);
  zb::os::close(fd, nullptr);
  EXPECT_TRUE(zb::os::exists("TWEETS.*"));
  EXPECT_TRUE(zb::os::exists("tw?ets.txt"));
  EXPECT_FALSE(zb::os::exists("tweets.dbf"));
  zbtest::write_file("NOTES", "x");
  // A pattern ending in .* also matches a name that has no extension at all.
  EXPECT_TRUE(zb::os::exists("notes.*"));
}

TEST(PlatformFiles, PositionedTransfersLeaveThePositionAlone) {
  ScratchDir dir;
  int err = 0;
  const int fd = zb::os::create("pos.bin", Share::Exclusive, &err);
  ASSERT_GE(fd, 0) << err;
  EXPECT_EQ(zb::os::write(fd, "abcde", 5, &err), 5);
  // The write starts at 8, past the five bytes present, so the file grows to 8 + 2 = 10 with a gap
  // at 5 to 7. The position stays at 5, where the plain write left it.
  EXPECT_EQ(zb::os::write_at(fd, "XY", 2, 8, &err), 2);
  EXPECT_EQ(zb::os::seek(fd, 0, SEEK_CUR, &err), 5);
  char buf[16] = {};
  // Offset 1 and length 3 pick bcd out of abcde, again without moving the position.
  EXPECT_EQ(zb::os::read_at(fd, buf, 3, 1, &err), 3);
  EXPECT_EQ(std::string(buf, 3), "bcd");
  EXPECT_EQ(zb::os::seek(fd, 0, SEEK_CUR, &err), 5);
  EXPECT_EQ(zb::os::size(fd, &err), 10);
  EXPECT_TRUE(zb::os::truncate(fd, 4, &err));
  EXPECT_EQ(zb::os::size(fd, &err), 4);
  // After the cut to 4 bytes the old position 5 lies beyond the end, so a read from there would
  // find nothing.
  EXPECT_EQ(zb::os::seek(fd, 0, SEEK_SET, &err), 0);
  // Asking for 16 bytes with 4 left gives a short count, not an error.
  EXPECT_EQ(zb::os::read(fd, buf, sizeof buf, &err), 4);
  EXPECT_TRUE(zb::os::sync(fd, &err));
  EXPECT_TRUE(zb::os::close(fd, &err));
  EXPECT_EQ(zbtest::read_file("pos.bin"), "abcd");
}

TEST(PlatformFiles, CreateCutsAnExistingFile) {
  ScratchDir dir;
  zbtest::write_file("out.txt", "old content");
  int err = 0;
  const int fd = zb::os::create("OUT.TXT", Share::Exclusive, &err);
  ASSERT_GE(fd, 0) << err;
  EXPECT_EQ(zb::os::size(fd, &err), 0);
  zb::os::close(fd, nullptr);
}

TEST(PlatformFiles, ScratchFileLeavesNothingAndIsCountedAsCreate) {
  ScratchDir dir;
  // The counts outlast a single test, so without the reset earlier creates would be added to the
  // one expected below.
  zb::os::reset_op_counts();
  std::string name;
  int err = 0;
  const int fd = zb::os::create_temporary("zbs", &name, &err);
  ASSERT_GE(fd, 0) << err;
  EXPECT_EQ(name.rfind("zbs", 0), 0u);
  EXPECT_EQ(zb::os::op_count(zb::os::Op::Create), 1u);
  EXPECT_EQ(zb::os::write_at(fd, "runs", 4, 0, &err), 4);
  char buf[4];
  EXPECT_EQ(zb::os::read_at(fd, buf, 4, 0, &err), 4);
  zb::os::close(fd, nullptr);
  // Closing the descriptor is all it takes for the file to disappear; no remove call is made.
  EXPECT_FALSE(zbtest::file_exists(name));

  zb::os::Fault f;
  f.op = zb::os::Op::Create;
  f.nth = 1;
  // The fault is given as an errno value but reported through err as a DOS code, so ENOSPC comes
  // back as 112.
  f.errnum = ENOSPC;
  zb::os::set_fault(f);
  EXPECT_LT(zb::os::create_temporary("zbs", &name, &err), 0);
  EXPECT_EQ(err, 112);
  // An installed fault is shared state and must not remain for the tests that follow.
  zb::os::clear_fault();
}

// Two names clash only when both lead to the same existing regular file. Equal contents do not
// count, as other.txt shows, and a missing name on either side or a directory gives false.
TEST(PlatformFiles, IdentityComparesFilesHoweverNamed) {
  ScratchDir dir;
  zbtest::write_file("input.txt", "tweets\r\n");
  zbtest::write_file("other.txt", "tweets\r\n");
  // The directory must exist before sub/../input.txt is used, because a system may resolve the
  // path by walking through sub.
  ASSERT_EQ(zb::os::make_directories("sub"), "");
  zbtest::write_file("sub/in.txt", "x\r\n");
  struct Case {
    const char* written;
    const char* user;
    bool overwrites;
  };
  const Case cases[] = {
      {"input.txt", "input.txt", true},     {"INPUT.TXT", "input.txt", true},
      {"./input.txt", "input.txt", true},   {"sub/../input.txt", "input.txt", true},
      {"sub/IN.txt", "sub/in.txt", true},   {"other.txt", "input.txt", false},
      {"missing.txt", "input.txt", false},  {"input.txt", "missing.txt", false},
      {"sub", "sub", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(zb::os::overwrites(c.written, c.user), c.overwrites) << c.written << " " << c.user;
  }
  zb::os::FileIdentity a, b, c;
  ASSERT_TRUE(zb::os::file_identity("input.txt", &a));
  ASSERT_TRUE(zb::os::file_identity("sub/../input.txt", &b));
  ASSERT_TRUE(zb::os::file_identity("other.txt", &c));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a == c);
  EXPECT_FALSE(zb::os::file_identity("missing.txt", &c));
  // The files a pattern matches, with its directory part.
  EXPECT_EQ(zb::os::matching_files("sub/IN.*"), std::vector<std::string>{"sub/in.txt"});
  EXPECT_TRUE(zb::os::matching_files("*.part").empty());
}

TEST(PlatformDirectory, HoldIsExclusiveUntilReleased) {
  ScratchDir dir;
  int err = 0;
  const int first = zb::os::lock_directory(".", &err);
  ASSERT_GE(first, 0) << err;
  // The scratch directory is named by its path this time and by a dot before, so the hold belongs
  // to the directory and not to the spelling. It also refuses a second taker within the same
  // process.
  EXPECT_LT(zb::os::lock_directory(dir.path(), &err), 0);
  EXPECT_EQ(err, 32);
  zb::os::unlock_directory(first);
  const int again = zb::os::lock_directory(".", &err);
  EXPECT_GE(again, 0) << err;
  zb::os::unlock_directory(again);
}

TEST(PlatformProcess, DirectoriesNamesAndDate) {
  ScratchDir dir;
  const std::string cwd = zb::os::current_directory();
  ASSERT_FALSE(cwd.empty());
  EXPECT_TRUE(zb::os::is_absolute(cwd));
  EXPECT_FALSE(zb::os::is_absolute("tweets.txt"));
  EXPECT_EQ(zb::os::make_directories("out/deeper"), "");
  // Directories that already exist count as success, so callers need not check first. An empty
  // string means no error.
  EXPECT_EQ(zb::os::make_directories("out/deeper"), "");
  EXPECT_EQ(zb::os::change_directory("out"), "");
  EXPECT_NE(zb::os::change_directory("missing"), "");
  zbtest::write_file("t.txt", "12345");
  EXPECT_EQ(zb::os::why_unreadable("t.txt"), "");
  EXPECT_NE(zb::os::why_unreadable("none.txt"), "");
  // A directory exists but cannot be read as a file, so a reason is given; regular_file_size
  // likewise reports 0 for it.
  EXPECT_NE(zb::os::why_unreadable("deeper"), "");
  EXPECT_EQ(zb::os::regular_file_size("t.txt"), 5u);
  EXPECT_EQ(zb::os::regular_file_size("deeper"), 0u);
  EXPECT_TRUE(zb::os::entry_exists("t.txt"));
  EXPECT_FALSE(zb::os::entry_exists("none.txt"));
  EXPECT_FALSE(zb::os::real_path("t.txt").empty());
  EXPECT_EQ(zb::os::real_path("t.txt"), zb::os::real_path("deeper/../t.txt"));
  EXPECT_EQ(zb::os::real_path("none.txt"), "");
  uint64_t space = 0;
  EXPECT_TRUE(zb::os::free_disk_space(".", &space));
  const zb::os::Date d = zb::os::today();
  EXPECT_GE(d.years_since_1900, 120);
  EXPECT_GE(d.month, 1);
  EXPECT_LE(d.month, 12);
  EXPECT_GE(d.day, 1);
  EXPECT_LE(d.day, 31);
  EXPECT_GT(zb::os::process_id(), 0u);
  // Leaves out before dir is destroyed, since Windows will not remove a directory that is some
  // process's current one.
  zb::os::change_directory(dir.path());
}

}  // namespace

namespace {

// The calls that report errno values meet the injected faults as well.
TEST(PlatformFiles, ErrnoStyleCallsMeetInjectedFaults) {
  ScratchDir dir;
  struct Case {
    zb::os::Op op;
    int expected;
  };
  const Case cases[] = {{zb::os::Op::Create, ENOSPC}, {zb::os::Op::Write, ENOSPC},
                        {zb::os::Op::Sync, EIO}, {zb::os::Op::Close, EIO}};
  for (const Case& c : cases) {
    zb::os::Fault f;
    f.op = c.op;
    f.nth = 1;
    f.errnum = c.expected;
    zb::os::set_fault(f);
    std::string name;
    int fd = -1;
    // The Create fault strikes here and leaves no descriptor to work on, so the block below is
    // skipped for that row.
    int e = zb::os::create_unique("out.", &name, &fd);
    if (c.op != zb::os::Op::Create) {
      ASSERT_EQ(e, 0);
      e = zb::os::write_whole(fd, "abc", 3);
      if (e == 0) e = zb::os::sync_file(fd);
      // The close runs whatever happened before, so the descriptor is not leaked, and e keeps the
      // first failure. With a Write fault e is ENOSPC and the sync is skipped; with a Close fault
      // write and sync give 0 and e takes EIO from closed.
      const int closed = zb::os::close_file(fd);
      if (e == 0) e = closed;
      zb::os::remove_file(name);
    }
    EXPECT_EQ(e, c.expected) << static_cast<int>(c.op);
    zb::os::clear_fault();
  }
  zbtest::write_file("in.txt", "abc");
  // The file does exist, so ENOENT can only come from the fault; the same open succeeds once it is
  // cleared.
  zb::os::set_fault({zb::os::Op::Open, 1, ENOENT, false, false, 0});
  int fd = -1;
  EXPECT_EQ(zb::os::open_file("in.txt", &fd), ENOENT);
  zb::os::clear_fault();
  ASSERT_EQ(zb::os::open_file("in.txt", &fd), 0);
  char buf[4];
  size_t got = 0;
  // The return value is the errno status and the byte count comes through got, so a short read of
  // 3 out of 4 is still 0.
  EXPECT_EQ(zb::os::read_some(fd, buf, sizeof buf, &got), 0);
  EXPECT_EQ(got, 3u);
  EXPECT_EQ(zb::os::close_file(fd), 0);
}

// Pages come zero-filled however often a size is freed and taken again
// (freed ones may be kept for the next taker), and growing keeps their
// bytes.
TEST(PlatformMemory, PagesComeZeroedAndGrowWithTheirBytes) {
  for (const size_t bytes : {size_t{100}, size_t{64} << 10, size_t{3} << 20}) {
    // The first two rounds hand back dirtied pages of the same size, giving the later ones a
    // chance to receive them again.
    for (int round = 0; round < 3; ++round) {
      auto* p = static_cast<unsigned char*>(zb::os::reserve_pages(bytes));
      ASSERT_NE(p, nullptr);
      // A step of 997 touches every 4096-byte page at shifting offsets without reading all 3 MiB.
      // It can miss the last byte, which is checked separately.
      for (size_t i = 0; i < bytes; i += 997)
        ASSERT_EQ(p[i], 0) << bytes << " bytes, round " << round << ", at " << i;
      ASSERT_EQ(p[bytes - 1], 0);
      // Without this fill a reused block that was never cleared could still look zeroed in the
      // next round.
      std::memset(p, 0xAB, bytes);
      if (round == 2) {
        // Growing may move the block, so p is replaced. The old bytes keep 0xAB and the added half
        // reads as zero: for 100 bytes, index 99 is 0xAB and index 199 is 0.
        p = static_cast<unsigned char*>(zb::os::grow_pages(p, bytes, 2 * bytes));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p[0], 0xAB);
        EXPECT_EQ(p[bytes - 1], 0xAB);
        EXPECT_EQ(p[2 * bytes - 1], 0);
        // The release names the grown size, 2 * bytes, because that is what the block now spans.
        zb::os::release_pages(p, 2 * bytes);
      } else {
        zb::os::release_pages(p, bytes);
      }
    }
  }
}

}  // namespace
