// Link collection, cleaning, the word loop, categories and the stop-word
// helpers, as pure functions over byte strings; the line-number limit.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/full/frequency.h"
#include "app/full/line_import.h"
#include "app/full/stopword.h"
#include "app/rules/word_extract.h"
#include "runtime/strings.h"

namespace zb {
namespace {

// One raw line and the link text expected from it: the tokens joined by " + ", or an empty string
// when there is none.
struct LinkCase {
  const char* line;
  const char* links;
};

TEST(CollectLinks, TokensJoinedAndCut) {
  const LinkCase cases[] = {
      {"see http://x/Ab #Tag, #tag", "http://x/Ab"},
      {"see http://a/Bc1 and https://d/e,more", "http://a/Bc1 + https://d/e"},
      {"HTTP://A/B", ""},
      {"no links here", ""},
      {"http://a/c http://d/f", "http://a/c + http://d/f"},
      {"a http://x,y http://z", "http://x"},
      {"x http://a&#39;b http://c", "http://a"},
      {"http://a&quot;b", "http://a"},
      {"http://a&QUOT;b", "http://a&QUOT"},
      {"http://a;b http://c", "http://a"},
      {"xhttp://a/b c", "http://a/b"},
      {"httphttp://q", "httphttp://q"},
      {"http://a\tb c http://d", "http://a\tb + http://d"},
      {"http", "http"},
      {"one http://a two", "http://a"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(collect_links(c.line), c.links) << c.line;
  }
}

TEST(CollectLinks, CutsApplyInOrder) {
  // The comma cut comes first, then "&#", then "&quot;", then ";".
  EXPECT_EQ(collect_links("http://a;b,c"), "http://a");
  EXPECT_EQ(collect_links("http://a&quot;b&#c"), "http://a");
  // The comma takes the semicolon away with it, so the bare "&quot" matches no later cut and
  // stays.
  EXPECT_EQ(collect_links("http://a&quot,b;c"), "http://a&quot");
}

struct CleanCase {
  // A std::string because one input holds a NUL byte, which a plain C string would end at.
  std::string line;
  std::string cleaned;
};

// Each result ends in one added blank, so even an empty line gives " ". Blanks at the end of the
// input are dropped first, but one made from a closing &quot; stays, hence the two after YES. "&#"
// turns into a blank before "&&" is halved: "a&&#b" gives "A& B", where the other order would give
// "A B".
TEST(CleanLine, NormalisesAndFilters) {
  const CleanCase cases[] = {
      {"Hello, World!", "HELLO WORLD "},
      {"see http://x/Ab #Tag, #tag", "SEE HTTPXAB #TAG #TAG "},
      {"see http://a/Bc1 and https://d/e,more", "SEE HTTPABC1 AND HTTPSDEMORE "},
      {"&quot;yes&quot;", " YES  "},
      {"it&#39;s", "IT 39S "},
      {"#tag ##tag ###tag", "#TAG #TAG ##TAG "},
      {"####", "## "},
      {"a\tb", "A B "},
      {"caf\xc3\xa9", "CAF "},
      {"don't", "DONT "},
      {"U.S.A.", "USA "},
      {"&&&", "&& "},
      {"a&&#b", "A& B "},
      {"@@@x", "@@X "},
      {"AU_ me", "AU_ ME "},
      {"trailing   ", "TRAILING "},
      {std::string("a\0b\x1a" "c\r", 6), "ABC "},
      {"", " "},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(clean_line(c.line), c.cleaned) << c.line;
  }
}

// Pairs are replaced from left to right and the result is not scanned again: five @ are two pairs
// and one left over, which makes three.
TEST(CleanText, EachNormalisationIsOnePass) {
  std::string s = "@@@@@ &&& ###";
  normalise(s);
  EXPECT_EQ(s, "@@@ && ##");
  std::string q = "&QUOT;&QUOT;";
  normalise(q);
  EXPECT_EQ(q, "  ");
}

struct SplitCase {
  std::string cleaned;
  std::vector<std::string> words;
};

// The first blank after a word ends it, and ten more stop the loop: eleven blanks hide TWO, ten do
// not. At the start of a line no word uses up a blank, so ten are enough. Only 1360 bytes are
// read: 1000 A and a blank leave room for 359 B.
TEST(SplitWords, TenBlankStopAndSplits) {
  const std::string a1360(1360, 'A');
  const SplitCase cases[] = {
      {"HELLO WORLD ", {"HELLO", "WORLD"}},
      {"ONE" + std::string(11, ' ') + "TWO ", {"ONE"}},
      {"ONE" + std::string(10, ' ') + "TWO ", {"ONE", "TWO"}},
      {std::string(10, ' ') + "X ", {}},
      {std::string(9, ' ') + "X ", {"X"}},
      {"A  B   C ", {"A", "B", "C"}},
      {" ", {}},
      {"", {}},
      {a1360, {a1360}},
      {std::string(1500, 'A'), {a1360}},
      {std::string(1359, 'A') + " ", {std::string(1359, 'A')}},
      {std::string(1000, 'A') + " " + std::string(500, 'B'),
       {std::string(1000, 'A'), std::string(359, 'B')}},
      {std::string(1350, ' ') + "ABCDEFGHIJKLMNOP ", {}},
  };
  for (const auto& c : cases) {
    // The label is cut to 40 bytes because some of these lines are over a thousand bytes long.
    EXPECT_EQ(split_words(c.cleaned), c.words) << c.cleaned.substr(0, 40);
  }
}

TEST(SplitWords, WordsLateInALongLineStillSplit) {
  // Nine blanks between words never stop the loop, however long the line.
  std::string s;
  std::vector<std::string> want;
  for (int i = 0; i < 100; ++i) {
    std::string w = std::to_string(i);
    w.insert(0, 1, 'W');
    want.push_back(w);
    s.append(w).append(9, ' ');
  }
  auto got = split_words(s);
  // Past 1360 bytes the length cut would drop words, and the test would no longer be about blanks
  // alone.
  ASSERT_LT(s.size(), 1360u);
  EXPECT_EQ(got, want);
}

// has_http finds HTTP anywhere in the word, while the Link category needs it at the start: XHTTP
// is a Word and #HTTPS a Hashtag.
TEST(Words, HttpAndCategories) {
  EXPECT_TRUE(has_http("HTTPXAB"));
  EXPECT_TRUE(has_http("XHTTP"));
  EXPECT_FALSE(has_http("HTTXP"));
  using C = WordCategory;
  const std::pair<const char*, C> cats[] = {
      {"#TAG", C::Hashtag}, {"#", C::Hashtag},  {"@NAME", C::Atsign}, {"&AMP", C::Asand},
      {"SEE", C::Word},     {"HTT", C::Word},   {"XHTTP", C::Word},   {"#HTTPS", C::Hashtag},
      {"HTTPXAB", C::Link}, {"2024", C::Word},  {"_X", C::Word},      {"HTTP", C::Link},
  };
  for (const auto& [w, c] : cats) EXPECT_EQ(word_category(w), c) << w;
}

TEST(StopWords, CleaningAndNumericRule) {
  const std::pair<const char*, const char*> stops[] = {
      {"the", "THE"},  {"The", "THE"},       {" the", " THE"},     {"new york", "NEW YORK"},
      {"don't", "DONT"}, {"#ff", "#FF"},     {"", ""},             {"!!!", ""},
      {"a\tb", "A B"},   {"&quot;x", " X"},  {"   ", ""},
  };
  for (const auto& [raw, want] : stops) {
    // What the field holds after upper-casing and cleaning, then trimmed as
    // the seek takes it.
    std::string field = clean_stop_field(UPPER(raw));
    while (!field.empty() && field.back() == ' ') field.pop_back();
    EXPECT_EQ(field, want) << raw;
  }

  // The leading digits must give a value above zero: "007" counts as 7 and "3D" as 3, but "00X"
  // gives 0 and "A1" has no leading digit.
  for (const char* w : {"2024", "1ST", "007", "3D", "9"}) EXPECT_TRUE(numeric_word(w)) << w;
  for (const char* w : {"0", "00X", "#1", "A1", "_1", "&1", "@1"})
    EXPECT_FALSE(numeric_word(w)) << w;
}

TEST(LineNumbers, LimitOfEightDigitsIsNamed) {
  EXPECT_FALSE(line_number_limit_error(0, "in.txt"));
  EXPECT_FALSE(line_number_limit_error(99999999, "in.txt"));
  const auto e = line_number_limit_error(100000000, "in.txt");
  // Stops the test here if there is no error, since the lines below dereference it.
  ASSERT_TRUE(e);
  EXPECT_EQ(error_message(*e),
            "Error BASE/1016  Line number limit (99999999 lines) passed by 100000000 lines: "
            "in.txt");
  EXPECT_FALSE(e->can_retry);
  EXPECT_FALSE(e->can_default);
}

}  // namespace
}  // namespace zb
