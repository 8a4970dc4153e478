// Each source's fixture read as a whole: the texts of its posts against
// the texts expected, and what the summary counts; then the metadata of
// chosen posts, and the options that change what is read.
#include <gtest/gtest.h>

#include "app/inputs/post_text.h"
#include "inputs_support.h"

using zbtest::fixture;
using zbtest::read_posts;

namespace {

// Whole reads go through read_posts, which returns the posts, the warnings, the summary and the
// error of one run over the named fixtures. Tables fix the texts, counts and metadata for each
// source with default options; the later tests set one field of ReadOptions each and check what
// changes. Many expected numbers rest on the same fixtures, so a post added to twitter_v2.jsonl,
// for instance, touches the retweet table, the duplicate test and the page test together. Failures
// come last, matched by the start or a part of their message.
struct SourceCase {
  const char* file;
  const char* expected;  // one text a line
  uint64_t duplicates;
  uint64_t invalid;
  uint64_t skipped;  // of every kind
};

class Sources : public ::testing::TestWithParam<SourceCase> {};

TEST_P(Sources, TextsAndCounts) {
  const SourceCase& c = GetParam();
  const zbtest::ReadResult r = read_posts({c.file});
  // A failed read would make the comparisons below meaningless, so the test stops here with the
  // message shown.
  ASSERT_EQ(r.error, "");
  EXPECT_EQ(r.texts(), zbtest::lines_of(fixture(c.expected)));
  EXPECT_EQ(r.summary.posts, r.posts.size());
  EXPECT_EQ(r.summary.duplicates, c.duplicates);
  EXPECT_EQ(r.summary.invalid, c.invalid);
  EXPECT_EQ(r.summary.skipped_total(), c.skipped);
  // With no unknown values, the warnings can be compared with the invalid records alone; unknown
  // values bring warnings of their own, as the custom field test shows.
  EXPECT_EQ(r.summary.unknown, 0u);
  EXPECT_EQ(r.warnings.size(), c.invalid);
}

// The plain, gzip, bzip2, xz and zstd forms of twitter_v2 share one file of expected texts and the
// same counts, so compression must not change anything. Most fixtures hold one duplicate and one
// invalid record on purpose; export.tsv has neither.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Sources,
    ::testing::Values(SourceCase{"twitter_v1.jsonl", "twitter_v1.expected.txt", 1, 1, 1},
                      SourceCase{"twitter_v2.jsonl", "twitter_v2.expected.txt", 1, 1, 1},
                      SourceCase{"twitter_v2.jsonl.gz", "twitter_v2.expected.txt", 1, 1, 1},
                      SourceCase{"twitter_v2.jsonl.bz2", "twitter_v2.expected.txt", 1, 1, 1},
                      SourceCase{"twitter_v2.jsonl.xz", "twitter_v2.expected.txt", 1, 1, 1},
                      SourceCase{"twitter_v2.jsonl.zst", "twitter_v2.expected.txt", 1, 1, 1},
                      SourceCase{"twitter_v2_flat.jsonl", "twitter_v2_flat.expected.txt", 1, 1, 1},
                      SourceCase{"jetstream.jsonl", "jetstream.expected.txt", 1, 1, 4},
                      SourceCase{"bluesky_views.json", "bluesky_views.expected.txt", 1, 1, 0},
                      SourceCase{"mastodon.json", "mastodon.expected.txt", 1, 1, 1},
                      SourceCase{"export.csv", "export.expected.txt", 1, 1, 0},
                      SourceCase{"export.csv.gz", "export.expected.txt", 1, 1, 0},
                      SourceCase{"export.tsv", "export.tsv.expected.txt", 0, 0, 0}));

TEST(Sources, PrettyPrintedPageIsTheFirstPageOfTheLines) {
  const zbtest::ReadResult r = read_posts({"twitter_v2_page.json"});
  ASSERT_EQ(r.error, "");
  std::vector<std::string> want = zbtest::lines_of(fixture("twitter_v2.expected.txt"));
  // The expected texts are those of the file of lines less the last, so 7 posts there make 6 here.
  want.pop_back();  // the page of the last post is not in it
  EXPECT_EQ(r.texts(), want);
}

struct MetaCase {
  const char* file;
  size_t index;
  const char* time;  // ISO 8601, "" for none
  const char* lang;
  const char* author;
  const char* id;
  bool retweet;
};

class Metadata : public ::testing::TestWithParam<MetaCase> {};

