// The option parser: argument lists and what they come to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/summary.h"

namespace {

using zb::ParseOutcome;
using zb::RunOptions;

struct Case {
  std::vector<std::string> args;
  ParseOutcome outcome;
  // For Run: the options as "input|output|stopwords|flags|memory|threads",
  // flags one letter each (n no-stopwords, q quiet, v verbose, u unicode,
  // c csv, r report, l lean).  For a usage error: a part of the message.
  std::string expect;
};

std::string describe(const RunOptions& o) {
  std::string flags;
  if (o.no_stopwords) flags += 'n';
  if (o.quiet) flags += 'q';
  if (o.verbose) flags += 'v';
  if (o.unicode) flags += 'u';
  if (o.csv) flags += 'c';
  if (o.report) flags += 'r';
  if (o.lean) flags += 'l';
  return o.input + "|" + o.output_dir + "|" + o.stopwords + "|" + flags + "|" +
         std::to_string(o.memory_mb) + "|" + std::to_string(o.threads);
}

const Case kCases[] = {
    // Runs.
    {{"tweets.txt"}, ParseOutcome::Run, "tweets.txt||||256|0"},
    {{"-"}, ParseOutcome::Run, "-||||256|0"},
    {{"data/my tweets"}, ParseOutcome::Run, "data/my tweets||||256|0"},
    {{"-o", "out", "t.txt"}, ParseOutcome::Run, "t.txt|out|||256|0"},
    {{"t.txt", "--output", "out"}, ParseOutcome::Run, "t.txt|out|||256|0"},
    {{"--output=out", "t.txt"}, ParseOutcome::Run, "t.txt|out|||256|0"},
    {{"-oout", "t.txt"}, ParseOutcome::Run, "t.txt|out|||256|0"},
    {{"-s", "stop.txt", "t.txt"}, ParseOutcome::Run, "t.txt||stop.txt||256|0"},
    {{"--stopwords", "stop.txt", "t.txt"}, ParseOutcome::Run, "t.txt||stop.txt||256|0"},
    {{"--no-stopwords", "t.txt"}, ParseOutcome::Run, "t.txt|||n|256|0"},
    {{"-q", "--verbose", "t.txt"}, ParseOutcome::Run, "t.txt|||qv|256|0"},
    {{"--quiet", "t.txt"}, ParseOutcome::Run, "t.txt|||q|256|0"},
    {{"-qu", "t.txt"}, ParseOutcome::Run, "t.txt|||qu|256|0"},
    {{"-qo", "out", "t.txt"}, ParseOutcome::Run, "t.txt|out||q|256|0"},
    {{"--unicode", "--csv", "--report", "t.txt"}, ParseOutcome::Run, "t.txt|||ucr|256|0"},
    {{"--lean", "--memory", "64", "--threads", "3", "t.txt"}, ParseOutcome::Run, "t.txt|||l|64|3"},
    {{"--memory=1024", "--threads=0", "t.txt"}, ParseOutcome::Run, "t.txt||||1024|0"},
    {{"--", "-q"}, ParseOutcome::Run, "-q||||256|0"},
    {{"-q", "--", "--help"}, ParseOutcome::Run, "--help|||q|256|0"},
    {{"a.txt", "b.txt"}, ParseOutcome::Run, "a.txt||||256|0"},
    {{"-", "b.txt"}, ParseOutcome::Run, "-||||256|0"},
    // Help and version, wherever they stand before an error.
    {{"-h"}, ParseOutcome::Help, ""},
    {{"--help"}, ParseOutcome::Help, ""},
    {{"t.txt", "--help"}, ParseOutcome::Help, ""},
    {{"-qh"}, ParseOutcome::Help, ""},
    {{"-V"}, ParseOutcome::Version, ""},
    {{"--version", "a", "b"}, ParseOutcome::Version, ""},
    // Usage errors.
    {{}, ParseOutcome::UsageError, "no input file"},
    {{"-q"}, ParseOutcome::UsageError, "no input file"},
    {{"--bogus", "t.txt"}, ParseOutcome::UsageError, "unknown option '--bogus'"},
    {{"-x", "t.txt"}, ParseOutcome::UsageError, "unknown option '-x'"},
    {{"-qx", "t.txt"}, ParseOutcome::UsageError, "unknown option '-x'"},
    {{"--bogus", "--help"}, ParseOutcome::UsageError, "unknown option '--bogus'"},
    {{"t.txt", "-o"}, ParseOutcome::UsageError, "option '-o' needs a value"},
    {{"t.txt", "--stopwords"}, ParseOutcome::UsageError, "option '--stopwords' needs a value"},
    {{"-o", "", "t.txt"}, ParseOutcome::UsageError, "output directory name is empty"},
    {{""}, ParseOutcome::UsageError, "input file name is empty"},
    {{"--quiet=yes", "t.txt"}, ParseOutcome::UsageError, "'--quiet' takes no value"},
    {{"-s", "s.txt", "--no-stopwords", "t.txt"}, ParseOutcome::UsageError, "exclude each other"},
    {{"--memory", "0", "t.txt"}, ParseOutcome::UsageError, "--memory needs a number"},
    {{"--memory", "12x", "t.txt"}, ParseOutcome::UsageError, "--memory needs a number"},
    {{"--threads", "-1", "t.txt"}, ParseOutcome::UsageError, "--threads needs a number"},
    {{"--threads", "5000", "t.txt"}, ParseOutcome::UsageError, "--threads needs a number"},
    {{"--format", "xml", "t.txt"}, ParseOutcome::UsageError, "--format is auto, text, json or csv"},
    {{"--retweets", "some", "t.txt"}, ParseOutcome::UsageError, "--retweets is keep, drop or only"},
    {{"--text-field=", "t.txt"}, ParseOutcome::UsageError, "--text-field needs a name"},
    {{"t.txt", ""}, ParseOutcome::UsageError, "input file name is empty"},
};

// The readers' options and the inputs: inputs|format|flags|retweets|field|columns.
std::string describe_read(const RunOptions& o) {
  const zb::ReadOptions& r = o.read;
  std::string inputs;
  for (const std::string& i : o.inputs) inputs += (inputs.empty() ? "" : ",") + i;
  const char* formats = "atjc";
  const char* retweets = "kdo";
  std::string flags;
  if (r.short_links) flags += 's';
  if (r.keep_duplicates) flags += 'k';
  if (r.strict) flags += 't';
  if (r.recursive) flags += 'r';
  return inputs + "|" + formats[static_cast<int>(r.format)] + "|" + flags + "|" +
         retweets[static_cast<int>(r.retweets)] + "|" + r.text_field + "|" + r.text_column + "," +
         r.date_column + "," + r.lang_column + "," + r.author_column;
}

struct ReadCase {
  std::vector<std::string> args;
  std::string expect;
};

TEST(CommandLine, ReadsTheInputOptions) {
  const ReadCase cases[] = {
      {{"t.txt"}, "t.txt|a||k||,,,"},
      {{"a.json", "dir", "-"}, "a.json,dir,-|a||k||,,,"},
      {{"-r", "--format", "json", "dir"}, "dir|j|r|k||,,,"},
      {{"--format=csv", "--text-column", "Body", "--date-column=When", "x.csv"},
       "x.csv|c||k||Body,When,,"},
      {{"--lang-column", "L", "--author-column", "A", "x.csv"}, "x.csv|a||k||,,L,A"},
      {{"--format", "text", "--short-links", "--keep-duplicates", "--strict", "x"},
       "x|t|skt|k||,,,"},
      {{"--retweets", "drop", "x"}, "x|a||d||,,,"},
      {{"--retweets=only", "--text-field", "a.b.c", "x"}, "x|a||o|a.b.c|,,,"},
      {{"-qr", "x", "y"}, "x,y|a|r|k||,,,"},
  };
  for (const ReadCase& c : cases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    const zb::ParseResult r = zb::parse_command_line(c.args);
    ASSERT_EQ(static_cast<int>(r.outcome), static_cast<int>(ParseOutcome::Run)) << shown << r.message;
    EXPECT_EQ(describe_read(r.options), c.expect) << shown;
  }
}

TEST(CommandLine, ParsesEveryCase) {
  for (const Case& c : kCases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    const zb::ParseResult r = zb::parse_command_line(c.args);
    ASSERT_EQ(static_cast<int>(r.outcome), static_cast<int>(c.outcome)) << shown << " " << r.message;
    if (c.outcome == ParseOutcome::Run) {
      EXPECT_EQ(describe(r.options), c.expect) << shown;
    } else if (c.outcome == ParseOutcome::UsageError) {
      EXPECT_NE(r.message.find(c.expect), std::string::npos) << shown << " " << r.message;
      EXPECT_EQ(r.message.find('\n'), std::string::npos) << shown;
    }
  }
}

TEST(CommandLine, TextsEndWithANewline) {
  for (const std::string& t : {zb::help_text(), zb::version_text(), zb::usage_hint()}) {
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), '\n');
  }
  EXPECT_EQ(zb::version_text().rfind("zembar ", 0), 0u);
}

