// The analyses on small fixtures: period keys, the grouped tables, the
// networks and the n-grams byte for byte; the networks read back by
// networkx and igraph against a count of the test's own; spilled and in
// memory alike.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/analyses/analyses.h"
#include "app/analyses/period_keys.h"
#include "app/cli/command_line.h"
#include "app/outputs/report_writer.h"
#include "app/rules/word_rules.h"
#include "support/test_support.h"

namespace {

using zb::GroupKey;
using zbtest::read_file;

// Fixtures fill the fields by position, so the order text, time, lang, author must stay. The time
// is in seconds since 1970 in UTC. A post without a time goes to the group with the empty key, an
// empty lang forms a group of its own, and a post with an empty author adds nothing to the mention
// network.
struct TestPost {
  std::string text;
  std::optional<int64_t> time;
  std::string lang, author;
};

// The defaults, one thread and 64 MiB, give the reference files that the spilled runs are compared
// with. Stop words and watched words are written in upper case because the counted words come out
// that way: "the" in a post is matched by THE.
struct RunSetup {
  unsigned threads = 1;
  size_t budget = 64 << 20;
  zb::MergeLimits limits;
  std::set<std::string> stops;
  std::vector<std::string> watched;
};

// Deals the posts round the threads' counters in turn.
void count_posts(zb::Analyses& a, const std::vector<TestPost>& posts, unsigned threads) {
  // One LineWords serves all posts and is overwritten by each extract_line, so the pointer in
  // PostWords holds this post's words just until the next round of the loop.
  zb::LineWords words;
  for (size_t i = 0; i < posts.size(); ++i) {
    zb::extract_line(posts[i].text, zb::WordRules::Ascii, words);
    zb::PostWords p{&words, posts[i].time, posts[i].lang, posts[i].author};
    // With three threads, posts 0, 3, 6 go to counter 0 and posts 1, 4, 7 to counter 1. The calls
    // all come from the calling thread, so what varies with the thread count here is how the posts
    // are split among counters that finish has to bring together again.
    a.counter(static_cast<unsigned>(i % threads)).add(p, i);
  }
}

// Counts the posts and writes the files into the current directory.
zb::AnalysisResults analyse(const std::vector<TestPost>& posts, const zb::AnalysisOptions& o,
                            const RunSetup& run = {}) {
  std::function<bool(std::string_view)> stopped;
  // Without stop words the function stays empty instead of being one that answers false. The
  // lambda refers to run, which must therefore outlive finish; a defaulted run does, since the
  // temporary lives to the end of the caller's full expression.
  if (!run.stops.empty())
    stopped = [&](std::string_view w) { return run.stops.count(std::string(w)) > 0; };
  zb::Analyses a(o, zb::WordRules::Ascii, stopped);
  std::string error;
  // The order is open, count, finish. The empty directory name means the current directory, which
  // is why callers set up a ScratchDir first. EXPECT is used rather than ASSERT because a fatal
  // gtest assertion can't stand in a function that returns a value.
  EXPECT_TRUE(a.open("", run.threads, run.budget).ok());
  count_posts(a, posts, run.threads);
  zb::AnalysisResults r;
  EXPECT_TRUE(a.finish("", run.limits, run.watched, &r, &error)) << error;
  return r;
}

// Builds the exact bytes of an expected table: the UTF-8 byte order mark, the header, then the
// rows, with CR LF after each line including the last. An empty list of rows gives a file with
// just its header, which is how a table without results looks.
std::string csv(const std::string& header, const std::vector<std::string>& lines) {
  std::string s = "\xEF\xBB\xBF" + header + "\r\n";
  for (const std::string& l : lines) s += l + "\r\n";
  return s;
}

// ---------------------------------------------------------------------------

TEST(PeriodKeys, CivilDatesAndIsoWeeks) {
  // The offset is in minutes and is added to the time before the key is cut: 1609457400 is
  // 2020-12-31T23:30 UTC, and with 60 it becomes 2021-01-01T00:30. The week follows ISO 8601,
  // whose year can differ from the calendar's: Friday 2021-01-01 still lies in 2020-W53, while
  // Monday 2018-12-31 already opens 2019-W01. Times before 1970 must round down: -60 is 23:59 on
  // 1969-12-31, where a division that truncates towards zero would land on 1970-01-01.
  struct Case {
    int64_t time;
    int tz;
    const char *day, *week, *month, *hour;
  } cases[] = {
      {1617909300, 0, "2021-04-08", "2021-W14", "2021-04", "2021-04-08T19"},
      {1609457400, 0, "2020-12-31", "2020-W53", "2020-12", "2020-12-31T23"},
      {1609457400, 60, "2021-01-01", "2020-W53", "2021-01", "2021-01-01T00"},
      {1609711200, 0, "2021-01-03", "2020-W53", "2021-01", "2021-01-03T22"},
      {1609711200, 120, "2021-01-04", "2021-W01", "2021-01", "2021-01-04T00"},
      {1609722000, -90, "2021-01-03", "2020-W53", "2021-01", "2021-01-03T23"},
      {1546214400, 0, "2018-12-31", "2019-W01", "2018-12", "2018-12-31T00"},
      {1735534800, 0, "2024-12-30", "2025-W01", "2024-12", "2024-12-30T05"},
      {951825600, 0, "2000-02-29", "2000-W09", "2000-02", "2000-02-29T12"},
      {-60, 0, "1969-12-31", "1970-W01", "1969-12", "1969-12-31T23"},
      {0, -330, "1969-12-31", "1970-W01", "1969-12", "1969-12-31T18"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.time);
    EXPECT_EQ(zb::period_key(GroupKey::Day, c.time, c.tz), c.day);
    EXPECT_EQ(zb::period_key(GroupKey::Week, c.time, c.tz), c.week);
    EXPECT_EQ(zb::period_key(GroupKey::Month, c.time, c.tz), c.month);
    EXPECT_EQ(zb::period_key(GroupKey::Hour, c.time, c.tz), c.hour);
  }
  // Converting a day number to a date and back must give the same number, over about 2190 years
  // either side of day 0. The step of 997 days keeps this to some 1600 checks that fall on
  // changing months and days. The round trip alone would miss an error that both functions share;
  // the fixed dates in the table above catch that.
  for (int64_t d = -800000; d < 800000; d += 997) {
    const zb::CivilDate c = zb::civil_from_days(d);
    ASSERT_EQ(zb::days_from_civil(c.year, c.month, c.day), d);
  }
}

TEST(PeriodKeys, Offsets) {
  // The result is signed minutes, with the sign applied to hours and minutes together: +05:30 is 5
  // * 60 + 30 = 330.
  EXPECT_EQ(zb::parse_tz_offset("+05:30"), 330);
  EXPECT_EQ(zb::parse_tz_offset("-08:00"), -480);
  EXPECT_EQ(zb::parse_tz_offset("+00:00"), 0);
  EXPECT_EQ(zb::parse_tz_offset("Z"), 0);
  // The form is strict: a sign, two digits, a colon, two digits. Refused are a missing sign, a
  // single hour digit, another separator or none, and the values 60 for minutes and 24 for hours.
  for (const char* bad : {"", "5", "+5:30", "+05:60", "+24:00", "05:30", "+05-30", "+0530"})
    EXPECT_FALSE(zb::parse_tz_offset(bad)) << bad;
  EXPECT_EQ(zb::parse_group_key("week"), GroupKey::Week);
  EXPECT_FALSE(zb::parse_group_key("year"));
}

// Posts across a month end and a year end, one without a time.
std::vector<TestPost> dated_posts() {
  // The post without a time comes last here, yet its group comes first in the tables, since the
  // empty key sorts before any date.
  return {
      {"cats and dogs cats", 1609457400, "en", "ann"},   // 2020-12-31T23:30
      {"dogs #pets", 1609461000, "en", "bob"},           // 2021-01-01T00:30
      {"chats et chiens", 1617192000, "fr", "cle"},      // 2021-03-31T12:00
      {"cats cats cats dogs", 1617264000, "en", "ann"},  // 2021-04-01T08:00
      {"no time here", std::nullopt, "", ""},
  };
}

// Rows go by period, then by falling count, then by word. Equal counts share a rank. The
// percentage is taken within the group: on 2020-12-31 there are four words, so CATS with 2 has
// 50.00, and its last column is 1 because both stand in one post.
TEST(GroupedCounts, ByDayAcrossMonthAndYearEnds) {
  zbtest::ScratchDir dir;
  zb::AnalysisOptions o;
  o.by = {GroupKey::Day, GroupKey::Month};
  const zb::AnalysisResults r = analyse(dated_posts(), o);
  const std::string h = "rank,word,category,count,percent,tweets";
  EXPECT_EQ(
      read_file("by_day.csv"),
      csv("day," + h, {",1,HERE,word,1,33.33,1", ",1,NO,word,1,33.33,1", ",1,TIME,word,1,33.33,1",
                       "2020-12-31,1,CATS,word,2,50.00,1", "2020-12-31,2,AND,word,1,25.00,1",
                       "2020-12-31,2,DOGS,word,1,25.00,1", "2021-01-01,1,#PETS,hashtag,1,50.00,1",
                       "2021-01-01,1,DOGS,word,1,50.00,1", "2021-03-31,1,CHATS,word,1,33.33,1",
                       "2021-03-31,1,CHIENS,word,1,33.33,1", "2021-03-31,1,ET,word,1,33.33,1",
                       "2021-04-01,1,CATS,word,3,75.00,1", "2021-04-01,2,DOGS,word,1,25.00,1"}));
  EXPECT_EQ(
      read_file("by_month.csv"),
      csv("month," + h, {",1,HERE,word,1,33.33,1", ",1,NO,word,1,33.33,1", ",1,TIME,word,1,33.33,1",
                         "2020-12,1,CATS,word,2,50.00,1", "2020-12,2,AND,word,1,25.00,1",
                         "2020-12,2,DOGS,word,1,25.00,1", "2021-01,1,#PETS,hashtag,1,50.00,1",
                         "2021-01,1,DOGS,word,1,50.00,1", "2021-03,1,CHATS,word,1,33.33,1",
                         "2021-03,1,CHIENS,word,1,33.33,1", "2021-03,1,ET,word,1,33.33,1",
                         "2021-04,1,CATS,word,3,75.00,1", "2021-04,2,DOGS,word,1,25.00,1"}));
  ASSERT_EQ(r.groupings.size(), 2u);
  // The undated post is reported in posts_without and still makes up a group, so the five groups
  // are four dates and the empty key. The groupings stand in the order of o.by, which makes index
  // 0 the days.
  EXPECT_EQ(r.groupings[0].posts_without, 1u);
  EXPECT_EQ(r.groupings[0].groups, 5u);
  EXPECT_EQ(r.groupings[0].periods,
            (std::vector<std::string>{"", "2020-12-31", "2021-01-01", "2021-03-31", "2021-04-01"}));
}

TEST(GroupedCounts, WeeksAtTheYearBoundaryWithAnOffset) {
  zbtest::ScratchDir dir;
  zb::AnalysisOptions o;
  o.by = {GroupKey::Week, GroupKey::Hour};
  // The offset decides the week: without it the second post would fall on Sunday, in 2020-W53.
  o.tz_minutes = 120;  // 2021-01-03T22:00Z is Monday 00:00 of 2021-W01
  // The limit counts rows, not ranks: A and B tie at rank 1 in the first week, and just A is
  // written. Percentages still rest on the whole group: C has 2 of the 3 words of 2021-W01, hence
  // 66.67.
  o.top = 1;
  const std::vector<TestPost> posts = {
      {"a b", 1609457400, "", ""},  // Friday 01:30
      {"b", 1609711200, "", ""},    // Monday 00:00
      {"c c", 1609722000, "", ""},  // Monday 03:00
  };
  const zb::AnalysisResults r = analyse(posts, o);
  const std::string h = "rank,word,category,count,percent,tweets";
  EXPECT_EQ(read_file("by_week.csv"),
            csv("week," + h, {"2020-W53,1,A,word,1,50.00,1", "2021-W01,1,C,word,2,66.67,1"}));
  EXPECT_EQ(read_file("by_hour.csv"), csv("hour," + h, {"2021-01-01T01,1,A,word,1,50.00,1",
                                                        "2021-01-04T00,1,B,word,1,100.00,1",
                                                        "2021-01-04T03,1,C,word,2,100.00,1"}));
  EXPECT_EQ(r.groupings[0].posts_without, 0u);
}

// Languages are ordered by their number of posts and not by name, with equal numbers in key order.
// A stop word gets no row and uses up no rank, but stays in the total: English has 7 words
// including two THE, so MOON with 2 has 28.57. After two words at rank 1 the next rank is 3.
TEST(GroupedCounts, LanguagesAndAuthorsByFallingPostsWithTiesAndStopWords) {
  zbtest::ScratchDir dir;
  zb::AnalysisOptions o;
  o.by = {GroupKey::Lang, GroupKey::Author};
  RunSetup run;
  run.stops = {"THE"};
  const std::vector<TestPost> posts = {
      {"the sun", 1, "pt", "zed"}, {"the moon the sun", 2, "en", "amy"},
      {"moon", 3, "en", "zed"},    {"sun sun", 4, "de", "amy"},
      {"star", 5, "pt", "bo"},     {"star sun", 6, "en", "bo"},
  };
  analyse(posts, o, run);
  const std::string h = "rank,word,category,count,percent,tweets";
  // en 3 posts, pt 2, de 1; the stop word counts in the percentages only.
  EXPECT_EQ(read_file("by_lang.csv"),
            csv("lang," + h, {"en,1,MOON,word,2,28.57,2", "en,1,SUN,word,2,28.57,2",
                              "en,3,STAR,word,1,14.29,1", "pt,1,STAR,word,1,33.33,1",
                              "pt,1,SUN,word,1,33.33,1", "de,1,SUN,word,2,100.00,1"}));
  // Every author has two posts: in key order.
  EXPECT_EQ(read_file("by_author.csv"),
            csv("author," + h, {"amy,1,SUN,word,3,50.00,2", "amy,2,MOON,word,1,16.67,1",
                                "bo,1,STAR,word,2,66.67,2", "bo,2,SUN,word,1,33.33,1",
                                "zed,1,MOON,word,1,33.33,1", "zed,1,SUN,word,1,33.33,1"}));
}

TEST(GroupedCounts, WatchedWordsOverThePeriods) {
  zbtest::ScratchDir dir;
  zb::AnalysisOptions o;
  o.by = {GroupKey::Month};
  RunSetup run;
  run.watched = {"CATS", "#PETS"};
  const zb::AnalysisResults r = analyse(dated_posts(), o, run);
  const auto& g = r.groupings[0];
  ASSERT_EQ(g.series.size(), 2u);
  // The counts run parallel to the periods: the empty key, 2020-12, 2021-01, 2021-03, 2021-04. A
  // month without posts, such as 2021-02, has no slot, and a period where the word is absent holds
  // 0.
  EXPECT_EQ(g.series[0].counts, (std::vector<uint64_t>{0, 2, 0, 0, 3}));
  EXPECT_EQ(g.series[1].counts, (std::vector<uint64_t>{0, 0, 1, 0, 0}));
}

// A sequence may contain stop words but may not begin or end with one, so STATE OF THE ART counts
// at length 4 while its parts of two and three words all drop out. Tags, names and URLs cut the
// text. If they were merely skipped, "art @ann state" and "art #now state" would raise ART STATE
// from 1 to 3, and the URL post would raise STATE OF THE ART to 3.
TEST(Ngrams, SequencesBreakAtTagsAndStopWordsEndNone) {
  zbtest::ScratchDir dir;
  zb::AnalysisOptions o;
  o.ngrams = {2, 3};
  RunSetup run;
  run.stops = {"OF", "THE"};
  const std::vector<TestPost> posts = {
      {"state of the art", {}, "", ""},
      {"state of the art @ann state of", {}, "", ""},
      {"the art #now state http://x.y/z of the art", {}, "", ""},
      {"art state", {}, "", ""},
  };
  const zb::AnalysisResults r = analyse(posts, o, run);
  EXPECT_EQ(read_file("ngrams_2.csv"), csv("rank,ngram,count,tweets", {"1,ART STATE,1,1"}));
  EXPECT_EQ(read_file("ngrams_3.csv"), csv("rank,ngram,count,tweets", {}));
  o.ngrams = {4};
  analyse(posts, o, run);
  EXPECT_EQ(read_file("ngrams_4.csv"), csv("rank,ngram,count,tweets", {"1,STATE OF THE ART,2,2"}));
  // r still holds the first call, with lengths 2 and 3, so index 0 is the two-word table and the 1
  // is ART STATE, not the four-word sequence read just above.
  EXPECT_EQ(r.ngrams[0].distinct, 1u);
  // Without stop words every sequence counts.
  o.ngrams = {2};
  // The first post gives A B twice and B A once, the second B A and, after the tag, A B: 3 and 2
  // occurrences, both in two posts.
  analyse({{"a b a b", {}, "", ""}, {"b a #x a b", {}, "", ""}}, o);
  EXPECT_EQ(read_file("ngrams_2.csv"), csv("rank,ngram,count,tweets", {"1,A B,3,2", "2,B A,2,2"}));
}

// A tag or name counts once per post towards an edge: #a twice with #b adds 1 to their pair, and
// @bob twice adds 1 to ANN to BOB. Names are compared without regard to case, so "Ann" and "ann"
// are one author, and her mention of @ann is dropped as one of herself. Edges go by falling
// weight, then by source and target.
TEST(Networks, HashtagPairsAndMentionsDirected) {
  zbtest::ScratchDir dir;
  zb::AnalysisOptions o;
  o.hashtags = o.mentions = true;
  const std::vector<TestPost> posts = {
      {"#a #b #c #a", {}, "", "ann"},    {"#b #a @bob @bob", {}, "", "ann"},
      {"#c only @ann", {}, "", "bob"},   {"#c #b hi @ann @cy", {}, "", "bob"},
      {"@bob @ann self", {}, "", "Ann"}, {"@dan #d", {}, "", ""},
  };
  const zb::AnalysisResults r = analyse(posts, o);
  EXPECT_EQ(read_file("hashtag_pairs.csv"),
            csv("source,target,weight", {"#A,#B,2", "#B,#C,2", "#A,#C,1"}));
  EXPECT_EQ(read_file("mention_pairs.csv"),
            csv("source,target,weight", {"@ANN,@BOB,2", "@BOB,@ANN,2", "@BOB,@CY,1"}));
  const std::string gexf = read_file("hashtags.gexf");
  EXPECT_NE(gexf.find("defaultedgetype=\"undirected\""), std::string::npos);
  // Unlike the edges, a node's count takes in repeats: #A occurs three times in two posts.
  EXPECT_NE(gexf.find("<node id=\"n0\" label=\"#A\"><attvalues><attvalue for=\"count\" "
                      "value=\"3\"/><attvalue for=\"tweets\" value=\"2\"/>"),
            std::string::npos);
  EXPECT_NE(read_file("mentions.gexf").find("defaultedgetype=\"directed\""), std::string::npos);
  // #D shares no post with another tag and is still a node, so there are four nodes but three
  // edges.
  EXPECT_EQ(r.hashtags->nodes, 4u);
  EXPECT_EQ(r.hashtags->edges, 3u);
  // The post that mentions @dan has no author to start an edge from, so it is counted here and
  // @DAN appears in no pair.
  EXPECT_EQ(r.mentions->posts_without_author, 1u);
  // Fewer nodes (#A, #B and #C occur three times each: the first two by
  // name stay), heavier edges.
  o.top_nodes = 2;
  o.mentions = false;
  analyse(posts, o);
  EXPECT_EQ(read_file("hashtag_pairs.csv"), csv("source,target,weight", {"#A,#B,2"}));
  // 0 lifts the limit on nodes, so #C is back and the minimum weight alone decides: #A with #C has
  // weight 1 and goes.
  o.top_nodes = 0;
  o.min_weight = 2;
  analyse(posts, o);
  EXPECT_EQ(read_file("hashtag_pairs.csv"), csv("source,target,weight", {"#A,#B,2", "#B,#C,2"}));
}

// ---------------------------------------------------------------------------

std::vector<TestPost> random_posts(size_t n, unsigned seed) {
  // The standard fixes the numbers mt19937 gives for a seed, but not those of its distributions,
  // so taking remainders keeps the posts the same with every standard library. The order of the
  // draws matters as well: one more or one fewer changes all that follows.
  std::mt19937 rng(seed);
  std::vector<TestPost> out;
  const char* langs[] = {"en", "de", "pt", "ja", ""};
  for (size_t i = 0; i < n; ++i) {
    TestPost p;
    const int words = static_cast<int>(rng() % 12);
    for (int w = 0; w < words; ++w) {
      // About six in ten are plain words from 300, the rest tags and names from 40 each. The small
      // ranges make repeats and ties frequent.
      const unsigned k = rng() % 10;
      const unsigned v = rng() % (k < 6 ? 300 : 40);
      p.text += (k < 6 ? "w" : k < 8 ? "#t" : "@u") + std::to_string(v) + " ";
    }
    // About one post in ten has no time. The others spread over 400 days, which is sure to cross a
    // year end.
    if (rng() % 10) p.time = 1600000000 + static_cast<int64_t>(rng() % (86400 * 400));
    p.lang = langs[rng() % 5];
    // Authors u0 to u39 match the names @u0 to @u39 used in the texts, so posts that mention their
    // own author do occur. About one in eight has no author.
    p.author = rng() % 8 ? "u" + std::to_string(rng() % 40) : "";
    out.push_back(std::move(p));
  }
  return out;
}

// Must list exactly what all_options() produces: one file for each of the four groupings, two for
// each network and one for each n-gram length. The spilling test also compares the number of
// entries, so a change there needs a change here.
const char* const kAllFiles[] = {
    "by_day.csv",        "by_week.csv",   "by_lang.csv",       "by_author.csv", "hashtags.gexf",
    "hashtag_pairs.csv", "mentions.gexf", "mention_pairs.csv", "ngrams_2.csv",  "ngrams_3.csv"};

zb::AnalysisOptions all_options() {
  zb::AnalysisOptions o;
  o.by = {GroupKey::Day, GroupKey::Week, GroupKey::Lang, GroupKey::Author};
  o.top = 0;
  o.hashtags = o.mentions = true;
  // Below the 40 tags that random_posts can draw, so the choice of nodes is compared too and not
  // just the counts.
  o.top_nodes = 30;
  o.ngrams = {2, 3};
  return o;
}

TEST(Spilling, SpilledAndInMemoryGiveTheSameFiles) {
  const std::vector<TestPost> posts = random_posts(8000, 7);
  std::map<std::string, std::string> want;
  {
    // The reference files are read into memory before the block ends, as each run below writes the
    // same names in a scratch directory of its own.
    zbtest::ScratchDir dir;
    analyse(posts, all_options());
    for (const char* f : kAllFiles) want[f] = read_file(f);
  }
  // A budget of 1 leaves every table at its smallest, spilling all along,
  // and no word a number: every key is counted by its bytes.  A megabyte
  // numbers the first words only, so keys of both kinds meet in the parts.
  const struct {
    unsigned threads;
    size_t budget;
  } cases[] = {{1, 1}, {3, 1}, {3, 1040 << 10}, {2, 2 << 20}};
  for (const auto& c : cases) {
    zbtest::ScratchDir dir;
    RunSetup run;
    run.threads = c.threads;
    run.budget = c.budget;
    run.limits.buffer = 4096;
    run.limits.fan_in = 3;
    run.limits.rank_limit = 4096;
    run.stops = {};
    const zb::AnalysisResults r = analyse(posts, all_options(), run);
    // Proves that the run really spilled; without it the comparison could pass with everything
    // held in memory.
    EXPECT_GT(r.count_runs, 10u);
    for (const char* f : kAllFiles)
      EXPECT_EQ(read_file(f), want[f]) << f << ", threads " << c.threads << ", budget " << c.budget;
    // Beyond the ten results nothing may remain, so the spilled data must be gone from the
    // directory once finish is done.
    EXPECT_EQ(zbtest::dir_entries().size(), std::size(kAllFiles));
  }
}

// A finish dropped under way (its run failed meanwhile) stops its steps,
// those waiting for the watched words or not, and leaves no file behind.
TEST(Spilling, AFinishDroppedUnderWayLeavesNothing) {
  const std::vector<TestPost> posts = random_posts(8000, 7);
  for (const bool watched : {false, true}) {
    zbtest::ScratchDir dir;
    {
      // r is declared before a so that it is destroyed after it: begin_finish holds a pointer to
      // r, and the steps are stopped when a goes. The directory is looked at after the inner block
      // for the same reason.
      zb::AnalysisResults r;
      zb::Analyses a(all_options(), zb::WordRules::Ascii);
      ASSERT_TRUE(a.open("", 2, 1 << 20).ok());
      count_posts(a, posts, 2);
      a.begin_finish("", zb::MergeLimits{}, &r);
      if (watched) a.watch({"a"});
    }
    EXPECT_TRUE(zbtest::dir_entries().empty()) << "watched " << watched;
  }
}

// networkx and igraph read the networks back; their nodes, edges and
// weights are checked against the test's own count of the posts.
TEST(Networks, ReadBackByNetworkxAndIgraph) {
  // The shell returns non-zero both when Python is absent and when either import fails, and each
  // leads to a skip.
  if (std::system("/usr/bin/python3 -c 'import networkx, igraph' 2>/dev/null") != 0)
    GTEST_SKIP() << "python3-networkx or python3-igraph is not installed";
  zbtest::ScratchDir dir;
  const std::vector<TestPost> posts = random_posts(600, 11);
  zb::AnalysisOptions o;
  o.hashtags = o.mentions = true;
  // No limit on nodes, because the count below knows none and would otherwise expect edges that
  // were cut.
  o.top_nodes = 0;
  analyse(posts, o);
  // The independent count: distinct tags (and names) per post.
  std::map<std::pair<std::string, std::string>, int> tags, mentions;
  for (const TestPost& p : posts) {
    std::set<std::string> t, m;
    std::string word;
    // Runs one step past the end so that a last word without a blank after it is stored too. The
    // sets drop repeats within a post.
    for (size_t i = 0; i <= p.text.size(); ++i) {
      if (i < p.text.size() && p.text[i] != ' ') {
        word += static_cast<char>(std::toupper(static_cast<unsigned char>(p.text[i])));
        continue;
      }
      if (!word.empty() && word[0] == '#') t.insert(word);
      if (!word.empty() && word[0] == '@') m.insert(word);
      word.clear();
    }
    // The set is sorted, so each pair comes up once with the smaller name first, giving one key
    // per undirected edge.
    for (auto a = t.begin(); a != t.end(); ++a)
      for (auto b = std::next(a); b != t.end(); ++b) ++tags[{*a, *b}];
    // The author is brought into the form of a mention, "u7" to "@U7", so that a mention of
    // oneself can be recognised and left out.
    std::string me = "@" + p.author;
    for (char& c : me) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (!p.author.empty())
      for (const std::string& n : m)
        if (n != me) ++mentions[{me, n}];
  }
  std::string expected;
  for (const auto& [kind, counts] :
       {std::pair{"hashtags", &tags}, std::pair{"mentions", &mentions}})
    for (const auto& [e, w] : *counts)
      expected +=
          std::string(kind) + " " + e.first + " " + e.second + " " + std::to_string(w) + "\n";
  zbtest::write_file("expected.txt", expected);
  const std::string cmd = std::string("/usr/bin/python3 ") + ZB_SOURCE_DIR +
                          "/tests/app/analyses/read_networks.py . expected.txt";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
}

}  // namespace

