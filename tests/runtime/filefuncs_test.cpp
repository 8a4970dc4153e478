// The low-level file functions against a real directory.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "runtime/error.h"
#include "runtime/filefuncs.h"
#include "runtime/os_file.h"
#include "runtime/strings.h"
#include "support/test_support.h"

namespace zb {
namespace {

using zbtest::file_exists;
using zbtest::read_file;
using zbtest::ScratchDir;
using zbtest::write_file;

// Runs FOPEN, FCREATE, FREAD, FWRITE, FCLOSE, FERASE and FILE on real files under relative names
// and checks results, buffers and file contents. Arguments travel as Value, so a handle, which
// comes back as a plain int64_t, has to be wrapped with N again for the next call. A failure shows
// in the return value; FERROR then gives the code of the last call and must be read before the
// next one.
Value S(const std::string& s) { return Value::string(s); }
Value N(int64_t n) { return Value::integer(n); }

class FileFuncs : public ::testing::Test {
 protected:
  ScratchDir dir_;
};

TEST_F(FileFuncs, OpenMatchesNamesInEitherCase) {
  write_file("RECORDS.TXT", "upper");
  write_file("lower.txt", "lower");
  int64_t h1 = FOPEN(S("records.txt"));
  int64_t h2 = FOPEN(S("LOWER.TXT"));
  ASSERT_GE(h1, 0);
  ASSERT_GE(h2, 0);
  // FREAD fills the string in place and does not lengthen it, so the buffer needs its full size
  // beforehand.
  Value buf = S(std::string(5, ' '));
  EXPECT_EQ(FREAD(N(h1), &buf, N(5)), 5);
  EXPECT_EQ(buf.s, "upper");
  EXPECT_EQ(FREAD(N(h2), &buf, N(5)), 5);
  EXPECT_EQ(buf.s, "lower");
  EXPECT_TRUE(FCLOSE(N(h1)));
  EXPECT_TRUE(FCLOSE(N(h2)));
  EXPECT_FALSE(FCLOSE(N(h1)));   // already closed
  EXPECT_EQ(FERROR(), 6);
}

TEST_F(FileFuncs, ReadsInBlocks) {
  std::string data;
  // The period 26 does not divide 512: byte 512 is 's' (512 % 26 = 18) while byte 0 is 'a', so a
  // second block that merely repeated the first would be noticed.
  for (int i = 0; i < 700; ++i) data += static_cast<char>('a' + i % 26);
  write_file("in.txt", data);
  int64_t h = FOPEN(S("in.txt"));
  ASSERT_GE(h, 0);
  Value buf = S(std::string(512, ' '));
  EXPECT_EQ(FREAD(N(h), &buf, N(512)), 512);
  EXPECT_EQ(buf.s, data.substr(0, 512));
  EXPECT_EQ(FREAD(N(h), &buf, N(512)), 188);
  ASSERT_EQ(buf.s.size(), 512u);
  EXPECT_EQ(buf.s.substr(0, 188), data.substr(512));
  EXPECT_EQ(buf.s.substr(188), data.substr(188, 324));   // the rest kept its content
  // End of file is a count of 0 with error code 0. A read on a bad handle also returns 0, and
  // FERROR tells the two apart.
  EXPECT_EQ(FREAD(N(h), &buf, N(512)), 0);
  EXPECT_EQ(FERROR(), 0);
  EXPECT_TRUE(FCLOSE(N(h)));
}

TEST_F(FileFuncs, ReadArgumentRules) {
  write_file("in.txt", "0123456789");
  int64_t h = FOPEN(S("in.txt"));
  ASSERT_GE(h, 0);
  Value buf = S("....");
  EXPECT_EQ(FREAD(N(-1), &buf, N(4)), 0);
  EXPECT_EQ(buf.s, "....");
  EXPECT_EQ(FREAD(N(h), &buf, N(6)), 0);        // more than length + 1
  EXPECT_EQ(FREAD(N(h), &buf, S("4")), 0);      // count not a number
  EXPECT_EQ(FREAD(N(h), nullptr, N(4)), 0);
  Value num = N(5);
  EXPECT_EQ(FREAD(N(h), &num, N(1)), 0);        // buffer not a string
  EXPECT_EQ(buf.s, "....");
  // Length + 1 is accepted; the buffer keeps its length and nothing is
  // taken from the file beyond what it holds.
  EXPECT_EQ(FREAD(N(h), &buf, N(5)), 4);
  EXPECT_EQ(buf.s, "0123");
  EXPECT_EQ(FREAD(N(h), &buf, N(2)), 2);
  // Bytes '4' and '5' replace the first two characters and "23" stays from the read before. Had
  // the read with count 5 consumed five bytes, this would begin with '5'.
  EXPECT_EQ(buf.s, "4523");
  EXPECT_TRUE(FCLOSE(N(h)));
  // Standard input is not a handle of these functions.
  EXPECT_EQ(FREAD(N(0), &buf, N(1)), 0);
  EXPECT_EQ(FERROR(), 6);
}

TEST_F(FileFuncs, OpenAndCloseFailures) {
  EXPECT_EQ(FOPEN(S("missing.txt")), -1);
  EXPECT_EQ(FERROR(), 2);
  EXPECT_FALSE(FCLOSE(N(-1)));
  EXPECT_FALSE(FCLOSE(N(1)));   // standard output is left alone
  EXPECT_FALSE(FCLOSE(S("x")));
  EXPECT_EQ(FCREATE(Value::absent()), -1);
  EXPECT_EQ(FCREATE(N(3)), -1);
  mkdir("adir", 0777);
  EXPECT_EQ(FOPEN(S("adir")), -1);
  EXPECT_EQ(FCREATE(S("adir")), -1);
  EXPECT_EQ(FOPEN(S("")), -1);
  // A named pipe without a writer does not hang the open.
  ASSERT_EQ(mkfifo("pipe.txt", 0666), 0);
  int64_t hp = FOPEN(S("pipe.txt"));
  EXPECT_GE(hp, 0);
  EXPECT_TRUE(FCLOSE(N(hp)));

  std::vector<RtError> seen;
  ErrorHandler old = set_error_handler([&](const RtError& e) {
    seen.push_back(e);
    return ErrorAnswer::Default;
  });
  EXPECT_EQ(FOPEN(N(7)), -1);
  // The handler captures seen by reference and a failing ASSERT below leaves the function, so the
  // old handler goes back first.
  set_error_handler(old);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].gencode, 1);
  EXPECT_EQ(seen[0].subcode, 2021);
  EXPECT_EQ(seen[0].description, "Argument error");
}

