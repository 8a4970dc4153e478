// The readers' pieces on their own: telling formats, plain texts and
// times, CSV records and fields, JSON frames; and every fixture cut into
// chunks of many sizes, which must give the posts of one whole read.
#include <gtest/gtest.h>

#include "app/inputs/chunk_decoder.h"
#include "app/inputs/csv_posts.h"
#include "app/inputs/format_detect.h"
#include "app/inputs/json_frames.h"
#include "app/inputs/post_filter.h"
#include "app/inputs/post_text.h"
#include "app/inputs/record_reader.h"
#include "inputs_support.h"

namespace {

using zb::Compression;
using zb::ContentFormat;
using zb::InputFormat;

// Literal inputs drive each piece alone, mostly through gtest tables where the test body makes one
// call and compares the answer with its row. The two scanners that remember where they stopped,
// CsvScanner and JsonFrames, are driven by loops written out in their tests. The last suite joins
// the pieces as a run does: RecordReader cuts chunks, ChunkDecoder turns each into a batch, and
// PostFilter settles the batches in sequence. Its kept texts and counts are held against those of
// read_posts on the same fixture.
struct FormatCase {
  std::string head;
  const char* name;
  InputFormat asked;
  ContentFormat want;
};

class Formats : public ::testing::TestWithParam<FormatCase> {};

TEST_P(Formats, ByContentThenName) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(zb::detect_format(c.head, c.name, c.asked), c.want);
}

INSTANTIATE_TEST_SUITE_P(
    Table, Formats,
    ::testing::Values(FormatCase{"{\"a\":1}", "x.txt", InputFormat::Auto, ContentFormat::Json},
                      FormatCase{"\xEF\xBB\xBF \n [1]", "x", InputFormat::Auto,
                                 ContentFormat::Json},
                      FormatCase{"text,id\n", "x.CSV", InputFormat::Auto, ContentFormat::Csv},
                      FormatCase{"text\tid\n", "x.tsv.gz", InputFormat::Auto, ContentFormat::Tsv},
                      FormatCase{"{\"a\":1}", "x.csv", InputFormat::Auto, ContentFormat::Json},
                      FormatCase{"hello", "x.json", InputFormat::Auto, ContentFormat::Text},
                      FormatCase{"", "x", InputFormat::Auto, ContentFormat::Text},
                      FormatCase{"{", "x", InputFormat::Text, ContentFormat::Text},
                      FormatCase{"a", "x.tsv", InputFormat::Csv, ContentFormat::Tsv},
                      FormatCase{"a", "x", InputFormat::Json, ContentFormat::Json}));

// A plain TEST can share the name Formats with the parameterised suite, because gtest registers
// the latter under its prefix, as Table/Formats.
TEST(Formats, CompressionByMagicOnly) {
  EXPECT_EQ(zb::detect_compression("\x1F\x8B\x08"), Compression::Gzip);
  EXPECT_EQ(zb::detect_compression("BZh9"), Compression::Bzip2);
  // The digit after BZh is the block size, 1 to 9, so a 0 there is not bzip2.
  EXPECT_EQ(zb::detect_compression("BZh0"), Compression::None);
  // The literal is split because a hex escape takes every hex digit that follows, and the 7 would
  // join \xFD. The length is given because the magic ends in a zero byte, where a plain C string
  // would stop.
  EXPECT_EQ(zb::detect_compression(std::string("\xFD"
                                               "7zXZ\0",
                                               6)),
            Compression::Xz);
  EXPECT_EQ(zb::detect_compression("\x28\xB5\x2F\xFD"), Compression::Zstd);
  // Half of the gzip magic is not enough to call the data gzip.
  EXPECT_EQ(zb::detect_compression("\x1F"), Compression::None);
  EXPECT_EQ(zb::without_compression_extension("a.csv.ZST"), "a.csv");
}

struct TwitterCase {
  const char* text;
  const char* want;
};

