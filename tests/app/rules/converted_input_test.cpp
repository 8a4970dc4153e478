// The converted input stream: the bytes it hands out (the block-wise
// conversion, the last block's blanks, one final 0x1A, an endless line
// shortened), chunks that hold whole lines, a read that fails, and the
// lines for_each_import_line() cuts a chunk into.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "app/rules/converted_input.h"
#include "app/rules/text_convert.h"
#include "runtime/env.h"
#include "support/fault_injector.h"
#include "support/test_support.h"

namespace zb {
namespace {

using zbtest::write_file;

// The chunks of the file with these bytes.
std::vector<std::string> chunks_of(const std::string& bytes, size_t read_size, size_t keep,
                                   int* error = nullptr, uint64_t* read = nullptr) {
  write_file("in.txt", bytes);
  int fd = -1;
  EXPECT_EQ(os::open_file("in.txt", &fd), 0);
  ConvertedInput input(fd, read_size, keep);
  std::vector<std::string> chunks;
  std::string chunk;
  while (input.next(chunk)) chunks.push_back(chunk);
  if (error) *error = input.error();
  if (read) *read = input.bytes_read();
  os::close_file(fd);
  return chunks;
}

// The whole input converted block by block, as the work file gets it.
std::string convert_whole(const std::string& in) {
  std::string out;
  for (size_t off = 0; off < in.size(); off += kConvertBlock)
    out += convert_block(std::string_view(in).substr(off, kConvertBlock));
  return out;
}

std::string joined(const std::vector<std::string>& chunks) {
  std::string s;
  for (const std::string& c : chunks) s += c;
  return s;
}

class ConvertedInputTest : public ::testing::Test {
 protected:
  zbtest::ScratchDir dir_;
};

TEST_F(ConvertedInputTest, TheBytesTheImportReads) {
  const std::string line511 = "alpha " + std::string(504, 'z') + "q";
  const struct {
    const char* name;
    std::string in, out;
  } cases[] = {
      {"empty", "", ""},
      {"CR LF stays", "a\r\nb\r\n", "a\r\nb\r\n"},
      {"LF becomes CR LF", "a\nb\n", "a\r\nb\r\n"},
      {"CR CR becomes CR", "a\r\rb", "a\rb"},
      {"a CR alone stays", "a\rb", "a\rb"},
      {"the last block without its trailing blanks", "a b   ", "a b"},
      {"blanks at the end of a full last block stay", std::string(510, 'a') + "  ",
       std::string(510, 'a') + "  "},
      {"one final 0x1A is no data", "a\r\n\x1a", "a\r\n"},
      {"only one", "a\x1a\x1a", "a\x1a"},
      {"after the blanks", "x\x1a  ", "x"},
      {"a 0x1A inside stays", std::string("a\x1a") + "b", std::string("a\x1a") + "b"},
      {"a CR LF split by a block boundary", line511 + "\r\nbeta\r\n", line511 + "\r\r\nbeta\r\n"},
      // A line longer than the import keeps: its first 1360 bytes, a
      // filler, and what came with the last read.
      {"an endless line is shortened", std::string(5000, 'a') + "\r\nb",
       std::string(1360, 'a') + "x" + std::string(393, 'a') + "\r\nb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int error = -1;
    uint64_t read = 0;
    EXPECT_EQ(joined(chunks_of(c.in, 512, 1360, &error, &read)), c.out);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(read, c.in.size());
  }
}

TEST_F(ConvertedInputTest, EveryChunkButTheLastEndsAfterACrLf) {
  std::string in;
  for (int i = 0; i < 3000; ++i) in += "line " + std::to_string(i) + (i % 3 ? "\n" : "\r\n");
  in += "last without an end";
  const size_t read_sizes[] = {0, 1, 512, 513, 4096, 1 << 20};
  for (size_t read_size : read_sizes) {
    SCOPED_TRACE("read size " + std::to_string(read_size));
    const std::vector<std::string> chunks = chunks_of(in, read_size, 1360);
    ASSERT_FALSE(chunks.empty());
    for (size_t i = 0; i + 1 < chunks.size(); ++i) {
      ASSERT_GE(chunks[i].size(), 2u);
      EXPECT_EQ(chunks[i].substr(chunks[i].size() - 2), "\r\n") << "chunk " << i;
    }
    EXPECT_EQ(joined(chunks), convert_whole(in));
  }
}

TEST_F(ConvertedInputTest, AReadThatFailsEndsTheStreamWithItsError) {
  const int errors[] = {EIO, ENOMEM};
  for (int e : errors) {
    SCOPED_TRACE(e);
    os::Fault f;
    f.op = os::Op::Read;
    f.nth = 2;
    f.errnum = e;
    // The first read is the file's first block; the second fails.
    write_file("in.txt", std::string(2048, 'a'));
    int fd = -1;
    ASSERT_EQ(os::open_file("in.txt", &fd), 0);
    ConvertedInput input(fd, 512, 1360);
    std::string chunk;
    os::set_fault(f);
    const bool got = input.next(chunk);
    os::clear_fault();
    EXPECT_FALSE(got);
    EXPECT_EQ(input.error(), e);
    EXPECT_FALSE(input.next(chunk));
    os::close_file(fd);
  }
}

TEST(ForEachImportLine, OnlyCrLfEndsALine) {
  const struct {
    std::string chunk;
    std::vector<std::string> lines;
  } cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\n", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\n\r\nb\r\n", {"a", "", "b"}},
      {"\r\n", {""}},
      // A LF without its CR, or a CR alone, is part of the line.
      {"a\nb\r\n", {"a\nb"}},
      {"a\rb\r\n", {"a\rb"}},
      {"a\r\r\n", {"a\r"}},
      {"\n", {"\n"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> got;
    for_each_import_line(c.chunk, [&got](std::string_view l) { got.emplace_back(l); });
    EXPECT_EQ(got, c.lines) << "chunk of " << c.chunk.size() << " bytes";
  }
}

}  // namespace
}  // namespace zb