TEST_P(Metadata, OfOnePost) {
  const MetaCase& c = GetParam();
  const zbtest::ReadResult r = read_posts({c.file});
  // Stops before the index is used when the read gave too few posts.
  ASSERT_GT(r.posts.size(), c.index);
  const zb::Post& p = r.posts[c.index];
  // Tests the first character, so an empty string asks for a post without a time.
  if (*c.time) {
    ASSERT_TRUE(p.time.has_value());
    // The expected time goes through the same parser as the post's own, so this checks which time
    // was taken from the record; the parser's arithmetic is checked by the Times tables.
    EXPECT_EQ(*p.time, *zb::parse_post_time(c.time));
  } else {
    EXPECT_FALSE(p.time.has_value());
  }
  EXPECT_EQ(p.lang, c.lang);
  EXPECT_EQ(p.author, c.author);
  EXPECT_EQ(p.id, c.id);
  EXPECT_EQ(p.is_retweet, c.retweet);
}

// Authors and ids differ by source. Jetstream rows have the DID as author while the Bluesky views
// have the handle, yet both build the id as the DID, a slash and the record key. A Mastodon
// account on another server keeps its @server part. The export.tsv row has a date alone as its
// time and expects an empty language.
INSTANTIATE_TEST_SUITE_P(
    Fixtures, Metadata,
    ::testing::Values(MetaCase{"twitter_v1.jsonl", 0, "2018-10-10T20:19:24Z", "en", "citylab",
                               "1050118621198921728", false},
                      MetaCase{"twitter_v1.jsonl", 2, "2018-10-11T09:00:00Z", "en", "fan1",
                               "1050300000000000002", true},
                      MetaCase{"twitter_v1.jsonl", 3, "2018-10-12T10:00:00Z", "fr", "poet",
                               "1050300000000000003", false},
                      MetaCase{"twitter_v2.jsonl", 1, "2022-12-06T11:00:00Z", "en", "bob",
                               "1600000000000000002", true},
                      MetaCase{"twitter_v2.jsonl", 3, "2022-12-06T12:00:00Z", "de", "carol",
                               "1600000000000000004", false},
                      MetaCase{"twitter_v2.jsonl", 4, "2022-12-06T14:00:00Z", "en", "carol",
                               "1600000000000000005", true},
                      MetaCase{"twitter_v2_flat.jsonl", 1, "2022-12-08T11:00:00Z", "en", "erin",
                               "1600000000000000012", true},
                      MetaCase{"jetstream.jsonl", 0, "2024-09-09T19:46:02Z", "en",
                               "did:plc:alice111", "did:plc:alice111/3l3qo2vuowo2b", false},
                      MetaCase{"jetstream.jsonl", 1, "2024-09-09T18:00:00Z", "de", "did:plc:bob222",
                               "did:plc:bob222/3l3qzwei", false},
                      MetaCase{"bluesky_views.json", 0, "2024-05-01T10:00:00Z", "en",
                               "dan.bsky.social", "did:plc:dan444/3kpost1", false},
                      MetaCase{"mastodon.json", 1, "2022-11-01T11:00:00Z", "en", "frank",
                               "109000000000000002", true},
                      MetaCase{"mastodon.json", 3, "2022-11-01T13:00:00Z", "de",
                               "hank@other.example", "109000000000000004", false},
                      MetaCase{"export.csv", 2, "2023-01-01T12:00:00Z", "de", "carol", "3", false},
                      MetaCase{"export.tsv", 0, "2023-02-01", "", "zed", "7", false}));

TEST(Options, ShortLinksKeepTheLinksAsWritten) {
  zb::ReadOptions o;
  // The option touches links alone: the Twitter text still has its & decoded. In the Bluesky text
  // &amp; stays, since that text is plain and not escaped.
  o.short_links = true;
  EXPECT_EQ(read_posts({"twitter_v1.jsonl"}, o).posts[0].text,
            "Data & cities: read https://t.co/abc123XYZ0 #opendata");
  EXPECT_EQ(read_posts({"jetstream.jsonl"}, o).posts[0].text,
            "Bluesky &amp; friends: see example.com/page");
}

