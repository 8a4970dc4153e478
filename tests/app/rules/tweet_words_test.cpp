// The tweet rules of one post as pure functions: entities with their
// boundaries, the word-break split, references, the RT prefix, letter
// case, numbers and stop words.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/rules/char_refs.h"
#include "app/rules/tweet_words.h"

namespace zb {
namespace {

std::vector<std::string> words_of(const std::string& post, const TweetOptions& options = {},
                                  LineWords* keep = nullptr) {
  LineWords lw;
  extract_tweet(post, options, lw);
  std::vector<std::string> out;
  for (size_t i = 0; i < lw.size(); ++i) out.emplace_back(lw.word(i));
  if (keep) *keep = lw;
  return out;
}

#define NEED_TWEET_RULES() \
  if (!tweet_rules_available()) GTEST_SKIP() << "built without ICU: no tweet rules"

struct Case {
  const char* post;
  std::vector<std::string> words;
};

void expect_words(const Case* cases, size_t count, const TweetOptions& options = {}) {
  for (size_t i = 0; i < count; ++i) {
    EXPECT_EQ(words_of(cases[i].post, options), cases[i].words) << cases[i].post;
  }
}
#define EXPECT_CASES(table) expect_words(table, std::size(table))

const Case kHashtags[] = {
    {"#tag #Москва #שלום #한국어", {"#TAG", "#МОСКВА", "#שלום", "#한국어"}},
    {"#می‌خواهم #il·lusió #tag_1 #ｶﾀｶﾅ", {"#می‌خواهم", "#IL·LUSIÓ", "#TAG_1", "#ｶﾀｶﾅ"}},
    // Never cut by the dictionary split.
    {"#日本語ハッシュタグ #ひらがな #ผู้เริ่ม", {"#日本語ハッシュタグ", "#ひらがな", "#ผู้เริ่ม"}},
    {"＃タグ #メ〜テレ #メ～テレ #צה״ל", {"#タグ", "#メ〜テレ", "#メ～テレ", "#צה״ל"}},
    // At least one letter or mark.
    {"#123 #_", {"123"}},
    // Not after a letter, digit, _ or &; after an emoji or a sign it may.
    // (A lone _ is no word.)
    {"a#tag 1#tag _#tag &#tag", {"A", "TAG", "1", "TAG", "TAG", "TAG"}},
    {"😂#tag ##tag (#tag)", {"😂", "#TAG", "#TAG", "#TAG"}},
    // Not followed by a sign or ://.
    {"#tag1#tag2 #tag://x", {"TAG1", "TAG2", "TAG", "X"}},
    {"#tag. #tag's", {"#TAG", "#TAG", "S"}},
};

const Case kMentions[] = {
    {"@john ＠jane @john,@jane", {"@JOHN", "@JANE", "@JOHN", "@JANE"}},
    {"@john's (@x_1)", {"@JOHN", "S", "@X_1"}},
    // E-mail addresses and words with an @ inside are no mentions.
    {"me@example.com f@kn x @ y", {"ME", "EXAMPLE.COM", "F", "KN", "X", "Y"}},
    {"@aliceìnheiro @john@jane", {"ALICEÌNHEIRO", "JOHN", "JANE"}},
    // 1 to 20 name characters.
    {"@abcdefghijklmnopqrst @abcdefghijklmnopqrstu",
     {"@ABCDEFGHIJKLMNOPQRST", "ABCDEFGHIJKLMNOPQRSTU"}},
    {"RT@john !@x #@y @Москва @http://x.com",
     {"RT", "@JOHN", "X", "Y", "МОСКВА", "http://x.com"}},
};

const Case kCashtags[] = {
    {"$AAPL up, $tsla $BRK.A $RDS_B", {"$AAPL", "UP", "$TSLA", "$BRK.A", "$RDS_B"}},
    {"$AAPL, $GOOG!", {"$AAPL", "$GOOG"}},
    // 1 to 6 letters, after a blank or the start, ending at punctuation.
    {"$ABCDEFG x$AAPL ($AAPL) $100 $BRK.ABC", {"ABCDEFG", "X", "AAPL", "AAPL", "100", "$BRK", "ABC"}},
};

const Case kLinks[] = {
    {"see https://example.com/a?b=c#d.", {"SEE", "https://example.com/a?b=c#d"}},
    {"(http://en.wikipedia.org/wiki/Primer_(film))", {"http://en.wikipedia.org/wiki/Primer_(film)"}},
    {"«http://example.com/x» 'http://example.com/y'!", {"http://example.com/x", "http://example.com/y"}},
    {"http://example.com/z… http://example.com/q?!,;:", {"http://example.com/z", "http://example.com/q"}},
    // The host ends where a host name cannot go on.
    {"http://example.comだよね", {"http://example.com", "だ", "よね"}},
    {"https://пример.рф/путь http://münchen.de, http://example.com:8080/x",
     {"https://пример.рф/путь", "http://münchen.de", "http://example.com:8080/x"}},
    {"http://t.co/pbY2NfTZ's out:https://t.co/xyz", {"http://t.co/pbY2NfTZ", "S", "OUT", "https://t.co/xyz"}},
    // Links keep their case; www. needs no protocol.
    {"HTTP://EXAMPLE.COM/A www.Example.com/Path", {"HTTP://EXAMPLE.COM/A", "www.Example.com/Path"}},
    // Not after a letter or digit; a host must name something.
    {"xhttp://foo.com http:// www. http://-x", {"XHTTP", "FOO.COM", "HTTP", "WWW", "HTTP", "X"}},
};

const Case kEmoji[] = {
    {"I❤️NY 😂😂", {"I", "❤️", "NY", "😂", "😂"}},
    {"👍🏽 ✌🏻 🖐🏽 🕵🏿‍♀️ 👨‍👩‍👧", {"👍🏽", "✌🏻", "🖐🏽", "🕵🏿‍♀️", "👨‍👩‍👧"}},
    {"🇫🇷🇩🇪 #️⃣ 1️⃣ *️⃣ 🏴󠁧󠁢󠁳󠁣󠁴󠁿", {"🇫🇷", "🇩🇪", "#️⃣", "1️⃣", "*️⃣", "🏴󠁧󠁢󠁳󠁣󠁴󠁿"}},
    // Shown as text by default, alone: a symbol, no word.
    {"✌ ❤ ©", {}},
};

const Case kWordBreaks[] = {
    {"don't e-mail rain,rain U.S.A.", {"DON'T", "E", "MAIL", "RAIN", "RAIN", "U.S.A"}},
    {"3.5 1,000.50 it's 3:30 a_b _ 1st", {"3.5", "1,000.50", "IT'S", "3", "30", "A_B", "1ST"}},
    {"München çok Straße il·lusió می‌خواهم", {"MÜNCHEN", "ÇOK", "STRASSE", "IL·LUSIÓ", "می‌خواهم"}},
    {"中文分词测试，我们在北京。", {"中文", "分词", "测试", "我们", "在", "北京"}},
    {"ภาษาไทยง่ายนิดเดียว 2024年", {"ภาษา", "ไทย", "ง่าย", "นิด", "เดียว", "2024", "年"}},
    {"안녕하세요, 세계! Привет, мир!", {"안녕하세요", "세계", "ПРИВЕТ", "МИР"}},
    // A joiner before a pictograph held to a letter brings no sign or
    // control into the word.
    {"#\xE2\x80\x8D\xF0\x9F\x85\xB1" "D \x01\xE2\x80\x8D\xF0\x9F\x85\xB1" "E", {"D", "E"}},
    // Every kind of white space separates; ten blanks end nothing.
    {"a\xC2\xA0" "b\xE3\x80\x80" "c" "          d\te\nf", {"A", "B", "C", "D", "E", "F"}},
};

const Case kReferences[] = {
    {"Tom &amp; Jerry &lt;3 it&#39;s", {"TOM", "JERRY", "3", "IT'S"}},
    {"&#x1F600; caf&eacute; &#35;tag", {"😀", "CAFÉ", "#TAG"}},
    // Decoded once; incomplete or unknown references stay.
    {"&amp;amp; &bogus; &#; &#0; &eacute", {"AMP", "BOGUS", "EACUTE"}},
};

const Case kRetweets[] = {
    {"RT @john: hello", {"@JOHN", "HELLO"}},
    {"  rt ＠john: hi", {"@JOHN", "HI"}},
    // Only the prefix with its colon.
    {"RT @john hello", {"RT", "@JOHN", "HELLO"}},
    {"RTL @x: a RT @y: b", {"RTL", "@X", "A", "RT", "@Y", "B"}},
};

TEST(TweetWords, Hashtags) { NEED_TWEET_RULES(); EXPECT_CASES(kHashtags); }
TEST(TweetWords, Mentions) { NEED_TWEET_RULES(); EXPECT_CASES(kMentions); }

// The @-names of the other platforms: Bluesky's handles, Mastodon's user
// and user@domain; a name of the other form reads as on Twitter.
TEST(TweetWords, MentionsInThePlatformsForms) {
  NEED_TWEET_RULES();
  const Case bluesky[] = {
      {"hi @alice.bsky.social, @bob-x.example.org.", {"HI", "@ALICE.BSKY.SOCIAL", "@BOB-X.EXAMPLE.ORG"}},
      {"@alice. @carol", {"@ALICE", "@CAROL"}},
      {"me@example.com", {"ME", "EXAMPLE.COM"}},
  };
  const Case mastodon[] = {
      {"@alice@mastodon.social hi @bob", {"@ALICE@MASTODON.SOCIAL", "HI", "@BOB"}},
      {"@alice@host.", {"ALICE", "HOST"}},
      {"@abcdefghijklmnopqrstuvwxyz1234", {"@ABCDEFGHIJKLMNOPQRSTUVWXYZ1234"}},
  };
  TweetOptions options;
  options.handles = HandleForm::Bluesky;
  expect_words(bluesky, std::size(bluesky), options);
  options.handles = HandleForm::Mastodon;
  expect_words(mastodon, std::size(mastodon), options);
  // On Twitter a handle stops at its first dot, and user@domain is none.
  EXPECT_EQ(words_of("@alice.bsky.social"),
            (std::vector<std::string>{"@ALICE", "BSKY.SOCIAL"}));
}
TEST(TweetWords, Cashtags) { NEED_TWEET_RULES(); EXPECT_CASES(kCashtags); }
TEST(TweetWords, Links) { NEED_TWEET_RULES(); EXPECT_CASES(kLinks); }
TEST(TweetWords, Emoji) { NEED_TWEET_RULES(); EXPECT_CASES(kEmoji); }
TEST(TweetWords, WordBreaks) { NEED_TWEET_RULES(); EXPECT_CASES(kWordBreaks); }
TEST(TweetWords, CharacterReferences) { NEED_TWEET_RULES(); EXPECT_CASES(kReferences); }
TEST(TweetWords, RetweetPrefix) { NEED_TWEET_RULES(); EXPECT_CASES(kRetweets); }

TEST(TweetWords, RetweetWordKeptWhenAsked) {
  NEED_TWEET_RULES();
  TweetOptions keep;
  keep.keep_rt_word = true;
  EXPECT_EQ(words_of("RT @john: hello", keep), (std::vector<std::string>{"RT", "@JOHN", "HELLO"}));
}

TEST(TweetWords, LetterCase) {
  NEED_TWEET_RULES();
  const std::string post = "Straße İstanbul #Tag @Bob $aapl https://X.com/A";
  const std::pair<LetterCase, std::vector<std::string>> cases[] = {
      {LetterCase::Upper, {"STRASSE", "İSTANBUL", "#TAG", "@BOB", "$AAPL", "https://X.com/A"}},
      {LetterCase::Lower, {"straße", "i̇stanbul", "#tag", "@bob", "$aapl", "https://X.com/A"}},
      {LetterCase::Keep, {"Straße", "İstanbul", "#Tag", "@Bob", "$aapl", "https://X.com/A"}},
  };
  for (const auto& [letter_case, want] : cases) {
    TweetOptions options;
    options.letter_case = letter_case;
    EXPECT_EQ(words_of(post, options), want);
  }
}

TEST(TweetWords, LinkTextAndTheWordsThatCarryIt) {
  NEED_TWEET_RULES();
  LineWords lw;
  words_of("a http://x.com/A b https://y.org/Ä; c", {}, &lw);
  EXPECT_EQ(lw.links, "http://x.com/A + https://y.org/Ä");
  ASSERT_EQ(lw.size(), 5u);
  const bool carries[] = {false, true, false, true, false};
  for (size_t i = 0; i < lw.size(); ++i) EXPECT_EQ(lw.words[i].carries_link, carries[i]) << i;
  // Cut to 100 bytes on a character boundary.
  std::string link = "http://x.com/";
  for (int i = 0; i < 60; ++i) link += "é";
  words_of(link, {}, &lw);
  EXPECT_EQ(lw.links.size(), 99u);
  EXPECT_EQ(lw.word(0).size(), 99u);
}

TEST(TweetWords, WholePostsAndWholeCharacters) {
  NEED_TWEET_RULES();
  // No cut at 1360 bytes: the last word of a long post counts.
  const std::string post = std::string(1500, 'a') + " end";
  const auto got = words_of(post);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], std::string(100, 'A'));
  EXPECT_EQ(got[1], "END");
  std::string cyrillic;
  for (int i = 0; i < 60; ++i) cyrillic += "ж";
  EXPECT_EQ(words_of("#" + cyrillic)[0].size(), 99u);
}