class TwitterText : public ::testing::TestWithParam<TwitterCase> {};

TEST_P(TwitterText, EscapesOnceLinksByEntity) {
  const std::vector<zb::LinkEntity> links = {{"https://t.co/a", "https://long.example/a?x=1&y=2"},
                                             {"https://t.co/ab", "https://long.example/ab"}};
  std::string out;
  zb::append_twitter_text(out, GetParam().text, links, true);
  EXPECT_EQ(out, GetParam().want);
}

// Just &amp;, &lt; and &gt; are decoded, in a single pass: &amp;lt; gives &lt; and not <. &quot;,
// &#39; and an &amp without its semicolon stay as written, as does a short link that has no
// entity.
INSTANTIATE_TEST_SUITE_P(
    Table, TwitterText,
    ::testing::Values(TwitterCase{"a &amp; b &lt;c&gt;", "a & b <c>"},
                      TwitterCase{"&amp;lt; once", "&lt; once"},
                      TwitterCase{"&quot; &amp &#39;", "&quot; &amp &#39;"},
                      TwitterCase{"see https://t.co/a.", "see https://long.example/a?x=1&y=2."},
                      TwitterCase{"https://t.co/ab!", "https://long.example/ab!"},
                      TwitterCase{"https://t.co/zz stays", "https://t.co/zz stays"}));

TEST(PlainText, Facets) {
  // Offsets are start and end, the end not included: 10 to 14 is bbbb and 0 to 3 is abc. They are
  // given out of order on purpose. The third overlaps abc and the fourth ends at 99 in a text of
  // 18 bytes, so both are dropped while the good ones still apply.
  std::vector<zb::LinkFacet> f = {{10, 14, "https://b.example"},
                                  {0, 3, "https://a.example"},
                                  {2, 5, "https://overlap"},
                                  {12, 99, "https://outside"}};
  std::string out;
  zb::append_facet_text(out, "abc and x bbbb end", f, true);
  EXPECT_EQ(out, "https://a.example and x https://b.example end");
}

struct HtmlCase {
  const char* html;
  const char* want;
};

class Html : public ::testing::TestWithParam<HtmlCase> {};

TEST_P(Html, TagsGoReferencesDecoded) {
  std::string out;
  zb::append_html_text(out, GetParam().html);
  EXPECT_EQ(out, GetParam().want);
}

// Tags of p and br each leave one space, so </p><p> gives two, while a and span leave none. A >
// inside a quoted attribute doesn't end the tag. &nbsp; becomes an ordinary space and &hellip; its
// UTF-8 bytes. Whatever can't be read as a reference or a closed tag is kept letter for letter.
INSTANTIATE_TEST_SUITE_P(
    Table, Html,
    ::testing::Values(HtmlCase{"<p>a</p><p>b<br/>c</p>", " a  b c "},
                      HtmlCase{"<a href=\"x>y\">link</a>", "link"},
                      HtmlCase{"&amp;&lt;&gt;&quot;&#39;&#x41;&#66;&nbsp;&hellip;",
                               "&<>\"'AB \xE2\x80\xA6"},
                      HtmlCase{"&unknown; &#xZZ; &", "&unknown; &#xZZ; &"},
                      HtmlCase{"cut <span", "cut <span"},
                      HtmlCase{"<SPAN class=\"invisible\">https://</SPAN>x.org", "https://x.org"}));

struct TimeCase {
  const char* text;
  int64_t want;  // -1: none
};

class Times : public ::testing::TestWithParam<TimeCase> {};

TEST_P(Times, TwitterAndIso) {
  const auto t = zb::parse_post_time(GetParam().text);
  // Any negative want means that no time may come back, so a time before 1970 can't be a row of
  // this table and has a test of its own.
  if (GetParam().want < 0) {
    EXPECT_FALSE(t.has_value());
  } else {
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(*t, GetParam().want);
  }
}

