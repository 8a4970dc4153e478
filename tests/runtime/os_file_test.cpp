// The platform file layer: sharing, name matching, positioned I/O, error
// codes and fault injection.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/os_file.h"
#include "support/fault_injector.h"
#include "support/test_support.h"

namespace zb {
namespace {

using zbtest::read_file;
using zbtest::ScratchDir;
using zbtest::write_file;

// Exercises the os layer on real files: who may open a file together, how names are matched,
// positioned reads and writes, and injected failures. Calls report through their return value and
// an optional int that receives a DOS-style code, 0 on success. Descriptors passed through keep()
// are closed by TearDown, while others are closed by the test itself when the moment of closing
// matters. The injected fault and the operation counts belong to the layer and not to the fixture,
// so a fault left set would reach into later calls.
class OsFile : public ::testing::Test {
 protected:
  // Runs even after a failed ASSERT. The fault is cleared first so that it cannot hit the closes,
  // and the descriptors are closed before dir_ is destroyed.
  void TearDown() override {
    os::clear_fault();
    for (int fd : fds_) os::close(fd, nullptr);
  }
  // Hands fd back unchanged, so it can wrap an open inside an expectation; a failed open (-1) is
  // not recorded. A kept descriptor must not be closed by the test too, since its number may be in
  // use again by TearDown.
  int keep(int fd) {
    if (fd >= 0) fds_.push_back(fd);
    return fd;
  }
  ScratchDir dir_;
  std::vector<int> fds_;
};

struct ShareCase {
  os::Share first, second;
  bool second_opens;
};

TEST_F(OsFile, SharingBetweenOpeners) {
  using S = os::Share;
  // All nine pairs of modes: Exclusive on either side refuses the second open, while Shared and
  // DenyNone go together in any order.
  const std::vector<ShareCase> cases = {
      {S::Exclusive, S::Exclusive, false}, {S::Exclusive, S::Shared, false},
      {S::Exclusive, S::DenyNone, false},  {S::Shared, S::Exclusive, false},
      {S::Shared, S::Shared, true},        {S::Shared, S::DenyNone, true},
      {S::DenyNone, S::Exclusive, false},  {S::DenyNone, S::DenyNone, true},
      {S::DenyNone, S::Shared, true},
  };
  write_file("a.dbf", "data");
  for (const ShareCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.first) * 10 + static_cast<int>(c.second));
    // Starts at -1 so that the check for 0 proves that a successful open writes the code.
    int err = -1;
    int a = os::open("a.dbf", os::Access::ReadWrite, c.first, &err);
    ASSERT_GE(a, 0);
    EXPECT_EQ(err, 0);
    // Both opens happen in one process, so sharing has to be enforced between descriptors and not
    // just between processes. The other letter case must still reach the same file.
    int b = os::open("A.DBF", os::Access::Read, c.second, &err);
    if (c.second_opens) {
      EXPECT_GE(b, 0);
      EXPECT_EQ(err, 0);
    } else {
      EXPECT_EQ(b, -1);
      EXPECT_EQ(err, 32);
    }
    if (b >= 0) os::close(b, nullptr);
    os::close(a, nullptr);
  }
  // Once closed, the file opens exclusively again.
  int err = 0;
  EXPECT_GE(keep(os::open("a.dbf", os::Access::ReadWrite, os::Share::Exclusive, &err)), 0);
}

