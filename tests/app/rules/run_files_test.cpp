// The rules both runs take from run_files.h: which line is blank, what a
// stop-word line names, which words the stop words take, and the names of
// the result files.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "app/rules/run_files.h"
#include "app/rules/unicode_words.h"

namespace zb {
namespace {

TEST(BlankLine, OnlyBlanksInTheFirstEightyBytes) {
  const struct {
    std::string field;
    bool blank;
  } cases[] = {
      {"", true},
      {" ", true},
      {std::string(kLineWidth, ' '), true},
      // What follows the first kBlankTest bytes does not count.
      {std::string(kBlankTest, ' ') + "x", true},
      {std::string(kBlankTest - 1, ' ') + "x", false},
      {"x", false},
      {" x ", false},
      // Only the blank is blank: a tab, a carriage return or a NUL is data.
      {"\t", false},
      {"\r", false},
      {std::string(1, '\0'), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(blank_line(c.field), c.blank) << "field of " << c.field.size() << " bytes";
  }
}

TEST(StopWordKey, TheWordALineOfTheListNames) {
  const struct {
    std::string line;
    WordRules rules;
    std::string key;
  } cases[] = {
      {"the", WordRules::Ascii, "THE"},
      {"The  ", WordRules::Ascii, "THE"},
      {"don't", WordRules::Ascii, "DONT"},
      {"#Tag", WordRules::Ascii, "#TAG"},
      {"@bob", WordRules::Ascii, "@BOB"},
      // Nothing of the word rules is left: the line names no word.
      {"", WordRules::Ascii, ""},
      {"!!!", WordRules::Ascii, ""},
      {"   ", WordRules::Ascii, ""},
      // Only the first kStopWidth bytes count.
      {std::string(kStopWidth, 'a') + "bcd", WordRules::Ascii, std::string(kStopWidth, 'A')},
      {"caf\xc3\xa9", WordRules::Ascii, "CAF"},
      // Under the Unicode rules letters of every script stay, upper-cased.
      {"caf\xc3\xa9", WordRules::Unicode, "CAF\xc3\x89"},
      // Under the tweet rules the line is the word, in NFC and upper case,
      // cut on a character boundary.
      {"  don't \r", WordRules::Tweet, "DON'T"},
      {"cafe\xcc\x81", WordRules::Tweet, "CAF\xc3\x89"},
      {std::string(kStopWidth - 1, 'a') + "\xc3\xa9", WordRules::Tweet,
       std::string(kStopWidth - 1, 'A')},
  };
  for (const auto& c : cases) {
    if (c.rules != WordRules::Ascii && !unicode_available()) continue;
    EXPECT_EQ(stop_word_key(c.line, c.rules), c.key) << "line \"" << c.line << "\"";
  }
}

TEST(StoppedWord, NumbersAndTheOrdinaryWordsTheListNames) {
  const std::set<std::string> list = {"THE", "#THE", "@THE", "HTTPTHE"};
  const auto named = [&list](std::string_view w) { return list.count(std::string(w)) > 0; };
  constexpr WordRules A = WordRules::Ascii, T = WordRules::Tweet;
  const struct {
    const char* word;
    WordRules rules;
    bool list, drop_numbers, stopped;
  } cases[] = {
      {"THE", A, true, false, true},
      {"THEM", A, true, false, false},
      // Only an ordinary word goes for being on the list.
      {"#THE", A, true, false, false},
      {"@THE", A, true, false, false},
      {"HTTPTHE", A, true, false, false},
      // A number other than zero goes, listed or not, with a list.
      {"2024", A, true, false, true},
      {"1ST", A, true, false, true},
      {"39S", A, true, false, true},
      {"0", A, true, false, false},
      {"00X", A, true, false, false},
      {"X1", A, true, false, false},
      {"2024", A, false, false, false},
      // The tweet rules: the listed words only; numbers (zero too) when
      // asked, with a list or without.
      {"THE", T, true, false, true},
      {"2024", T, true, false, false},
      {"1ST", T, true, true, false},
      {"2024", T, false, true, true},
      {"0", T, false, true, true},
      {"3.5", T, true, true, true},
      {"THE", T, false, true, false},
  };
  for (const auto& c : cases) {
    if (c.rules == T && !unicode_available()) continue;
    TweetOptions tweet;
    tweet.drop_numbers = c.drop_numbers;
    EXPECT_EQ(stopped_word(c.word, c.rules, c.list, named, tweet), c.stopped) << c.word;
  }
}

TEST(ResultFileNames, LotiskThenEachCategoryInColumnOrder) {
  const std::vector<std::string> ascii = {"lotisk.dbf", "lotisk.txt", "word.dbf",    "word.txt",
                                          "atsign.dbf", "atsign.txt", "hashtag.dbf", "hashtag.txt",
                                          "a_sand.dbf", "a_sand.txt", "http.dbf",    "http.txt"};
  std::vector<std::string> unicode = ascii;
  unicode.insert(unicode.end() - 2, {"emoji.dbf", "emoji.txt"});
  std::vector<std::string> tweet = ascii;
  tweet.insert(tweet.end() - 2, {"cashtag.dbf", "cashtag.txt", "emoji.dbf", "emoji.txt"});
  EXPECT_EQ(result_file_names(WordRules::Ascii), ascii);
  EXPECT_EQ(result_file_names(WordRules::Unicode), unicode);
  EXPECT_EQ(result_file_names(WordRules::Tweet), tweet);
}

TEST(CategoryFile, EveryCategoryHasItsOwnEntry) {
  const struct {
    WordCategory category;
    const char* name;
    const char* column;
    bool ascii, unicode;
  } cases[] = {
      {WordCategory::Word, "word", "WORD", true, true},
      {WordCategory::Atsign, "atsign", "ATSIGN", true, true},
      {WordCategory::Hashtag, "hashtag", "HASHTAG", true, true},
      {WordCategory::Asand, "a_sand", "A_SAND", true, true},
      {WordCategory::Cashtag, "cashtag", "CASHTAG", false, false},
      {WordCategory::Emoji, "emoji", "EMOJI", false, true},
      {WordCategory::Link, "http", "HTTP", true, true},
  };
  for (const auto& c : cases) {
    const CategoryFile& f = category_file(c.category);
    EXPECT_EQ(f.category, c.category) << c.name;
    EXPECT_EQ(category_name(c.category), c.name);
    EXPECT_STREQ(f.column, c.column);
    EXPECT_EQ(category_in_use(f, WordRules::Ascii), c.ascii) << c.name;
    EXPECT_EQ(category_in_use(f, WordRules::Unicode), c.unicode) << c.name;
    EXPECT_TRUE(category_in_use(f, WordRules::Tweet)) << c.name;
    EXPECT_EQ(left_table_in_use(c.name, WordRules::Ascii), c.ascii) << c.name;
  }
}

TEST(FiledUnderCategory, ValuesThatStartAboveTheBlank) {
  const struct {
    std::string value;
    bool filed;
  } cases[] = {
      {"WORD", true}, {"#TAG", true},  {"", false},        {" ", false},
      {" X", false},  {"\x01", false}, {"\xc3\x89", true},
  };
  for (const auto& c : cases) EXPECT_EQ(filed_under_category(c.value), c.filed) << c.value;
}

}  // namespace
}  // namespace zb