// The first five rows are one instant: 22:19:24 at +0200 is 20:19:24 UTC, and a time without a
// zone is read as UTC. Missing seconds count as 0, which gives 1539202764 - 24 = 1539202740, and a
// date alone is its midnight. The row for 29 February 2000 holds the leap year rule for centuries.
INSTANTIATE_TEST_SUITE_P(
    Table, Times,
    ::testing::Values(TimeCase{"Wed Oct 10 20:19:24 +0000 2018", 1539202764},
                      TimeCase{"Wed Oct 10 22:19:24 +0200 2018", 1539202764},
                      TimeCase{"2018-10-10T20:19:24.000Z", 1539202764},
                      TimeCase{"2018-10-10T21:19:24+01:00", 1539202764},
                      TimeCase{"2018-10-10 20:19:24", 1539202764},
                      TimeCase{"2018-10-10T20:19Z", 1539202740}, TimeCase{"1970-01-01", 0},
                      TimeCase{"2000-02-29T00:00:00Z", 951782400},
                      TimeCase{"2018-13-10T00:00:00Z", -1}, TimeCase{"yesterday", -1},
                      TimeCase{"Wed Foo 10 20:19:24 +0000 2018", -1}, TimeCase{"", -1}));

TEST(Times, BeforeTheEpoch) { EXPECT_EQ(*zb::parse_post_time("1969-12-31T23:59:59Z"), -1); }

struct CsvCase {
  std::string record;
  std::vector<std::string> fields;
};

class CsvFields : public ::testing::TestWithParam<CsvCase> {};

TEST_P(CsvFields, Rfc4180) {
  std::vector<std::string> out;
  size_t n = 0;
  zb::split_csv_record(GetParam().record, ',', out, &n);
  // The number of fields comes back in n, so the vector is cut to it before the comparison instead
  // of trusting its own size.
  out.resize(n);
  EXPECT_EQ(out, GetParam().fields);
}

// An empty record still has one empty field. The line end is dropped, yet one inside quotes is
// kept. A quote in the middle of an unquoted field is an ordinary character, text after a closing
// quote joins the field, and a quote never closed takes the rest of the record.
INSTANTIATE_TEST_SUITE_P(Table, CsvFields,
                         ::testing::Values(CsvCase{"a,b,c\r\n", {"a", "b", "c"}}, CsvCase{"", {""}},
                                           CsvCase{",\n", {"", ""}},
                                           CsvCase{"\"a,b\",\"x\"\"y\"", {"a,b", "x\"y"}},
                                           CsvCase{"\"two\r\nlines\",z\n", {"two\r\nlines", "z"}},
                                           CsvCase{"ab\"c,d", {"ab\"c", "d"}},
                                           CsvCase{"\"q\"tail,e", {"qtail", "e"}},
                                           CsvCase{"\"never closed", {"never closed"}}));

TEST(CsvRecords, EndsFoundAcrossPieces) {
  const std::string data = "a,\"x\ny\"\nb,\"\"\"\"\nc,d";
  zb::CsvScanner s(',');
  std::vector<size_t> ends;
  size_t from = 0;
  // The data is shown as a prefix one byte longer each time, so every state of the scanner meets
  // the end of a piece, also between the two quotes of a doubled pair.
  for (size_t piece = 1; piece <= data.size(); ++piece) {
    const std::string_view seen = std::string_view(data).substr(0, piece);
    for (;;) {
      const size_t e = s.find_end(seen, from);
      if (e == std::string_view::npos) {
        // The search goes on from the end of what was seen. Bytes already passed are not given
        // again, so the scanner itself must remember whether it is inside quotes.
        from = seen.size();
        break;
      }
      ends.push_back(e);
      from = e;
    }
  }
  // The newline at 4 is inside quotes, so the first record ends after the one at 7. The four
  // quotes at 10 to 13 are one field holding a quote, and the second record ends after the newline
  // at 14. The last record, c,d, has no newline and reports no end.
  EXPECT_EQ(ends, (std::vector<size_t>{8, 15}));
}