namespace {

// The search resumes one character after each hit, so overlapping matches count too: "aa" occurs
// twice in "aaa". The text sought must not be empty.
size_t occurrences(const std::string& s, const std::string& what) {
  size_t n = 0;
  for (size_t at = s.find(what); at != std::string::npos; at = s.find(what, at + 1)) ++n;
  return n;
}

// The report's sections: one line per watched word and period chart, one
// bar per language, the heaviest edges and top n-grams as tables.
TEST(ReportSections, ChartsAndTablesOfTheAnalyses) {
  zbtest::ScratchDir dir;
  zb::AnalysisOptions o;
  o.by = {GroupKey::Month, GroupKey::Lang};
  o.hashtags = true;
  o.ngrams = {2};
  RunSetup run;
  run.watched = {"CATS", "DOGS", "#PETS"};
  std::vector<TestPost> posts = dated_posts();
  // Brings a second tag into a post with #PETS, which creates the one edge of the network. The tag
  // shows in the page as #XY, without its angle brackets, so it can't open an element there.
  posts.push_back({"#pets #x<y> cats dogs", 1617264000, "en", ""});
  const zb::AnalysisResults r = analyse(posts, o, run);
  std::string page;
  zb::analyses_html(page, r);
  EXPECT_EQ(occurrences(page, "<polyline"), 3u);
  EXPECT_EQ(occurrences(page, "<svg class=\"groups\""), 1u);
  EXPECT_EQ(occurrences(page, "<rect"), 3u);  // en, fr and the empty language
  EXPECT_EQ(occurrences(page, "<table class=\"edges\">"), 1u);
  EXPECT_EQ(occurrences(page, "<table class=\"ngrams\">"), 1u);
  EXPECT_NE(page.find("<td class=\"t\">#PETS</td><td class=\"t\">#XY</td>"), std::string::npos);
  EXPECT_EQ(page.find("<script"), std::string::npos);

  // The whole page in headless Chromium (where installed): the lines and
  // their labels show, nothing foreign, no request, no error.
  zb::ReportHeading heading;
  heading.input = "posts";
  heading.version = "0";
  heading.date = "2021-04-08";
  zb::ReportWriter report("report.html", heading);
  report.show_analyses(&r);
  std::string why;
  ASSERT_TRUE(report.finish(zb::RunSummary{}, &why)) << why;
  zbtest::write_file("expect.json",
                     "{\"title\": \"zembar report: posts\", \"bars\": {}, \"texts\": "
                     "[\"The most frequent hashtags by month\", \"#PETS\", \"CATS\", \"DOGS\", "
                     "\"2020-12\", \"2021-04\", \"Posts per language\"]}");
  const std::string cmd = std::string("/usr/bin/python3 ") + ZB_SOURCE_DIR +
                          "/tests/browser/check_report.py report.html expect.json shot.png";
  const int status = std::system(cmd.c_str());
  // Exit status 77 is the script's sign that there is no browser. WEXITSTATUS has a meaning just
  // after a normal exit, hence the test of WIFEXITED first.
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) GTEST_SKIP() << "no chromium";
  EXPECT_EQ(status, 0);
}

}  // namespace

