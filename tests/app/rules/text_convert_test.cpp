// The block-wise text conversion: one block by itself, and whole files
// through the file functions (block boundaries, the last block's blanks).
#include <gtest/gtest.h>

#include <string>

#include "app/rules/text_convert.h"
#include "support/test_support.h"

namespace zb {
namespace {

TEST(ConvertBlock, LineEnds) {
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\r\n", "a\r\nb\r\n"},
      {"a\nb\n", "a\r\nb\r\n"},
      {"a\rb\r", "a\rb\r"},
      {"a\r\r\nb", "a\r\r\nb"},
      {"\r\r\r\n", "\r\r\n"},
      {"\r\r\r", "\r\r"},
      {"\r\r\r\r", "\r\r"},
      {"\n\n", "\r\n\r\n"},
      {std::string("x\0\x1a\xff", 4), std::string("x\0\x1a\xff", 4)},
      {"", ""},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(convert_block(in), out);
}

struct FileCase {
  const char* name;
  std::string in;
  std::string out;
};

TEST(TextConvert, Files) {
  const std::string a511(511, 'a');
  const std::string b87(87, 'b');
  std::string lf512(512, '\n');
  std::string crlf1024;
  for (int i = 0; i < 512; ++i) crlf1024 += "\r\n";
  const FileCase cases[] = {
      {"empty", "", ""},
      {"crlf", "one\r\ntwo\r\n", "one\r\ntwo\r\n"},
      {"lf only", "one\ntwo\n", "one\r\ntwo\r\n"},
      {"cr only", "one\rtwo\r", "one\rtwo\r"},
      {"mixed", "a\r\nb\nc\rd", "a\r\nb\r\nc\rd"},
      // The CR ends the first block and the LF starts the second: the line
      // keeps a stray CR.
      {"split crlf", a511 + "\r\n" + b87, a511 + "\r\r\n" + b87},
      // Exactly two blocks: the last read delivers nothing, so no blanks
      // are trimmed.
      {"1024 bytes", std::string(1022, 'x') + "  ", std::string(1022, 'x') + "  "},
      {"last block blanks", "abc\r\nxyz   ", "abc\r\nxyz"},
      {"blanks before line end", "abc   \r\n", "abc   \r\n"},
      {"blank file", "     ", ""},
      // A full block of LFs grows to 1024 bytes and is written whole.
      {"growing block", lf512, crlf1024},
      {"binary", std::string("a\0b\x1a" "c\x80\xfe", 7), std::string("a\0b\x1a" "c\x80\xfe", 7)},
  };
  for (const auto& c : cases) {
    zbtest::ScratchDir dir;
    zbtest::write_file("in.txt", c.in);
    text_convert("in.txt", "t.txt");
    EXPECT_EQ(zbtest::read_file("t.txt"), c.out) << c.name;
    EXPECT_EQ(zbtest::read_file("in.txt"), c.in) << c.name;
  }
}

TEST(TextConvert, MissingSourceGivesEmptyWorkFile) {
  zbtest::ScratchDir dir;
  zbtest::write_file("t.txt", "old contents\r\n");
  text_convert("missing.txt", "t.txt");
  EXPECT_TRUE(zbtest::file_exists("t.txt"));
  EXPECT_EQ(zbtest::read_file("t.txt"), "");
}

TEST(TextConvert, LargeFileMatchesBlockRule) {
  // A few thousand LF lines: every block converts by itself; with no CR in
  // the input, the result is the input with every LF preceded by CR.
  std::string in, want;
  for (int i = 0; i < 3000; ++i) {
    std::string line = "line " + std::to_string(i) + " text";
    in += line + "\n";
    want += line + "\r\n";
  }
  zbtest::ScratchDir dir;
  zbtest::write_file("in.txt", in);
  text_convert("in.txt", "out.txt");
  EXPECT_EQ(zbtest::read_file("out.txt"), want);
}

}  // namespace
}  // namespace zb