TEST(JsonFramesTest, ValuesArraysJunkAndCuts) {
  const std::string data = "{\"a\":\"}\\\"\"}\n[ {\"b\":[1]}, 2 ,\"s,\"]\nxx\n{\"c\":";
  zb::JsonFrames f;
  zb::JsonFrames::Frame fr;
  std::vector<std::string> got;
  // An array at the top is opened and its elements come out one by one. The brace and the escaped
  // quote inside the first string must not end its object.
  while (f.next(data, &fr))
    got.push_back(data.substr(fr.start, fr.end - fr.start) + (fr.junk ? "!" : "") + "@" +
                  std::to_string(fr.line));
  // next stops at the value that is still open, and finish then hands it over, marked as cut and
  // with the line it began on.
  ASSERT_TRUE(f.finish(data, &fr));
  EXPECT_TRUE(fr.cut);
  EXPECT_EQ(fr.line, 4u);
  // The number runs up to its comma, so its frame keeps the blank after it and reads "2 @2".
  EXPECT_EQ(got, (std::vector<std::string>{"{\"a\":\"}\\\"\"}@1", "{\"b\":[1]}@2", "2 @2",
                                           "\"s,\"@2", "xx!@3"}));
}

// Every chunk size gives the posts of one whole read.
class ChunkSizes : public ::testing::TestWithParam<const char*> {};

TEST_P(ChunkSizes, SameAsOneRead) {
  const zbtest::ReadResult whole = zbtest::read_posts({GetParam()});
  ASSERT_EQ(whole.error, "");
  // The sizes go from a single byte to several kilobytes, so that cuts are asked for at many
  // different places in a fixture.
  for (size_t target : {1, 2, 7, 64, 300, 4096}) {
    zb::ReadOptions o;
    zb::RecordReader reader;
    std::string why;
    ASSERT_TRUE(reader.open({zbtest::fixture(GetParam()), false, {}}, o, nullptr, &why)) << why;
    zb::ChunkDecoder decoder(o);
    // One filter serves all chunks of a read: a duplicate may lie in a later chunk than the post
    // it repeats, and the counts compared below are totals.
    zb::PostFilter filter(o, {});
    zb::RecordChunk chunk;
    zb::PostBatch batch;
    zb::DecodeCounts counts;
    std::vector<std::string> texts;
    uint64_t seq = 0;
    while (reader.next(chunk, target)) {
      decoder.decode(chunk, batch, counts);
      // Batches are numbered from 0 without gaps and settled in the order they were read. settle
      // comes before the loop below, which reads the keep marks.
      ASSERT_TRUE(filter.settle(seq++, *chunk.input, batch, counts));
      for (size_t i = 0; i < batch.size(); ++i)
        if (batch[i].keep) texts.push_back(batch[i].post.text);
    }
    // The loop ends at the first false from next, so this tells a finished read from one that
    // broke off.
    EXPECT_FALSE(reader.failed());
    EXPECT_EQ(texts, whole.texts()) << "chunks of " << target;
    EXPECT_EQ(filter.summary().invalid, whole.summary.invalid) << "chunks of " << target;
    EXPECT_EQ(filter.summary().duplicates, whole.summary.duplicates);
  }
}

// The fixtures differ in how a record ends: a line, a gzip'd line, an element of a JSON value
// spread over lines, a CSV record, a line of plain text.
INSTANTIATE_TEST_SUITE_P(Fixtures, ChunkSizes,
                         ::testing::Values("twitter_v1.jsonl", "twitter_v2.jsonl.gz",
                                           "twitter_v2_page.json", "twitter_v2_flat.jsonl",
                                           "jetstream.jsonl", "bluesky_views.json", "mastodon.json",
                                           "export.csv", "export.tsv", "folder/b.txt"));

}  // namespace