TEST(Options, WithoutPostFieldsTheTextsAndIdsStay) {
  zb::ReadOptions o;
  // Time, language and author are left empty, while the text, the id and the retweet mark must be
  // the same as in a full read.
  o.post_fields = false;
  for (const char* file : {"twitter_v1.jsonl", "twitter_v2.jsonl", "jetstream.jsonl",
                           "bluesky_views.json", "mastodon.json"}) {
    const zbtest::ReadResult with = read_posts({file});
    const zbtest::ReadResult without = read_posts({file}, o);
    EXPECT_EQ(without.texts(), with.texts()) << file;
    // The loop below indexes both lists by the same number, so their lengths must agree first.
    ASSERT_EQ(without.posts.size(), with.posts.size()) << file;
    for (size_t i = 0; i < with.posts.size(); ++i) {
      const zb::Post& p = without.posts[i];
      EXPECT_EQ(p.id, with.posts[i].id) << file << " " << i;
      EXPECT_EQ(p.is_retweet, with.posts[i].is_retweet) << file << " " << i;
      EXPECT_FALSE(p.time.has_value()) << file << " " << i;
      EXPECT_EQ(p.lang, "") << file << " " << i;
      EXPECT_EQ(p.author, "") << file << " " << i;
    }
  }
}

TEST(Options, KeepDuplicatesCountsThemAgain) {
  zb::ReadOptions o;
  o.keep_duplicates = true;
  const zbtest::ReadResult r = read_posts({"twitter_v1.jsonl"}, o);
  // The fixture gives 6 posts and 1 duplicate by default; kept, the duplicate makes 7 posts and is
  // no longer counted as one.
  EXPECT_EQ(r.posts.size(), 7u);
  EXPECT_EQ(r.summary.duplicates, 0u);
  EXPECT_EQ(r.posts[4].text, r.posts[0].text);  // the delete before it is no post
}

// Ids are remembered from one input to the next. The first file gives 7 posts and 1 duplicate of
// its own, and the 6 posts of the page are all in it already, which makes 1 + 6 = 7 duplicates and
// no new post.
TEST(Options, DuplicatesAcrossInputs) {
  const zbtest::ReadResult r = read_posts({"twitter_v2.jsonl", "twitter_v2_page.json"});
  EXPECT_EQ(r.posts.size(), 7u);
  EXPECT_EQ(r.summary.duplicates, 7u);
  EXPECT_EQ(r.summary.inputs.size(), 2u);
}

struct RetweetCase {
  zb::RetweetFilter filter;
  size_t posts;
  // Posts the filter removed, counted apart from duplicates and invalid records.
  uint64_t left_out;
};

class Retweets : public ::testing::TestWithParam<RetweetCase> {};

TEST_P(Retweets, KeepDropOnly) {
  zb::ReadOptions o;
  o.retweets = GetParam().filter;
  const zbtest::ReadResult r = read_posts({"twitter_v2.jsonl"}, o);
  EXPECT_EQ(r.posts.size(), GetParam().posts);
  EXPECT_EQ(r.summary.retweets_left_out, GetParam().left_out);
  // The counts alone could be right with the wrong posts kept, so each post's mark is checked too.
  // With Keep there is nothing to check.
  for (const zb::Post& p : r.posts) {
    if (o.retweets == zb::RetweetFilter::Drop) {
      EXPECT_FALSE(p.is_retweet);
    } else if (o.retweets == zb::RetweetFilter::Only) {
      EXPECT_TRUE(p.is_retweet);
    }
  }
}

// Kept and left out add up to the 7 posts in each row. The 2 retweets are the posts at index 1 and
// 4 in the metadata table, so Only leaves out the other 5.
INSTANTIATE_TEST_SUITE_P(Filter, Retweets,
                         ::testing::Values(RetweetCase{zb::RetweetFilter::Keep, 7, 0},
                                           RetweetCase{zb::RetweetFilter::Drop, 5, 2},
                                           RetweetCase{zb::RetweetFilter::Only, 2, 5}));

TEST(Options, StrictStopsAtTheFirstInvalidLine) {
  zb::ReadOptions o;
  o.strict = true;
  const zbtest::ReadResult r = read_posts({"twitter_v1.jsonl"}, o);
  // The message has the path and line of the warning in the next test, but no "(skipped)", since
  // here the read ends at that line.
  EXPECT_EQ(r.error, fixture("twitter_v1.jsonl") + ":9: invalid JSON");
}

TEST(Options, InvalidLinesAreWarnedWithTheirLines) {
  const zbtest::ReadResult r = read_posts({"twitter_v1.jsonl", "mastodon.json"});
  ASSERT_EQ(r.warnings.size(), 2u);
  EXPECT_EQ(r.warnings[0], fixture("twitter_v1.jsonl") + ":9: invalid JSON (skipped)");
  // Only the path at the start is fixed for the second warning, to show that each warning names
  // the input it came from.
  EXPECT_EQ(r.warnings[1].rfind(fixture("mastodon.json") + ":", 0), 0u);
}