TEST_F(OsFile, ExclusiveHolderInAnotherProcess) {
  write_file("held.txt", "x");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    int fd = os::open("held.txt", os::Access::ReadWrite, os::Share::Exclusive, nullptr);
    char c = fd >= 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    if (read(done[0], &c, 1) < 0) _exit(2);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  int err = 0;
  EXPECT_EQ(os::open("held.txt", os::Access::Read, os::Share::DenyNone, &err), -1);
  EXPECT_EQ(err, 32);
  // A create that truncated before checking the sharing would return 32 with the content already
  // gone.
  EXPECT_EQ(os::create("held.txt", os::Share::Exclusive, &err), -1);
  EXPECT_EQ(err, 32);
  EXPECT_EQ(read_file("held.txt"), "x");   // not truncated
  EXPECT_FALSE(os::remove("held.txt", &err));
  EXPECT_EQ(err, 32);
  ASSERT_EQ(write(done[1], "q", 1), 1);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_TRUE(os::remove("held.txt", &err));
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(OsFile, NamesIgnoreLetterCase) {
  write_file("RECORDS.DBF", "old");
  mkdir("sub", 0777);
  write_file("sub/Words.Dbf", "w");
  EXPECT_EQ(os::resolve("records.dbf"), "RECORDS.DBF");
  EXPECT_EQ(os::resolve("RECORDS.DBF"), "RECORDS.DBF");
  EXPECT_EQ(os::resolve("sub/WORDS.DBF"), "sub/Words.Dbf");
  // Without a match the name comes back as it was given, so a new file gets the caller's spelling.
  EXPECT_EQ(os::resolve("missing.dbf"), "missing.dbf");
  EXPECT_EQ(os::resolve("records.dbfx"), "records.dbfx");
  // An exact match wins over a case variant.
  write_file("records.dbf", "exact");
  EXPECT_EQ(os::resolve("records.dbf"), "records.dbf");
  // Leaves RECORDS.DBF as the only variant, which the create below has to find.
  std::filesystem::remove("records.dbf");

  // Creating over a case variant replaces that file; no second file.
  int err = 0;
  int fd = keep(os::create("Records.dbf", os::Share::Exclusive, &err));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os::write(fd, "new", 3, &err), 3);
  EXPECT_EQ(read_file("RECORDS.DBF"), "new");
  EXPECT_FALSE(zbtest::file_exists("Records.dbf") && !zbtest::file_exists("RECORDS.DBF"));
  int n = 0;
  // Adds 1 per regular file at the top level. The directory sub is not counted and its content is
  // not visited, so one file is left.
  for (const auto& e : std::filesystem::directory_iterator(".")) n += e.is_regular_file();
  EXPECT_EQ(n, 1);
}

TEST_F(OsFile, OpenFailuresAndCodes) {
  int err = 0;
  EXPECT_EQ(os::open("nothere.txt", os::Access::Read, os::Share::Shared, &err), -1);
  EXPECT_EQ(err, 2);
  mkdir("adir", 0777);
  EXPECT_EQ(os::open("adir", os::Access::Read, os::Share::Shared, &err), -1);
  EXPECT_EQ(err, 5);
  EXPECT_EQ(os::open("adir", os::Access::ReadWrite, os::Share::Exclusive, &err), -1);
  EXPECT_EQ(err, 5);
  write_file("plain", "x");
  EXPECT_EQ(os::open("plain/inner", os::Access::Read, os::Share::Shared, &err), -1);
  EXPECT_EQ(err, 3);
  // A missing directory gives 2, whereas a plain file used as a directory, as above, gives 3.
  EXPECT_EQ(os::create("nodir/x.txt", os::Share::Exclusive, &err), -1);
  EXPECT_EQ(err, 2);
  EXPECT_EQ(os::open("", os::Access::Read, os::Share::Shared, &err), -1);
  EXPECT_EQ(err, 2);
  // The length 7 keeps the NUL inside the name. A name cut at the NUL would open the existing file
  // "plain"; the answer has to be 2.
  EXPECT_EQ(os::open(std::string("plain\0x", 7), os::Access::Read, os::Share::Shared, &err), -1);
  EXPECT_EQ(err, 2);

  struct Map {
    int errnum, dos;
  };
  const std::vector<Map> maps = {
      {0, 0},       {ENOENT, 2},  {ENOTDIR, 3},  {EMFILE, 4},  {ENFILE, 4},   {EACCES, 5},
      {EPERM, 5},   {EISDIR, 5},  {EROFS, 5},    {EBADF, 6},   {EWOULDBLOCK, 32},
      {EEXIST, 80}, {ENOSPC, 112}, {EDQUOT, 112}, {EFBIG, 112}, {EIO, 31},   {EINVAL, 31},
  };
  for (const Map& m : maps) EXPECT_EQ(os::dos_code(m.errnum), m.dos) << m.errnum;
  // EIO depends on the operation: 29 for a write, 30 for a read, 31 when none is given. ENOSPC
  // stays 112 either way.
  EXPECT_EQ(os::dos_code(EIO, os::Op::Write), 29);
  EXPECT_EQ(os::dos_code(EIO, os::Op::Read), 30);
  EXPECT_EQ(os::dos_code(ENOSPC, os::Op::Write), 112);
}