TEST_F(FileFuncs, CreateEmptiesAndWrites) {
  write_file("out.txt", "old content");
  int64_t h = FCREATE(S("OUT.TXT"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(read_file("out.txt"), "");
  // Not shared: nobody else opens it until it is closed.
  EXPECT_EQ(FOPEN(S("out.txt")), -1);
  EXPECT_EQ(FERROR(), 32);
  EXPECT_EQ(FWRITE(N(h), S("abc")), 3);
  EXPECT_EQ(FWRITE(N(h), S("defgh"), N(2)), 2);
  EXPECT_EQ(FWRITE(N(h), S("xy"), N(100)), 2);
  EXPECT_EQ(FWRITE(N(h), S("zz"), N(0)), 0);   // cuts at the position: nothing lost
  EXPECT_EQ(FWRITE(N(h), S("zz"), N(-3)), 0);
  EXPECT_EQ(FWRITE(N(h), N(5)), 0);
  EXPECT_EQ(FWRITE(N(-1), S("lost")), 0);
  EXPECT_EQ(FWRITE(S("h"), S("lost")), 0);
  // The explicit length 4 keeps the leading NUL from ending the string. All four bytes must arrive
  // unchanged, without end-of-line translation.
  EXPECT_EQ(FWRITE(N(h), S(std::string("\0\x1A\r\n", 4))), 4);
  EXPECT_TRUE(FCLOSE(N(h)));
  EXPECT_EQ(read_file("out.txt"), std::string("abcdexy\0\x1A\r\n", 11));
}

TEST_F(FileFuncs, WriteCountZeroCutsAtThePosition) {
  int64_t h = FCREATE(S("cut.txt"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(FWRITE(N(h), S("0123456789")), 10);
  // The handle serves directly as the descriptor of the os layer. Moving from 10 back to 4 makes
  // the zero-count write drop bytes 4 to 9; the "x" itself is not written.
  os::seek(static_cast<int>(h), 4, SEEK_SET, nullptr);
  EXPECT_EQ(FWRITE(N(h), S("x"), N(0)), 0);
  EXPECT_TRUE(FCLOSE(N(h)));
  EXPECT_EQ(read_file("cut.txt"), "0123");
}

TEST_F(FileFuncs, EraseMissingHeldAndFree) {
  EXPECT_EQ(FERASE(S("missing.txt")), -1);
  EXPECT_EQ(FERROR(), 2);
  EXPECT_EQ(FERASE(Value::absent()), -1);
  write_file("T.TXT", "x");
  int64_t h = FOPEN(S("t.txt"));
  ASSERT_GE(h, 0);
  EXPECT_EQ(FERASE(S("t.txt")), -1);
  EXPECT_EQ(FERROR(), 32);
  EXPECT_TRUE(file_exists("T.TXT"));
  EXPECT_TRUE(FCLOSE(N(h)));
  EXPECT_EQ(FERASE(S("t.txt")), 0);
  EXPECT_FALSE(file_exists("T.TXT"));
  mkdir("d", 0777);
  EXPECT_EQ(FERASE(S("d")), -1);
}

TEST_F(FileFuncs, EraseRefusedWhileAChildHoldsTheFile) {
  write_file("shared.dbf", "x");
  int ready[2], done[2];
  ASSERT_EQ(pipe(ready), 0);
  ASSERT_EQ(pipe(done), 0);
  pid_t pid = fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit, so neither the fixture's destructor nor the remaining tests
  // run a second time in it.
  if (pid == 0) {
    int64_t fh = FOPEN(S("SHARED.DBF"));
    char c = fh >= 0 ? 'y' : 'n';
    if (write(ready[1], &c, 1) != 1) _exit(2);
    // Blocks until the parent writes to done, which keeps the file open in the child meanwhile.
    if (read(done[0], &c, 1) < 0) _exit(2);
    _exit(0);
  }
  char c = 0;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  ASSERT_EQ(c, 'y');
  EXPECT_EQ(FERASE(S("shared.dbf")), -1);
  EXPECT_EQ(FERROR(), 32);
  // A reader that lets others write does not keep another reader out.
  int64_t h = FOPEN(S("shared.dbf"));
  EXPECT_GE(h, 0);
  EXPECT_TRUE(FCLOSE(N(h)));
  ASSERT_EQ(write(done[1], "q", 1), 1);
  int status = 0;
  // The child does not call FCLOSE; its exit releases the file, so the erase below has to come
  // after this wait.
  waitpid(pid, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(FERASE(S("shared.dbf")), 0);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) close(fd);
}

TEST_F(FileFuncs, FileTestsExistence) {
  write_file("STOPWORD.TXT", "");
  write_file(".secret", "");
  mkdir("words.txt", 0777);
  struct Case {
    Value name;
    bool want;
  };
  // Names match in full, ignoring case: "stopword" lacks the extension, and a leading space is not
  // trimmed. Directories and names that start with a dot do not count.
  const std::vector<Case> cases = {
      {S("stopword.txt"), true}, {S("STOPWORD.TXT"), true}, {S("Stop*.*"), true},
      {S("stopword.tx?"), true}, {S("stopword"), false},    {S("words.txt"), false},
      {S(".secret"), false},     {S("*"), true},            {S("nothing*"), false},
      {N(1), false},             {Value::absent(), false},  {S(" stopword.txt"), false},
  };
  for (const Case& c : cases) EXPECT_EQ(FILE(c.name), c.want) << value_text(c.name);
  // Only a directory of that name: false.
  ScratchDir other;
  // False is expected only because this lands in the new scratch directory; the first one holds a
  // matching STOPWORD.TXT.
  mkdir("stopword.txt", 0777);
  EXPECT_FALSE(FILE(S("stopword.txt")));
}

}  // namespace
}  // namespace zb
