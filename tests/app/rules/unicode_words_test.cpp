// The word rules of one line under the Unicode rule set, and the same
// lines under the ASCII rules, as pure functions.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/rules/unicode_words.h"
#include "app/rules/word_rules.h"

namespace zb {
namespace {

std::vector<std::string> words_of(const std::string& line, WordRules rules,
                                  size_t* invalid = nullptr, std::string* links = nullptr) {
  LineWords lw;
  extract_line(line, rules, lw);
  std::vector<std::string> out;
  for (size_t i = 0; i < lw.size(); ++i) out.emplace_back(lw.word(i));
  if (invalid) *invalid = lw.invalid_bytes;
  if (links) *links = lw.links;
  return out;
}

#define NEED_UNICODE() \
  if (!unicode_available()) GTEST_SKIP() << "built without ICU: no Unicode word rules"

struct Case {
  const char* line;
  std::vector<std::string> words;
};

// Tweets in a dozen scripts, with the words a reader of each expects.
const Case kTweets[] = {
    // Cyrillic: hashtags and names keep their letters.
    {"#Москва и @навальный говорят: «Привет, мир!»",
     {"#МОСКВА", "И", "@НАВАЛЬНЫЙ", "ГОВОРЯТ", "ПРИВЕТ", "МИР"}},
    // Latin with diacritics; ß is SS; no Turkish tailoring of i and ı.
    {"Çok güzel! São Paulo über alles. Straße İstanbul ıi",
     {"ÇOK", "GÜZEL", "SÃO", "PAULO", "ÜBER", "ALLES", "STRASSE", "İSTANBUL", "II"}},
    // NFC: e + combining acute is the same word as é.
    {"cafe\xCC\x81 caf\xC3\xA9", {"CAF\xC3\x89", "CAF\xC3\x89"}},
    {"Ελληνικά: Αθήνα, καλημέρα!", {"ΕΛΛΗΝΙΚΆ", "ΑΘΉΝΑ", "ΚΑΛΗΜΈΡΑ"}},
    // Arabic with Arabic-Indic digits; Hebrew; Devanagari with its marks.
    {"مرحبا بالعالم ١٢٣ ٠", {"مرحبا", "بالعالم", "١٢٣", "٠"}},
    {"שלום עולם!", {"שלום", "עולם"}},
    {"नमस्ते दुनिया", {"नमस्ते", "दुनिया"}},
    {"안녕하세요 세계", {"안녕하세요", "세계"}},
    // Japanese and Chinese by dictionary; the # stays on the first word.
    {"#東京 は 東京タワーが好きです 2024年",
     {"#東京", "は", "東京タワー", "が", "好き", "です", "2024", "年"}},
    {"中文分词测试，我们在北京。", {"中文", "分词", "测试", "我们", "在", "北京"}},
    // A tag is never cut by the dictionary split.
    {"@東京タワーが好き", {"@東京タワーが好き"}},
    {"ภาษาไทยง่ายนิดเดียว", {"ภาษา", "ไทย", "ง่าย", "นิด", "เดียว"}},
    {"ខ្ញុំស្រលាញ់ភាសាខ្មែរ", {"ខ្ញុំ", "ស្រលាញ់", "ភាសាខ្មែរ"}},
    // Emoji: words of their own, sequences whole; text-style symbols go.
    {"I\xE2\x9D\xA4\xEF\xB8\x8FNY \xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
     {"I", "\xE2\x9D\xA4\xEF\xB8\x8F", "NY", "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD"}},
    {"👨‍👩‍👧 🇫🇷🇩🇪 #️⃣ 1️⃣ 😂😂", {"👨‍👩‍👧", "🇫🇷", "🇩🇪", "#️⃣", "1️⃣", "😂", "😂"}},
    {"✌ ☺️ ℹ️ ℹx 🏴󠁧󠁢󠁳󠁣󠁴󠁿!", {"☺️", "ℹ️", "ℹX", "🏴󠁧󠁢󠁳󠁣󠁴󠁿"}},
    {"#😂 @🙂x", {"#", "😂", "@", "🙂", "X"}},
    // The classic rules otherwise: entities, punctuation, doubled signs.
    {"don't U.S.A. ##tag &amp; &quot;yes&quot; it&#39;s",
     {"DONT", "USA", "#TAG", "&AMP", "YES", "IT", "39S"}},
    // Every kind of white space separates; ten blanks do not end the line.
    {"a\xC2\xA0" "b\xE3\x80\x80" "c\xE2\x80\x83" "d" "          e", {"A", "B", "C", "D", "E"}},
    // A leading byte-order mark is nothing.
    {"\xEF\xBB\xBFhello", {"HELLO"}},
};

TEST(UnicodeWords, TweetsInManyScripts) {
  NEED_UNICODE();
  for (const Case& c : kTweets) EXPECT_EQ(words_of(c.line, WordRules::Unicode), c.words) << c.line;
}

// Tags whole in every script, the full-width signs, the characters that
// belong inside words, and skin tones on emoji shown as text by default.
const Case kTagsAndSequences[] = {
    {"#ひらがな #日本語ハッシュタグ", {"#ひらがな", "#日本語ハッシュタグ"}},
    {"#ผู้เริ่ม x#ກາງ", {"#ผู้เริ่ม", "X#", "ກາງ"}},
    {"日本#タグです", {"日本", "#タグです"}},
    {"＃タグ ＠user", {"#タグ", "@USER"}},
    {"#＃x", {"#X"}},
    {"می‌خواهم il·lusió", {"می‌خواهم", "IL·LUSIÓ"}},
    {"צ׳יפס צה״ל בית־ספר", {"צ׳יפס", "צה״ל", "בית־ספר"}},
    {"བཀྲ་ཤིས #メ〜テレ #メ～テレ", {"བཀྲ་ཤིས", "#メ〜テレ", "#メ～テレ"}},
    // A character kept inside words starts none, and stands alone as none.
    {"· a ‌b 東京・大阪", {"A", "B", "東京", "大阪"}},
    {"✌🏻 🖐🏽 🕵🏿‍♀️ ✌", {"✌🏻", "🖐🏽", "🕵🏿‍♀️"}},
};

TEST(UnicodeWords, TagsWholeAndSequencesWhole) {
  NEED_UNICODE();
  for (const Case& c : kTagsAndSequences)
    EXPECT_EQ(words_of(c.line, WordRules::Unicode), c.words) << c.line;
}

TEST(UnicodeWords, AsciiRulesOnTheSameLinesKeepTodaysWords) {
  // The default run drops every byte above 127.
  const Case cases[] = {
      {"#Москва и @навальный", {"#", "@"}},
      {"Çok güzel São über", {"OK", "GZEL", "SO", "BER"}},
      {"#東京 😂", {"#"}},
      {"a\xC2\xA0" "b", {"AB"}},
      {"one" "           " "two", {"ONE"}},
  };
  for (const Case& c : cases) EXPECT_EQ(words_of(c.line, WordRules::Ascii), c.words) << c.line;
}

TEST(UnicodeWords, LinksAsWrittenAndCarriedByTheirWords) {
  NEED_UNICODE();
  LineWords lw;
  extract_line("see http://x/Ää #Tag, https://пример.рф/путь;x", WordRules::Unicode, lw);
  EXPECT_EQ(lw.links, "http://x/Ää + https://пример.рф/путь");
  ASSERT_EQ(lw.size(), 4u);
  EXPECT_EQ(lw.word(1), "HTTPXÄÄ");
  EXPECT_TRUE(lw.words[1].carries_link);
  EXPECT_EQ(lw.word(3), "HTTPSПРИМЕРРФПУТЬX");
  EXPECT_FALSE(lw.words[2].carries_link);
}

TEST(UnicodeWords, CutsKeepWholeCharacters) {
  NEED_UNICODE();
  struct Cut {
    std::string unit;  // one character
    size_t count;
    size_t kept_bytes;
  };
  const Cut cuts[] = {
      {"Ж", 60, 100},              // 2 bytes: 50 characters
      {"क", 40, 99},               // 3 bytes: 33 characters
      {"\xF0\x90\x8C\xB0", 30, 100},  // 4 bytes (Gothic letter): 25 characters
  };
  for (const Cut& c : cuts) {
    std::string w;
    for (size_t i = 0; i < c.count; ++i) w += c.unit;
    for (const std::string& pre : {std::string(), std::string("A")}) {
      const auto got = words_of(pre + w, WordRules::Unicode);
      ASSERT_EQ(got.size(), 1u);
      const size_t want = pre.empty() ? c.kept_bytes
                                      : 1 + (99 / c.unit.size()) * c.unit.size();
      EXPECT_EQ(got[0].size(), want) << c.unit << " after " << pre.size();
      EXPECT_EQ(got[0].size() % c.unit.size(), pre.size() % c.unit.size());
    }
  }
  // The link text: 9 bytes, then 2-byte letters.
  std::string link = "http://x/";
  for (int i = 0; i < 60; ++i) link += "é";
  std::string links;
  words_of(link, WordRules::Unicode, nullptr, &links);
  EXPECT_EQ(links.size(), 99u);
  // The line: only its first 1360 bytes count, and a character the cut
  // falls into is left out.
  const std::string line = "x " + std::string(1357, 'a') + "é b";
  const auto got = words_of(line, WordRules::Unicode);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[1], std::string(100, 'A'));
}

TEST(UnicodeWords, InvalidBytesAreDroppedAndCounted) {
  NEED_UNICODE();
  struct Bad {
    std::string line;
    std::vector<std::string> words;
    size_t invalid;
  };
  const Bad cases[] = {
      {"ab\xFF" "cd ok", {"ABCD", "OK"}, 1},
      {"\xC3\x28z", {"Z"}, 1},                  // lead byte without its continuation
      {"\xE2\x82 x \x80\x80", {"X"}, 4},        // cut sequence, stray continuations
      {"\xC0\xAF" "a \xED\xA0\x80", {"A"}, 5},  // overlong form, surrogate
      {"\xF4\x90\x80\x80", {}, 4},              // past U+10FFFF
      {"fine é", {"FINE", "É"}, 0},
  };
  for (const Bad& b : cases) {
    size_t invalid = 0;
    EXPECT_EQ(words_of(b.line, WordRules::Unicode, &invalid), b.words);
    EXPECT_EQ(invalid, b.invalid);
  }
}

TEST(UnicodeWords, CategoriesStopWordsAndNumbers) {
  NEED_UNICODE();
  using C = WordCategory;
  const std::pair<const char*, C> cats[] = {
      {"😂", C::Emoji},       {"#️⃣", C::Emoji},    {"🇫🇷", C::Emoji}, {"#東京", C::Hashtag},
      {"@НАВАЛЬНЫЙ", C::Atsign}, {"ℹX", C::Word},   {"ÇOK", C::Word},  {"HTTPXÄÄ", C::Link},
      {"#", C::Hashtag},      {"1", C::Word},
  };
  for (const auto& [w, c] : cats) EXPECT_EQ(word_category(w, WordRules::Unicode), c) << w;
  EXPECT_EQ(word_category("😂", WordRules::Ascii), C::Word);

  const std::pair<const char*, const char*> stops[] = {
      {"çok", "ÇOK"}, {"straße", "STRASSE"}, {"и", "И"}, {" и", " И"}, {"don't", "DONT"},
      {"cafe\xCC\x81", "CAFÉ"}, {"a\xE3\x80\x80" "b", "A B"}, {"\xFF" "x", "X"},
  };
  for (const auto& [raw, want] : stops) {
    std::string field = clean_stop_field(raw, WordRules::Unicode);
    while (!field.empty() && field.back() == ' ') field.pop_back();
    EXPECT_EQ(field, want) << raw;
  }

  for (const char* w : {"2024", "١٢٣", "٣X", "०७", "１ST"})
    EXPECT_TRUE(numeric_word(w, WordRules::Unicode)) << w;
  for (const char* w : {"0", "٠", "٠٠X", "#1", "A1", "ЖЖ", "😂", "1️⃣"})
    EXPECT_FALSE(numeric_word(w, WordRules::Unicode)) << w;
}

}  // namespace
}  // namespace zb
