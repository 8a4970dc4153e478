// The full run feeding the extra outputs: the rows of the sorted
// lotisk.dbf with the lines that hold each word, counted beside the tables,
// through the stop words and the sort; and the run's other files unchanged.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "app/full/extra_outputs.h"
#include "app/full/full_reset.h"
#include "app/full/phases.h"
#include "app/full/stopword.h"
#include "app/full/tweet_counts.h"
#include "app/outputs/result_rows.h"
#include "app/rules/word_extract.h"
#include "runtime/error.h"
#include "support/test_support.h"

namespace zb {
namespace {

using zbtest::read_file;
using zbtest::ScratchDir;
using zbtest::write_file;

struct Row {
  int64_t count;
  std::string word;
  WordCategory category;
  std::string link;
  uint64_t tweets;
  bool operator==(const Row&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Row& r) {
  return os << r.word << " " << r.count << " cat " << static_cast<int>(r.category) << " link '"
            << r.link << "' tweets " << r.tweets;
}

// The rows of lotisk.csv (whose fields here hold no comma or quote).
struct Collect {
  std::vector<Row> rows;
  void read(const std::string& csv) {
    static const std::map<std::string, WordCategory> kNames = {
        {"word", WordCategory::Word},     {"hashtag", WordCategory::Hashtag},
        {"atsign", WordCategory::Atsign}, {"a_sand", WordCategory::Asand},
        {"http", WordCategory::Link},     {"emoji", WordCategory::Emoji}};
    size_t at = csv.find("\r\n") + 2;  // past the header
    for (size_t end; (end = csv.find("\r\n", at)) != std::string::npos; at = end + 2) {
      std::vector<std::string> f(1);
      for (char c : csv.substr(at, end - at)) {
        if (c == ',') f.emplace_back();
        else f.back() += c;
      }
      EXPECT_EQ(f.size(), 7u) << csv.substr(at, end - at);
      if (f.size() != 7) continue;
      rows.push_back({std::stoll(f[3]), f[1], kNames.at(f[2]), f[6], std::stoull(f[5])});
    }
  }
};

std::map<std::string, std::string> dir_contents() {
  std::map<std::string, std::string> out;
  for (const std::string& n : zbtest::dir_entries()) out[n] = read_file(n);
  return out;
}

class FeedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    old_ = set_error_handler([](const RtError& e) -> ErrorAnswer {
      ADD_FAILURE() << "run-time error: " << error_message(e);
      return ErrorAnswer::Default;
    });
  }
  void TearDown() override { set_error_handler(old_); }

  // Runs the phases on the input in a fresh directory, with tweets counted
  // when rows is given, and returns the files the run leaves.
  std::map<std::string, std::string> run(const std::string& input, const char* stops,
                                         Collect* rows) {
    ScratchDir dir;
    write_file("in.txt", input);
    if (stops) write_file("stopword.txt", stops);
    full_reset();
    if (rows) {
      RunOptions options;
      options.csv = true;
      ExtraOutputs extras(options);
      PhasePlan plan;
      plan.extras = &extras;
      run_phases("in.txt", plan);
      std::string msg;
      EXPECT_TRUE(extras.written(&msg)) << msg;
      rows->read(read_file("lotisk.csv"));
    } else {
      run_phases("in.txt");
    }
    full_reset();
    return dir_contents();
  }