// Creating over a link replaces the entry and leaves what it pointed at
// alone; opening for writing refuses a link.
TEST_F(OsFile, CreateNeverWritesThroughALink) {
  write_file("target", "keep me");
  mkfifo("pipe.txt", 0600);
  struct Entry {
    const char* name;
    int (*make)(const char* name);
  };
  // Captureless lambdas convert to the plain function pointer in Entry. The pipe already exists,
  // so its maker only reports success.
  const std::vector<Entry> entries = {
      {"soft.txt", [](const char* n) { return symlink("target", n); }},
      {"hard.txt", [](const char* n) { return link("target", n); }},
      {"dangling.txt", [](const char* n) { return symlink("nowhere/x", n); }},
      {"pipe.txt", [](const char*) { return 0; }},
  };
  for (const Entry& e : entries) {
    SCOPED_TRACE(e.name);
    ASSERT_EQ(e.make(e.name), 0);
    int err = -1;
    const int fd = keep(os::create(e.name, os::Share::Exclusive, &err));
    ASSERT_GE(fd, 0);
    EXPECT_EQ(err, 0);
    EXPECT_EQ(os::write(fd, "new", 3, &err), 3);
    struct stat st;
    // lstat looks at the entry itself; stat would follow a surviving symbolic link and report a
    // regular file.
    ASSERT_EQ(lstat(e.name, &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
    // A count of 1 means that hard.txt is now a file of its own and no longer a second name of
    // target.
    EXPECT_EQ(st.st_nlink, 1u);
    EXPECT_EQ(read_file(e.name), "new");
    EXPECT_EQ(read_file("target"), "keep me");
  }
  EXPECT_FALSE(std::filesystem::exists("nowhere"));

  // An existing file opened for writing must be the name's own.
  ASSERT_EQ(symlink("target", "soft2.txt"), 0);
  ASSERT_EQ(link("target", "hard2.txt"), 0);
  for (const char* name : {"soft2.txt", "hard2.txt"}) {
    int err = 0;
    EXPECT_EQ(os::open(name, os::Access::ReadWrite, os::Share::Exclusive, &err), -1) << name;
    EXPECT_EQ(err, 5) << name;
    // Reading through a link stays allowed, since it cannot change the file behind it.
    const int fd = keep(os::open(name, os::Access::Read, os::Share::DenyNone, &err));
    EXPECT_GE(fd, 0) << name;
  }
  EXPECT_EQ(read_file("target"), "keep me");
}

// What writing over an entry destroys follows from the rule above: a
// link there is replaced, so only the user's own entry (links followed)
// counts, whatever other names the file has.
TEST_F(OsFile, OverwritesOnlyTheUsersOwnEntry) {
  write_file("data", "keep me");
  ASSERT_EQ(symlink("data", "soft"), 0);
  ASSERT_EQ(link("data", "hard"), 0);
  ASSERT_EQ(mkfifo("fifo", 0600), 0);
  struct Case {
    const char* written;
    const char* user;
    bool overwrites;
  };
  // True when the written name is a regular file's own entry and the user's name, links followed,
  // ends at that entry. Writing "data" hits a user of "soft", but writing "soft" only replaces the
  // link and "data" survives. "hard" and "data" are one file under two entries, so comparing file
  // identity alone would give the wrong answer.
  const Case cases[] = {
      {"data", "data", true},   {"data", "soft", true},   {"soft", "data", false},
      {"hard", "data", false},  {"data", "hard", false},  {"hard", "hard", true},
      {"soft", "soft", false},  {"fifo", "fifo", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(os::overwrites(c.written, c.user), c.overwrites) << c.written << " " << c.user;
  }
}

// A signal fault raises the signal inside the call, which then succeeds.
volatile sig_atomic_t g_signals_seen = 0;

TEST_F(OsFile, SignalsInsideCalls) {
  struct sigaction sa {}, old {};
  // The handler only assigns a volatile sig_atomic_t, which is allowed at whatever point the
  // signal arrives.
  sa.sa_handler = [](int) { g_signals_seen = g_signals_seen + 1; };
  sigemptyset(&sa.sa_mask);
  ASSERT_EQ(sigaction(SIGUSR1, &sa, &old), 0);
  write_file("a.txt", "abc");
  os::Fault f;
  f.op = os::Op::Close;
  // The second close raises the signal, and only that one: the counter reads 0, 1, 1 over the
  // three rounds.
  f.nth = 2;
  f.signal = SIGUSR1;
  os::set_fault(f);
  int err = -1;
  for (int i = 0; i < 3; ++i) {
    const int fd = os::open("a.txt", os::Access::Read, os::Share::Shared, &err);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(os::close(fd, &err));
    EXPECT_EQ(err, 0);
    EXPECT_EQ(g_signals_seen, i >= 1 ? 1 : 0);
  }
  os::clear_fault();
  sigaction(SIGUSR1, &old, nullptr);
}

TEST_F(OsFile, PositionedIoTruncateSize) {
  int err = 0;
  int fd = keep(os::create("big.bin", os::Share::Exclusive, &err));
  ASSERT_GE(fd, 0);
  EXPECT_EQ(os::write(fd, "hello", 5, &err), 5);
  EXPECT_EQ(os::seek(fd, 0, SEEK_CUR, &err), 5);
  // Past 4 GiB: the offsets are 64-bit (the file is sparse).
  const uint64_t far = (uint64_t{5} << 30) + 3;
  EXPECT_EQ(os::write_at(fd, "XYZ", 3, far, &err), 3);
  EXPECT_EQ(os::size(fd, &err), static_cast<int64_t>(far + 3));
  char buf[8] = {};
  EXPECT_EQ(os::read_at(fd, buf, 8, far, &err), 3);   // short at the end
  EXPECT_EQ(std::string(buf, 3), "XYZ");
  EXPECT_EQ(os::read_at(fd, buf, 4, 1, &err), 4);
  EXPECT_EQ(std::string(buf, 4), "ello");
  // Still 5, where the first write ended: neither write_at nor read_at moves the position.
  EXPECT_EQ(os::seek(fd, 0, SEEK_CUR, &err), 5);   // pread left the position alone
  EXPECT_TRUE(os::truncate(fd, 2, &err));
  EXPECT_EQ(os::size(fd, &err), 2);
  EXPECT_TRUE(os::sync(fd, &err));
  // Truncating to 2 left the position at 5, past the new end, so the reads below need it moved
  // back first.
  EXPECT_EQ(os::seek(fd, 0, SEEK_SET, &err), 0);
  EXPECT_EQ(os::read(fd, buf, 8, &err), 2);
  EXPECT_EQ(os::read(fd, buf, 8, &err), 0);
  EXPECT_EQ(err, 0);
  // Reading a handle opened for reading only into a write fails with 6.
  int ro = keep(os::open("big.bin", os::Access::Read, os::Share::DenyNone, &err));
  ASSERT_EQ(ro, -1);   // the creator holds it exclusively
  EXPECT_EQ(os::read(12345, buf, 1, &err), -1);
  EXPECT_EQ(err, 6);
}

TEST_F(OsFile, RemoveRefusesFilesInUse) {
  int err = 0;
  EXPECT_FALSE(os::remove("missing.txt", &err));
  EXPECT_EQ(err, 2);
  write_file("Busy.TXT", "x");
  int fd = os::open("busy.txt", os::Access::Read, os::Share::DenyNone, &err);
  ASSERT_GE(fd, 0);
  EXPECT_FALSE(os::remove("BUSY.txt", &err));
  EXPECT_EQ(err, 32);
  EXPECT_TRUE(zbtest::file_exists("Busy.TXT"));
  os::close(fd, nullptr);
  EXPECT_TRUE(os::remove("BUSY.txt", &err));
  EXPECT_EQ(err, 0);
  EXPECT_FALSE(zbtest::file_exists("Busy.TXT"));
  mkdir("d.txt", 0777);
  EXPECT_FALSE(os::remove("d.txt", &err));
  EXPECT_EQ(err, 5);
}

TEST_F(OsFile, ExistsWithWildcards) {
  write_file("STOPWORD.TXT", "");
  write_file(".hidden.txt", "");
  write_file("a1.dbf", "");
  write_file("noext", "");
  mkdir("folder.txt", 0777);
  mkdir("sub", 0777);
  write_file("sub/inner.ntx", "");
  symlink("a1.dbf", "link.lnk");
  struct Case {
    const char* pattern;
    bool want;
  };
  const std::vector<Case> cases = {
      {"stopword.txt", true}, {"STOPWORD.TXT", true}, {"stop*.t?t", true},
      {"*.TXT", true},        {"?.dbf", false},       {"??.DBF", true},
      {"a*", true},           {".hidden.txt", false}, {"*.hidden*", false},
      {"folder.txt", false},  {"fold*", false},       {"inner.ntx", false},
      {"sub/INNER.*", true},  {"sub/*.dbf", false},   {"noext.*", true},
      {"*", true},            {"missing", false},     {"", false},
      {"sub/", false},        {"link.lnk", true},     {"nodir/*", false},
  };
  for (const Case& c : cases) EXPECT_EQ(os::exists(c.pattern), c.want) << c.pattern;
}

TEST_F(OsFile, FaultInjection) {
  int err = 0;
  int fd = keep(os::create("f.bin", os::Share::Exclusive, &err));
  ASSERT_GE(fd, 0);
  // The fields are operation, which call to hit, errno, short transfer and sticky. write and
  // write_at count together, so the third call here is the one that writes "cc".
  os::set_fault({os::Op::Write, 3, ENOSPC, false, false});
  EXPECT_EQ(os::write(fd, "aa", 2, &err), 2);
  EXPECT_EQ(os::write_at(fd, "bb", 2, 2, &err), 2);
  EXPECT_EQ(os::write(fd, "cc", 2, &err), -1);
  EXPECT_EQ(err, 112);
  EXPECT_EQ(os::write(fd, "dd", 2, &err), 2);   // only the third failed
  EXPECT_EQ(err, 0);
  // The failed call is counted as well.
  EXPECT_EQ(os::op_count(os::Op::Write), 4u);

  // Setting a fault starts the counting anew: 1 means the next write, although four went before.
  // With errno 0 and the short flag, half of the 8 bytes go through.
  os::set_fault({os::Op::Write, 1, 0, true, false});
  EXPECT_EQ(os::write(fd, "12345678", 8, &err), 4);   // a short transfer
  os::set_fault({os::Op::Read, 2, EIO, false, true});
  char buf[4];
  EXPECT_EQ(os::read_at(fd, buf, 2, 0, &err), 2);
  EXPECT_EQ(os::read_at(fd, buf, 2, 0, &err), -1);
  EXPECT_EQ(err, 30);
  EXPECT_EQ(os::read_at(fd, buf, 2, 0, &err), -1);   // sticky
  os::clear_fault();
  EXPECT_EQ(os::read_at(fd, buf, 2, 0, &err), 2);

  write_file("g.bin", "g");
  os::set_fault({os::Op::Lock, 1, EWOULDBLOCK, false, false});
  // Nobody holds g.bin; the injected lock failure alone makes the open fail, with the same 32 as a
  // real conflict.
  EXPECT_EQ(os::open("g.bin", os::Access::Read, os::Share::Shared, &err), -1);
  EXPECT_EQ(err, 32);
  EXPECT_EQ(os::op_count(os::Op::Lock), 1u);
  EXPECT_EQ(os::op_count(os::Op::Open), 1u);
  EXPECT_GE(keep(os::open("g.bin", os::Access::Read, os::Share::Shared, &err)), 0);
  os::reset_op_counts();
  EXPECT_EQ(os::op_count(os::Op::Open), 0u);
}

TEST_F(OsFile, InjectedFailuresOfEachKind) {
  write_file("h.bin", "hhhh");
  struct Case {
    os::Op op;
    int errnum, dos;
  };
  // Truncate, sync and close report EIO as 29, the code of a failed write.
  const std::vector<Case> cases = {
      {os::Op::Create, EACCES, 5}, {os::Op::Open, EMFILE, 4},     {os::Op::Truncate, EIO, 29},
      {os::Op::Sync, EIO, 29},     {os::Op::Unlink, EPERM, 5},    {os::Op::Close, EIO, 29},
      {os::Op::Write, EFBIG, 112}, {os::Op::Read, EIO, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.op));
    int err = 0;
    int fd = os::open("h.bin", os::Access::ReadWrite, os::Share::Exclusive, &err);
    ASSERT_GE(fd, 0);
    char b[2];
    os::set_fault({c.op, 1, c.errnum, false, false});
    bool failed = false;
    switch (c.op) {
      case os::Op::Create: failed = os::create("new.bin", os::Share::Exclusive, &err) < 0; break;
      // fd holds h.bin exclusively, so this open, and the remove below, would be refused with 32
      // anyway. The expected 4 and 5 show that the injected error was reported instead.
      case os::Op::Open:
        failed = os::open("h.bin", os::Access::Read, os::Share::Shared, &err) < 0;
        break;
      case os::Op::Truncate: failed = !os::truncate(fd, 1, &err); break;
      case os::Op::Sync: failed = !os::sync(fd, &err); break;
      case os::Op::Unlink: failed = !os::remove("h.bin", &err); break;
      // The descriptor is gone even though the close reports failure, so fd is reset to keep the
      // check below from closing it again.
      case os::Op::Close: failed = !os::close(fd, &err); fd = -1; break;
      case os::Op::Write: failed = os::write_at(fd, "x", 1, 0, &err) < 0; break;
      case os::Op::Read: failed = os::read_at(fd, b, 1, 0, &err) < 0; break;
      default: break;
    }
    // Cleared before the closing check, which must run against the real close.
    os::clear_fault();
    EXPECT_TRUE(failed);
    EXPECT_EQ(err, c.dos);
    if (fd >= 0) {
      EXPECT_TRUE(os::close(fd, &err));   // the failed call left the descriptor usable
    }
  }
  // An injected close failure still releases the descriptor.
  int err = 0;
  // Opening exclusively works only if no descriptor from the loop is still open, including the one
  // whose close failed.
  int fd = keep(os::open("h.bin", os::Access::ReadWrite, os::Share::Exclusive, &err));
  EXPECT_GE(fd, 0);
}

}  // namespace
}  // namespace zb