TEST(Options, TextFieldNamesTheTextOfUnknownValues) {
  const std::string dir = ::testing::TempDir();
  const std::string path = dir + "/custom.jsonl";
  {
    // The block closes the stream before the file is read, so that all three lines are on disk by
    // then.
    std::ofstream out(path, std::ios::binary);
    out << "{\"msg\":{\"body\":\"custom one\"},\"n\":1}\n"
        << "{\"msg\":{\"other\":\"no body\"}}\n"
        << "{\"msg\":{\"body\":\"custom\\ntwo\"}}\n";
  }
  const zbtest::ReadResult plain = read_posts({path});
  EXPECT_EQ(plain.posts.size(), 0u);
  // Valid JSON of no known source counts as unknown, not as invalid, and each such value is warned
  // about.
  EXPECT_EQ(plain.summary.unknown, 3u);
  EXPECT_EQ(plain.warnings.size(), 3u);
  zb::ReadOptions o;
  // A dot steps into a nested object: the field body of the object msg.
  o.text_field = "msg.body";
  const zbtest::ReadResult r = read_posts({path}, o);
  // The third line holds a JSON \n escape. The newline it stands for comes out as a space, so a
  // post stays on one line.
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"custom one", "custom two"}));
  // The second line has msg but no body, so it alone is still unknown.
  EXPECT_EQ(r.summary.unknown, 1u);
}

TEST(Inputs, FolderInByteOrderHiddenLeftOutRecursiveOnlyWithR) {
  const zbtest::ReadResult flat = read_posts({"folder"});
  ASSERT_EQ(flat.error, "");
  // The last two texts are those of folder/b.txt, so the tweets before them come from a file whose
  // name sorts earlier. The text of the sub folder must be missing here.
  EXPECT_EQ(flat.texts(), (std::vector<std::string>{"folder tweet one", "folder tweet two",
                                                    "a plain line", "another plain line"}));
  zb::ReadOptions o;
  o.recursive = true;
  const zbtest::ReadResult deep = read_posts({"folder"}, o);
  // With the option on, the sub folder's file is read after the files beside it, and its text is
  // the last of all.
  EXPECT_EQ(deep.texts().back(), "from the sub folder");
  EXPECT_EQ(deep.summary.inputs.size(), 3u);
}

TEST(Inputs, SeveralInputsInTheOrderGiven) {
  // A table and a plain text in one read: the format is told for each input by itself, not once
  // for the run.
  const zbtest::ReadResult r = read_posts({"export.tsv", "folder/b.txt"});
  EXPECT_EQ(r.texts(), (std::vector<std::string>{"Tab separated", "Quoted tab", "a plain line",
                                                 "another plain line"}));
}

struct FailureCase {
  const char* file;
  const char* message_end;
};

class Failures : public ::testing::TestWithParam<FailureCase> {};

TEST_P(Failures, NameTheFile) {
  const zbtest::ReadResult r = read_posts({GetParam().file});
  const std::string want = fixture(GetParam().file) + ": " + GetParam().message_end;
  // Compares only as many characters as are expected, since the message may go on with details.
  // substr copes with a shorter error, which then simply differs.
  EXPECT_EQ(r.error.substr(0, want.size()), want) << r.error;
}

// Damaged data and data that ends early have different messages, and the third row shows that a
// readable file can be refused for its content.
INSTANTIATE_TEST_SUITE_P(Archives, Failures,
                         ::testing::Values(FailureCase{"damaged.jsonl.gz", "damaged gzip data"},
                                           FailureCase{"cut.jsonl.gz",
                                                       "the compressed data ends early"},
                                           FailureCase{"no_text_column.csv", "no text column"}));

TEST(Inputs, AMissingInputIsNamed) {
  const zbtest::ReadResult r = read_posts({"missing.jsonl"});
  // The message must have the path and a colon; the reason after it isn't fixed, as it may depend
  // on the system.
  EXPECT_EQ(r.error.rfind("cannot read " + fixture("missing.jsonl") + ": ", 0), 0u) << r.error;
}

TEST(Inputs, CsvWithoutATextColumnIsRefused) {
  zb::ReadOptions o;
  // export.csv is read without trouble by default, so the refusal comes from the name asked for:
  // there is no falling back to the usual text column.
  o.text_column = "body_text";
  const zbtest::ReadResult r = read_posts({"export.csv"}, o);
  EXPECT_NE(r.error.find("no column named 'body_text'"), std::string::npos) << r.error;
}

}  // namespace