TEST(TweetWords, InvalidBytesDroppedAndCounted) {
  NEED_TWEET_RULES();
  LineWords lw;
  EXPECT_EQ(words_of("ab\xFF" "cd \xC3\x28z", {}, &lw), (std::vector<std::string>{"ABCD", "Z"}));
  EXPECT_EQ(lw.invalid_bytes, 2u);
}

TEST(TweetWords, AsciiWordBreaksAreIcus) {
  NEED_TWEET_RULES();
  const char* texts[] = {
      "don't stop, 3.5 1,000;2 a.b.c a..b 1..2 a._b a_.b __ _ _a a_ 1_a a1.2 1.2a x'y' 'x",
      "a:b 1:2 a;b a,b 1'2 a'1 1'a A-B\tC\r\nD\x0b" "E\x0c" "F #x $y @z ~w",
      "mixed é and ascii: café, naïve; 東京 is tokyo. Привет,мир 3.14 ١٢٣,٤",
      "  lead and trail  ", "\xCC\x81" "b a \xCC\x81" "b \xE2\x80\x8D" "x",
      // A joiner after a blank, held to a pictograph that is a letter.
      "p \xE2\x80\x8D\xF0\x9F\x85\xB1" "D\xE2\x80\x8D q  \xE2\x80\x8D\xF0\x9F\x85\xB1",
  };
  for (const char* t : texts) {
    std::vector<std::pair<size_t, size_t>> fast, icu;
    for_each_plain_word(t, false, [&](size_t a, size_t n) { fast.emplace_back(a, n); });
    for_each_plain_word(t, true, [&](size_t a, size_t n) { icu.emplace_back(a, n); });
    EXPECT_EQ(fast, icu) << t;
  }
}