TEST(Summary, GroupsNumbersAndNamesEveryCategory) {
  EXPECT_EQ(zb::grouped(0), "0");
  EXPECT_EQ(zb::grouped(999), "999");
  EXPECT_EQ(zb::grouped(1000), "1,000");
  EXPECT_EQ(zb::grouped(1234567), "1,234,567");
  zb::RunSummary s;
  s.lines = 1;
  s.words = 12345;
  s.distinct_words = 5;
  s.distinct_hashtags = 4;
  s.distinct_atsigns = 3;
  s.distinct_asands = 2;
  s.distinct_links = 1;
  s.stopwords_used = true;
  s.stopwords_removed = 7;
  EXPECT_EQ(zb::summary_text(s, "/data/out", 2.26),
            "1 line read, 12,345 words, 15 distinct:\n"
            "  5 words, 4 hashtags, 3 @-names, 2 &-words, 1 links\n"
            "stop words removed: 7\n"
            "results in /data/out (2.3 s)\n");
  s.stopwords_used = false;
  EXPECT_NE(zb::summary_text(s, "/d", 1).find("no stop-word list\n"), std::string::npos);
}

TEST(Summary, TellsWhatTheReadersRead) {
  zb::RunSummary s;
  s.read_posts = true;
  s.reader.inputs = {"a.jsonl", "b.csv.gz"};
  s.reader.posts = 1200;
  s.reader.skipped[static_cast<size_t>(zb::SkipKind::Delete)] = 1;
  s.reader.skipped[static_cast<size_t>(zb::SkipKind::Like)] = 3;
  s.reader.duplicates = 2;
  s.reader.invalid = 1;
  s.reader.long_posts = 1;
  const std::string t = zb::summary_text(s, "/d", 1);
  EXPECT_EQ(t.substr(0, t.find("0 lines read")),
            "2 inputs: a.jsonl, b.csv.gz\n"
            "1,200 posts read (JSON and CSV)\n"
            "not counted: skipped 1 delete, 3 likes; 2 duplicates; 1 invalid line\n"
            "1 post was cut to the line's 1,360 bytes\n");
  s.reader = zb::ReaderSummary{};
  s.reader.inputs.assign(12, "x");
  EXPECT_NE(zb::summary_text(s, "/d", 1).find(", x, and 2 more\n"), std::string::npos);
}

TEST(Summary, WarnsWhenTheDiskMayBeTooSmall) {
  EXPECT_EQ(zb::disk_space_warning(0, 0), "");                      // a pipe: not known
  EXPECT_EQ(zb::disk_space_warning(10000000, 1000000000), "");      // exactly room
  EXPECT_EQ(zb::disk_space_warning(13000000, 900000000),
            "warning: the run may need up to 1,300 MB of disk space while it works; "
            "900 MB are free\n");
}

}  // namespace
