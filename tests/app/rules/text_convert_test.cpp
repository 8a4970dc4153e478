// The block-wise text conversion: one block by itself, and whole files
// through the file functions (block boundaries, the last block's blanks).
#include <gtest/gtest.h>

#include <string>

#include "app/rules/converted_input.h"
#include "app/rules/text_convert.h"
#include "runtime/env.h"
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

// UTF-16 bytes, with their mark, of an ASCII or two-byte UTF-8 text.
std::string utf16_of(std::string_view utf8, bool big) {
  std::string out = big ? "\xFE\xFF" : "\xFF\xFE";
  for (size_t i = 0; i < utf8.size(); ++i) {
    unsigned u = static_cast<unsigned char>(utf8[i]);
    if (u >= 0xC0) u = ((u & 0x1F) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F);
    const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
    out += big ? std::string{hi, lo} : std::string{lo, hi};
  }
  return out;
}

// A UTF-16 file with a mark, on the command line, gives the work file of
// the same text in UTF-8, blocks and all, through both readers; the
// dialogue's conversion (and a reader not asked to decode) keeps its bytes.
TEST(TextConvert, Utf16WithAMarkReadsAsItsUtf8) {
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "caf\xC3\xA9 " + std::to_string(i) + (i % 7 ? " " : "\n");
  const std::string texts[] = {"", "one\ntwo\n", "a\r\nb\nc\rd", std::string(511, 'a') + "\r\nb",
                               std::string(1022, 'x') + "  ", "abc\r\nxyz   ", long_text};
  for (const std::string& text : texts) {
    zbtest::ScratchDir dir;
    zbtest::write_file("u8.txt", text);
    text_convert("u8.txt", "want.txt");
    const std::string want = zbtest::read_file("want.txt");
    for (const bool big : {false, true}) {
      const std::string name = big ? "be.txt" : "le.txt";
      zbtest::write_file(name, utf16_of(text, big));
      text_convert(name, "t.txt", true);
      EXPECT_EQ(zbtest::read_file("t.txt"), want) << name << ": " << text.substr(0, 20);
      int fd = -1;
      ASSERT_EQ(os::open_file(name, &fd), 0);
      ConvertedInput in(fd, 1024, 1 << 20);
      in.decode_utf16();
      std::string chunk, got;
      while (in.next(chunk)) got += chunk;
      os::close_file(fd);
      // The reader drops the final 0x1A as the import does; there is none here.
      EXPECT_EQ(got, want) << name << " (stream): " << text.substr(0, 20);
      EXPECT_EQ(in.bytes_read(), utf16_of(text, big).size());
    }
    zbtest::write_file("le.txt", utf16_of("ab\n", false));
    text_convert("le.txt", "t.txt");
    EXPECT_EQ(zbtest::read_file("t.txt"), std::string("\xFF\xFE" "a\0b\0\r\n\0", 9));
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
