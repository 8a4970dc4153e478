// Output files written under a temporary name: in place only on commit,
// nothing left when dropped or when the program ends early; whole-file
// mappings.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/mapped_file.h"
#include "runtime/output_file.h"
#include "runtime/shutdown.h"
#include "support/test_support.h"

namespace zb {
namespace {

using zbtest::dir_entries;
using zbtest::read_file;
using zbtest::ScratchDir;

TEST(OutputFile, CommitPlacesEveryByteAndDroppingLeavesNothing) {
  ScratchDir dir;
  const std::string big(3 << 20, 'x');  // larger than one block
  {
    OutputFile f("out.txt");
    f.write("head,");
    f.write(big);
    f.put('!');
    EXPECT_EQ(dir_entries().size(), 1u);  // the temporary file only
    EXPECT_FALSE(zbtest::file_exists("out.txt"));
    std::string msg;
    ASSERT_TRUE(f.commit(&msg)) << msg;
  }
  EXPECT_EQ(read_file("out.txt"), "head," + big + "!");
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"out.txt"});
  {
    OutputFile f("out.txt");  // dropped: the old file stays as it was
    f.write("new");
  }
  EXPECT_EQ(read_file("out.txt").size(), big.size() + 6);
  EXPECT_EQ(dir_entries(), std::vector<std::string>{"out.txt"});
}

TEST(OutputFile, EarlyEndRemovesTemporaryFiles) {
  ScratchDir dir;
  OutputFile a("a.txt"), b("b.txt", false);
  a.write("x");
  EXPECT_EQ(dir_entries().size(), 2u);
  run_shutdown_hooks();
  EXPECT_TRUE(dir_entries().empty());
  // The next file is tracked again.
  {
    OutputFile c("c.txt");
    run_shutdown_hooks();
    EXPECT_TRUE(dir_entries().empty());
  }
}

TEST(MappedFile, WholeFileOrEmptyOrMessage) {
  ScratchDir dir;
  zbtest::write_file("m.bin", "abc");
  zbtest::write_file("e.bin", "");
  MappedFile m;
  std::string msg;
  ASSERT_TRUE(m.open("m.bin", &msg)) << msg;
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(m.data()), m.size()), "abc");
  ASSERT_TRUE(m.open("e.bin", &msg)) << msg;
  EXPECT_EQ(m.size(), 0u);
  EXPECT_FALSE(m.open("missing.bin", &msg));
  EXPECT_EQ(msg.rfind("missing.bin: ", 0), 0u) << msg;
}

}  // namespace
}  // namespace zb