namespace {

// The analyses' options: what they set, and the usage errors.
TEST(AnalysisOptionsOnTheCommandLine, ParseOrRefuse) {
  // The first case shows the defaults: offset 0, top 100, minimum weight 1 and 1000 nodes.
  // Repeated lengths are dropped and the order of first mention is kept, so 3, 2, 3 gives "3,2".
  // The value -05:30 is taken as an offset of -330 minutes despite its leading dash.
  struct Case {
    std::vector<std::string> args;
    // For a run: "by|tz|top|networks|min-weight|top-nodes|ngrams"; else a
    // part of the usage error.
    std::string expect;
    bool run;
  } cases[] = {
      {{"--lean", "t.txt"}, "|0|100||1|1000|", true},
      {{"--lean", "--ngrams", "3", "--ngrams=2", "--ngrams", "3", "t.txt"},
       "|0|100||1|1000|3,2",
       true},
      {{"--lean", "--network", "hashtags", "--min-weight", "3", "--top-nodes", "0", "t.txt"},
       "|0|100|h|3|0|",
       true},
      {{"--lean", "--tz", "-05:30", "--top", "0", "t.txt"}, "|-330|0||1|1000|", true},
      // With --format text the parser knows the input has no fields;
      // otherwise the run tells once it has looked at the inputs.
      {{"--lean", "--by", "day", "t.txt"}, "day|0|100||1|1000|", true},
      {{"--lean", "--by", "day", "--format", "text", "t.txt"}, "--by day needs each post's time", false},
      {{"--lean", "--by", "lang", "--format", "text", "t.txt"}, "needs each post's language", false},
      {{"--lean", "--by", "author", "--format", "text", "t.txt"}, "needs each post's author", false},
      {{"--lean", "--network", "mentions", "--format", "text", "t.txt"}, "mentions needs each post's author", false},
      {{"--lean", "--by", "year", "t.txt"},
       "--by needs day, week, month, hour, lang or author",
       false},
      {{"--lean", "--tz", "+5", "t.txt"}, "--tz needs an offset", false},
      {{"--lean", "--ngrams", "6", "t.txt"}, "--ngrams needs a length from 2 to 5", false},
      {{"--lean", "--ngrams", "1", "t.txt"}, "--ngrams needs a length from 2 to 5", false},
      {{"--lean", "--network", "all", "t.txt"}, "--network needs hashtags or mentions", false},
      {{"--lean", "--min-weight", "0", "t.txt"}, "--min-weight needs a number from 1", false},
      {{"--lean", "--top-nodes", "x", "t.txt"}, "--top-nodes needs a number", false},
      {{"--lean", "--top", "-1", "t.txt"}, "--top needs a number", false},
  };
  for (const Case& c : cases) {
    std::string shown;
    // Brackets round each argument show in a failure message where one ends and the next begins.
    for (const std::string& a : c.args) shown += "[" + a + "]";
    const zb::ParseResult r = zb::parse_command_line(c.args);
    if (!c.run) {
      ASSERT_EQ(r.outcome, zb::ParseOutcome::UsageError) << shown;
      // Just a part of the message is compared, so its remaining wording may change freely.
      EXPECT_NE(r.message.find(c.expect), std::string::npos) << shown << " " << r.message;
      continue;
    }
    ASSERT_EQ(r.outcome, zb::ParseOutcome::Run) << shown << " " << r.message;
    const zb::RunOptions& o = r.options;
    // Folds the options into one string in the form described at Case::expect, so a mismatch shows
    // them side by side.
    std::string by, grams;
    for (const std::string& k : o.group_by) by += (by.empty() ? "" : ",") + k;
    for (const int n : o.ngrams) grams += (grams.empty() ? "" : ",") + std::to_string(n);
    const std::string nets =
        std::string(o.hashtag_network ? "h" : "") + (o.mention_network ? "m" : "");
    EXPECT_EQ(by + "|" + std::to_string(o.tz_minutes) + "|" + std::to_string(o.top) + "|" + nets +
                  "|" + std::to_string(o.min_weight) + "|" + std::to_string(o.top_nodes) + "|" +
                  grams,
              c.expect)
        << shown;
  }
}

}  // namespace