TEST(TweetWords, CategoriesNumbersAndStopWords) {
  NEED_TWEET_RULES();
  for (const char* w : {"http://x", "HTTPS://X", "www.x", "WWW.X"}) EXPECT_TRUE(tweet_link_word(w)) << w;
  for (const char* w : {"HTTP", "HTTPX", "WWW", "#WWW.X"}) EXPECT_FALSE(tweet_link_word(w)) << w;

  for (const char* w : {"2024", "0", "3.5", "1,000", "١٢٣", "٠", "２０２４", "1_000"})
    EXPECT_TRUE(tweet_number_word(w)) << w;
  for (const char* w : {"1ST", "3D", "1️⃣", "ABC", "_1", "#1", ""})
    EXPECT_FALSE(tweet_number_word(w)) << w;

  TweetOptions lower;
  lower.letter_case = LetterCase::Lower;
  const std::pair<const char*, const char*> stops[] = {
      {"  don't \r", "DON'T"}, {"cafe\xCC\x81", "CAFÉ"}, {"straße", "STRASSE"}, {"\xFF" "x", "X"},
      {"   ", ""},
  };
  for (const auto& [line, want] : stops) EXPECT_EQ(tweet_stop_word(line, {}), want) << line;
  EXPECT_EQ(tweet_stop_word("Don't", lower), "don't");
}

TEST(CharRefs, DecodedAsHtmlReadsThem) {
  const std::pair<const char*, const char*> cases[] = {
      {"a &amp; b", "a & b"},           {"&lt;&gt;&quot;&apos;", "<>\"'"},
      {"&#39;&#x27;&#X27;", "'''"},     {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&eacute;&Eacute;&hellip;", "éÉ…"}, {"&amp;amp;", "&amp;"},
      {"&#0; &#xD800; &#x110000;", "\xEF\xBF\xBD \xEF\xBF\xBD \xEF\xBF\xBD"},
      {"&amp &#39 &bogus; &#; & ;", "&amp &#39 &bogus; &#; & ;"},
      {"&#123456789;", "&#123456789;"},  {"\xFF&amp;\xFE", "\xFF&\xFE"},
  };
  std::string out;
  for (const auto& [in, want] : cases) {
    decode_char_refs(in, out);
    EXPECT_EQ(out, want) << in;
  }
}

}  // namespace
}  // namespace zb
