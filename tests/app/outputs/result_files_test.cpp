// The result files written straight from the ranked words: lotisk and the
// category files byte for byte, nothing in place before finish(), the same
// bytes row by row and all at once, and nothing left behind by a run that
// does not finish or whose last rename fails.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "app/outputs/result_files.h"
#include "app/rules/run_files.h"
#include "app/rules/unicode_words.h"
#include "runtime/error.h"
#include "support/tally_words.h"
#include "support/test_support.h"

namespace zb {
namespace {

using zbtest::dir_entries;
using zbtest::read_file;
using zbtest::Tallies;
using zbtest::W;
using zbtest::Word;

std::string pad(const std::string& s) { return s + std::string(kWordWidth - s.size(), ' '); }
std::string num10(long n) {
  const std::string s = std::to_string(n);
  return std::string(10 - s.size(), ' ') + s;
}

// The words in the order of the results: one of each category, and a
// link word whose line had no link text.
const std::vector<Word> kWords = {W("#TAG", 3), W("HTTPXAB", 2, 1, 0, "http://x/Ab"),
                                  W("SEE", 2),  W("&AMP"),
                                  W("@BOB"),    W("HTTPNOLINK")};

// A status as a test result that shows the failure's message.
::testing::AssertionResult ok(const Status& s) {
  if (s.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << error_message(s.error());
}

class ResultFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = set_error_handler([](const RtError& e) {
      ADD_FAILURE() << "run-time error: " << error_message(e);
      return ErrorAnswer::Default;
    });
  }
  void TearDown() override { set_error_handler(old_); }

  // Every file of the current directory with its bytes.
  static std::map<std::string, std::string> files_here() {
    std::map<std::string, std::string> m;
    for (const std::string& f : dir_entries()) m[f] = read_file(f);
    return m;
  }

  zbtest::ScratchDir dir_;
  ErrorHandler old_;
};

TEST_F(ResultFilesTest, TheTextsByteForByte) {
  const Tallies rows(kWords);
  ResultFiles files;
  ASSERT_TRUE(files.create("", WordRules::Ascii));
  for (const WordTally& t : rows.all()) ASSERT_TRUE(files.row(t));
  // Nothing is in place before finish(): only the temporary files.
  for (const std::string& f : dir_entries()) EXPECT_EQ(f.substr(f.size() - 5), ".part") << f;
  ASSERT_TRUE(ok(files.finish()));

  std::vector<std::string> names = result_file_names(WordRules::Ascii);
  std::sort(names.begin(), names.end());
  EXPECT_EQ(dir_entries(), names);
  EXPECT_EQ(read_file("lotisk.txt"),
            "3,\"#TAG\",\"\",\"\",\"#TAG\",\"\",\"\"\r\n"
            "2,\"HTTPXAB\",\"\",\"\",\"\",\"\",\"http://x/Ab\"\r\n"
            "2,\"SEE\",\"SEE\",\"\",\"\",\"\",\"\"\r\n"
            "1,\"&AMP\",\"\",\"\",\"\",\"&AMP\",\"\"\r\n"
            "1,\"@BOB\",\"\",\"@BOB\",\"\",\"\",\"\"\r\n"
            "1,\"HTTPNOLINK\",\"\",\"\",\"\",\"\",\"\"\r\n"
            "\x1a");
  const struct {
    const char* file;
    std::string text;
  } categories[] = {
      {"hashtag.txt", pad("#TAG") + num10(3) + "\r\n\x1a"},
      {"atsign.txt", pad("@BOB") + num10(1) + "\r\n\x1a"},
      {"a_sand.txt", pad("&AMP") + num10(1) + "\r\n\x1a"},
      {"word.txt", pad("SEE") + num10(2) + "\r\n\x1a"},
      // The link word without a link text is in lotisk only.
      {"http.txt", pad("http://x/Ab") + num10(2) + "\r\n\x1a"},
  };
  for (const auto& c : categories) EXPECT_EQ(read_file(c.file), c.text) << c.file;
}

TEST_F(ResultFilesTest, RowByRowAndAllAtOnceWriteTheSameBytes) {
  const WordRules rules[] = {WordRules::Ascii, WordRules::Unicode};
  const std::vector<Word> none;
  for (WordRules r : rules) {
    if (r == WordRules::Unicode && !unicode_available()) continue;
    for (const std::vector<Word>* words : {&kWords, &none}) {
      SCOPED_TRACE(std::string(r == WordRules::Ascii ? "ascii" : "unicode") + ", " +
                   std::to_string(words->size()) + " words");
      const Tallies tallies(*words);
      const std::vector<WordTally>& rows = tallies.all();
      std::map<std::string, std::string> one_by_one, at_once;
      {
        zbtest::ScratchDir dir;
        ResultFiles files;
        ASSERT_TRUE(files.create("", r));
        for (const WordTally& t : rows) ASSERT_TRUE(files.row(t));
        ASSERT_TRUE(ok(files.finish()));
        one_by_one = files_here();
      }
      {
        zbtest::ScratchDir dir;
        ResultFiles files;
        ASSERT_TRUE(files.create("", r));
        ASSERT_TRUE(files.write_all(rows));
        ASSERT_TRUE(ok(files.finish()));
        at_once = files_here();
      }
      // Under the Unicode rules each table has its code-page file too.
      const size_t code_pages = r == WordRules::Unicode ? result_file_names(r).size() / 2 : 0;
      EXPECT_EQ(one_by_one.size(), result_file_names(r).size() + code_pages);
      EXPECT_EQ(one_by_one, at_once);
    }
  }
}

TEST_F(ResultFilesTest, WhatDoesNotFinishLeavesNothing) {
  const struct {
    const char* name;
    bool discard;
  } cases[] = {{"discarded", true}, {"gone without finish()", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Tallies rows(kWords);
    {
      ResultFiles files;
      ASSERT_TRUE(files.create("", WordRules::Ascii));
      for (const WordTally& t : rows.all()) ASSERT_TRUE(files.row(t));
      EXPECT_FALSE(dir_entries().empty());
      if (c.discard) {
        files.discard();
        EXPECT_EQ(dir_entries(), std::vector<std::string>{});
      }
    }
    EXPECT_EQ(dir_entries(), std::vector<std::string>{});
  }
}

TEST_F(ResultFilesTest, ARenameThatFailsIsNamedAndNoTemporaryFileStays) {
  // A folder where the last result belongs: its rename cannot replace it.
  ASSERT_EQ(::mkdir("http.txt", 0755), 0);
  const Tallies rows(kWords);
  ResultFiles files;
  ASSERT_TRUE(files.create("", WordRules::Ascii));
  for (const WordTally& t : rows.all()) ASSERT_TRUE(files.row(t));
  const Status s = files.finish();
  ASSERT_FALSE(s);
  EXPECT_NE(error_message(s.error()).find("http.txt"), std::string::npos)
      << error_message(s.error());
  for (const std::string& f : dir_entries()) {
    EXPECT_FALSE(f.size() > 5 && f.substr(f.size() - 5) == ".part") << f;
  }
}

}  // namespace
}  // namespace zb