  ErrorHandler old_;
};

TEST_F(FeedTest, RowsInTableOrderWithLinesPerWord) {
  const std::string input =
      "see http://x/Ab #Tag, #tag\r\n"
      "#TAG again and again\r\n"
      "\r\n"
      "HTTPS tail http://q/r see 2024\r\n"
      "@you & &me see\r\n";
  Collect got;
  run(input, "and\r\n", &got);
  const std::vector<Row> want = {
      {3, "#TAG", WordCategory::Hashtag, "", 2},
      {3, "SEE", WordCategory::Word, "", 3},
      {2, "AGAIN", WordCategory::Word, "", 1},
      {1, "&", WordCategory::Asand, "", 1},
      {1, "&ME", WordCategory::Asand, "", 1},
      {1, "@YOU", WordCategory::Atsign, "", 1},
      {1, "HTTPQR", WordCategory::Link, "http://q/r", 1},
      {1, "HTTPS", WordCategory::Link, "http://q/r", 1},
      {1, "HTTPXAB", WordCategory::Link, "http://x/Ab", 1},
      {1, "TAIL", WordCategory::Word, "", 1},
  };
  EXPECT_EQ(got.rows, want);
}

TEST_F(FeedTest, ManyLinesAgreeWithACountOfTheirOwnAndChangeNoOtherFile) {
  // Random lines over a small vocabulary, so words repeat within lines and
  // across them; with stop words, so rows go before the sort.
  std::mt19937 rng(7);
  const std::vector<std::string> vocab = {"a", "b", "#c", "@d", "&e", "f", "g1", "the", "2024",
                                          "http://l/", "hh", "zz", "Q", "_u", "x"};
  std::string input;
  std::map<std::string, std::set<int>> lines_of;
  std::map<std::string, int64_t> counts;
  for (int line = 1; line <= 3000; ++line) {
    // Now and then a long line, whose repeats are found by sorting.
    const int n = static_cast<int>(line % 97 == 0 ? 40 + rng() % 60 : rng() % 14);
    std::string text;
    for (int k = 0; k < n; ++k) {
      std::string w = vocab[rng() % vocab.size()];
      if (rng() % 3 == 0) w += std::to_string(rng() % 40);
      text += w + " ";
    }
    input += text + "\r\n";
    // Lines that come out blank are dropped by the import and hold no word.
    std::vector<std::string> words = split_words(clean_line(text));
    for (const std::string& w : words) {
      lines_of[w].insert(line);
      ++counts[w];
    }
  }
  Collect got;
  const auto with = run(input, "the\r\nhh\r\n", &got);
  const auto without = run(input, "the\r\nhh\r\n", nullptr);

  ASSERT_GT(got.rows.size(), 300u);
  std::set<std::string> seen;
  for (size_t i = 0; i < got.rows.size(); ++i) {
    const Row& r = got.rows[i];
    SCOPED_TRACE(r.word);
    EXPECT_TRUE(seen.insert(r.word).second);
    EXPECT_EQ(r.count, counts[r.word]);
    EXPECT_EQ(r.tweets, lines_of[r.word].size());
    EXPECT_FALSE(numeric_word(r.word) || r.word == "THE" || r.word == "HH");
    if (i > 0) {
      const Row& p = got.rows[i - 1];
      EXPECT_TRUE(p.count > r.count || (p.count == r.count && p.word < r.word));
    }
  }
  // Every file of the plain run is there, byte for byte, and only
  // lotisk.csv more (no work file stays behind).
  std::map<std::string, std::string> extra = with;
  for (const auto& [name, bytes] : without) {
    ASSERT_TRUE(extra.count(name)) << name;
    EXPECT_TRUE(extra[name] == bytes) << name;
    extra.erase(name);
  }
  EXPECT_EQ(extra.size(), 1u);
  EXPECT_TRUE(extra.count("lotisk.csv"));
}

TEST_F(FeedTest, EmptyInputGivesHeaderOnly) {
  Collect got;
  const auto files = run("", nullptr, &got);
  EXPECT_TRUE(got.rows.empty());
  EXPECT_EQ(files.at("lotisk.csv"), "\xEF\xBB\xBFrank,word,category,count,percent,tweets,link\r\n");
}

}  // namespace
}  // namespace zb

namespace zb {
namespace {

TEST(TweetCountsFiles, SizesThatDoNotMatchTheTablesStopTheCounting) {
  ScratchDir dir;
  TweetCounts t;
  t.begin_words();
  for (const char* w : {"A", "B", "A"}) t.word(w);
  t.end_line();
  t.begin_groups(9);  // the word table would have 9 rows, the bits hold 3
  EXPECT_FALSE(t.ok());
  EXPECT_EQ(t.message().rfind("tweets1.wrk: holds 1 bytes, not 2", 0), 0u) << t.message();
  EXPECT_FALSE(t.open_sorted(0));
}

}  // namespace
}  // namespace zb
