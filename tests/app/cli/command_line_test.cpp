// The option parser: argument lists and what they come to.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/cli/command_line.h"
#include "app/cli/summary.h"

namespace {

using zb::ParseOutcome;
using zb::RunOptions;

// Runs argument lists through parse_command_line and compares the options, flattened into one
// string by describe or describe_read, with the string written in a table. Usage errors are
// matched by a part of their message instead. The Summary tests fill RunSummary and DiskNeed by
// hand and compare the finished texts, including plurals, digit grouping and rounding. The
// DiskEstimate test counts lines and words of short texts fed whole and in single bytes, and the
// last test checks how names are escaped for display.
struct Case {
  std::vector<std::string> args;
  ParseOutcome outcome;
  // For Run: the options as "input|output|stopwords|flags|memory|threads",
  // flags one letter each (n no-stopwords, q quiet, v verbose, the rules t
  // tweet u unicode a classic, c csv, r report, l lean, f force, then for
  // the tweet rules d drop-numbers, k keep-rt-word, L lower or K keep
  // case).  For a usage error: a part of the message.
  std::string expect;
};

// The letters are added in a fixed order whatever the order of the arguments, so an expected
// string has to follow it: --drop-numbers --keep-rt-word --case lower gives "tcrldkL". Only
// o.input is shown here; further inputs appear in describe_read.
std::string describe(const RunOptions& o) {
  std::string flags;
  if (o.no_stopwords) flags += 'n';
  if (o.quiet) flags += 'q';
  if (o.verbose) flags += 'v';
  // The enum's value picks the letter, so classic must be 0, unicode 1 and tweet 2; reordering the
  // enum would change the letters of the cases.
  flags += "aut"[static_cast<int>(o.rules)];
  if (o.csv) flags += 'c';
  if (o.report) flags += 'r';
  if (o.lean) flags += 'l';
  if (o.force) flags += 'f';
  if (o.tweet.drop_numbers) flags += 'd';
  if (o.tweet.keep_rt_word) flags += 'k';
  // Upper case is the default and adds no letter, so only lower and keep show.
  if (o.tweet.letter_case != zb::LetterCase::Upper)
    flags += o.tweet.letter_case == zb::LetterCase::Lower ? 'L' : 'K';
  return o.input + "|" + o.output_dir + "|" + o.stopwords + "|" + flags + "|" +
         std::to_string(o.memory_mb) + "|" + std::to_string(o.threads);
}

// Where no option sets them, memory shows as 256 and threads as 0. Order counts in several cases:
// --classic --csv keeps the CSV, while --csv --classic turns it off again; t.txt --help asks for
// help, while --bogus --help fails at the unknown option first. For Help and Version the expected
// string is left empty, as it is not compared.
const Case kCases[] = {
    // Runs: the defaults are the tweet rules, the lean run, the CSV and
    // the report.
    {{"tweets.txt"}, ParseOutcome::Run, "tweets.txt|||tcrl|256|0"},
    {{"-"}, ParseOutcome::Run, "-|||tcrl|256|0"},
    {{"data/my tweets"}, ParseOutcome::Run, "data/my tweets|||tcrl|256|0"},
    {{"-o", "out", "t.txt"}, ParseOutcome::Run, "t.txt|out||tcrl|256|0"},
    {{"t.txt", "--output", "out"}, ParseOutcome::Run, "t.txt|out||tcrl|256|0"},
    {{"--output=out", "t.txt"}, ParseOutcome::Run, "t.txt|out||tcrl|256|0"},
    {{"-oout", "t.txt"}, ParseOutcome::Run, "t.txt|out||tcrl|256|0"},
    {{"-s", "stop.txt", "t.txt"}, ParseOutcome::Run, "t.txt||stop.txt|tcrl|256|0"},
    {{"--stopwords", "stop.txt", "t.txt"}, ParseOutcome::Run, "t.txt||stop.txt|tcrl|256|0"},
    {{"--no-stopwords", "t.txt"}, ParseOutcome::Run, "t.txt|||ntcrl|256|0"},
    {{"-q", "--verbose", "t.txt"}, ParseOutcome::Run, "t.txt|||qvtcrl|256|0"},
    {{"--quiet", "t.txt"}, ParseOutcome::Run, "t.txt|||qtcrl|256|0"},
    {{"-qu", "t.txt"}, ParseOutcome::Run, "t.txt|||qucrl|256|0"},
    {{"-qo", "out", "t.txt"}, ParseOutcome::Run, "t.txt|out||qtcrl|256|0"},
    {{"--unicode", "--no-csv", "--no-report", "t.txt"}, ParseOutcome::Run, "t.txt|||ul|256|0"},
    {{"--rules", "unicode", "t.txt"}, ParseOutcome::Run, "t.txt|||ucrl|256|0"},
    {{"--rules=classic", "--full", "t.txt"}, ParseOutcome::Run, "t.txt|||acr|256|0"},
    {{"--rules", "tweet", "--no-csv", "t.txt"}, ParseOutcome::Run, "t.txt|||trl|256|0"},
    // --classic: today's behaviour in one switch; later options add to it.
    {{"--classic", "t.txt"}, ParseOutcome::Run, "t.txt|||a|256|0"},
    {{"--classic", "--csv", "--report", "t.txt"}, ParseOutcome::Run, "t.txt|||acr|256|0"},
    {{"--classic", "--lean", "--threads", "2", "t.txt"}, ParseOutcome::Run, "t.txt|||al|256|2"},
    {{"--csv", "--classic", "t.txt"}, ParseOutcome::Run, "t.txt|||a|256|0"},
    {{"--lean", "--memory", "64", "--threads", "3", "t.txt"},
     ParseOutcome::Run,
     "t.txt|||tcrl|64|3"},
    {{"--memory=1024", "--threads=0", "t.txt"}, ParseOutcome::Run, "t.txt|||tcrl|1024|0"},
    {{"--classic", "--force", "t.txt"}, ParseOutcome::Run, "t.txt|||af|256|0"},
    // The tweet rules' choices.
    {{"--drop-numbers", "--keep-rt-word", "--case", "lower", "t.txt"},
     ParseOutcome::Run,
     "t.txt|||tcrldkL|256|0"},
    {{"--case=keep", "--rules", "tweet", "t.txt"}, ParseOutcome::Run, "t.txt|||tcrlK|256|0"},
    {{"--", "-q"}, ParseOutcome::Run, "-q|||tcrl|256|0"},
    {{"-q", "--", "--help"}, ParseOutcome::Run, "--help|||qtcrl|256|0"},
    {{"a.txt", "b.txt"}, ParseOutcome::Run, "a.txt|||tcrl|256|0"},
    {{"-", "b.txt"}, ParseOutcome::Run, "-|||tcrl|256|0"},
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
    {{"--rules", "ascii", "t.txt"},
     ParseOutcome::UsageError,
     "--rules needs tweet, unicode or classic"},
    {{"t.txt", "--rules"}, ParseOutcome::UsageError, "option '--rules' needs a value"},
    {{"--case", "title", "t.txt"}, ParseOutcome::UsageError, "--case needs upper, lower or keep"},
    // What the run asked for cannot do.
    {{"--full", "--threads", "2", "t.txt"}, ParseOutcome::UsageError, "the lean run only"},
    {{"--memory", "64", "--classic", "t.txt"}, ParseOutcome::UsageError, "the lean run only"},
    {{"--unicode", "--drop-numbers", "t.txt"}, ParseOutcome::UsageError, "the tweet rules only"},
    {{"--classic", "--case", "upper", "t.txt"}, ParseOutcome::UsageError, "the tweet rules only"},
    {{"--keep-rt-word", "-u", "t.txt"}, ParseOutcome::UsageError, "the tweet rules only"},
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
  // As in describe, the enum values are indexes: auto, text, json and csv for the format, and
  // keep, drop and only for the retweets, in these orders.
  const char* formats = "atjc";
  const char* retweets = "kdo";
  std::string flags;
  if (r.short_links) flags += 's';
  if (r.keep_duplicates) flags += 'k';
  if (r.strict) flags += 't';
  if (r.recursive) flags += 'r';
  // The column names are always parted by three commas, so an unset one leaves its place empty:
  // only a language column L and an author column A give ",,L,A".
  return inputs + "|" + formats[static_cast<int>(r.format)] + "|" + flags + "|" +
         retweets[static_cast<int>(r.retweets)] + "|" + r.text_field + "|" + r.text_column + "," +
         r.date_column + "," + r.lang_column + "," + r.author_column;
}

// There is no outcome here, because each of these argument lists has to parse as a run.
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
    // The brackets make an empty argument visible in a failure message, as "[]", and show where
    // arguments with blanks begin and end.
    for (const std::string& a : c.args) shown += "[" + a + "]";
    const zb::ParseResult r = zb::parse_command_line(c.args);
    // A failed parse ends the test here, with the parser's message, before options that may be
    // half filled are compared.
    ASSERT_EQ(static_cast<int>(r.outcome), static_cast<int>(ParseOutcome::Run))
        << shown << r.message;
    EXPECT_EQ(describe_read(r.options), c.expect) << shown;
  }
}

TEST(CommandLine, ParsesEveryCase) {
  for (const Case& c : kCases) {
    std::string shown;
    for (const std::string& a : c.args) shown += "[" + a + "]";
    const zb::ParseResult r = zb::parse_command_line(c.args);
    // The outcome is checked first because it decides what expect means: the whole option string
    // for a run, a part of the message for a usage error. A wrong outcome ends the test, so the
    // cases after it are not tried.
    ASSERT_EQ(static_cast<int>(r.outcome), static_cast<int>(c.outcome)) << shown << " " << r.message;
    if (c.outcome == ParseOutcome::Run) {
      EXPECT_EQ(describe(r.options), c.expect) << shown;
    } else if (c.outcome == ParseOutcome::UsageError) {
      EXPECT_NE(r.message.find(c.expect), std::string::npos) << shown << " " << r.message;
      // A usage error has to fit on one line, so the message itself holds no line end.
      EXPECT_EQ(r.message.find('\n'), std::string::npos) << shown;
    }
  }
}

TEST(CommandLine, TextsEndWithANewline) {
  for (const std::string& t : {zb::help_text(), zb::version_text(), zb::usage_hint()}) {
    // This has to stop the test on an empty text, because back() on an empty string is undefined.
    ASSERT_FALSE(t.empty());
    EXPECT_EQ(t.back(), '\n');
  }
  // rfind with position 0 can match only at the very start, so this checks the prefix without
  // searching the rest of the text.
  EXPECT_EQ(zb::version_text().rfind("zembar ", 0), 0u);
}

// Numbers are grouped from 1,000 up, and a noun is singular for exactly 1, so a count of 0 reads
// "0 links". Each expected text is put together from a head, the lines on removed words and the
// closing line with the folder and the time.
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
  s.stopwords_removed = 7;
  s.stopword_occurrences = 1234;
  // Each noun agrees with its number.
  zb::RunSummary one;
  // The four counts set to 1 make the total of 4 distinct; the links stay at 0 to show the plural
  // beside the singulars.
  one.lines = one.words = one.distinct_words = one.distinct_hashtags = one.distinct_atsigns = 1;
  one.distinct_asands = one.invalid_utf8_lines = one.stopwords_removed = one.stopword_occurrences = 1;
  // The tweet rules: cashtags, numbers dropped, lines cut by the full run,
  // no &-words.
  zb::RunSummary tweet = s;
  tweet.rules = zb::WordRules::Tweet;
  tweet.distinct_cashtags = 6;
  tweet.numbers_dropped = true;
  tweet.lines_cut = 1234;
  // The total is the sum of the categories: 5 + 4 + 3 + 2 + 1 = 15.
  const std::string head = "1 line read, 12,345 words, 15 distinct:\n"
                           "  5 words, 4 hashtags, 3 @-names, 2 &-words, 1 link\n";
  // The total of 21 is the 15 of s plus 6 cashtags. It still holds the 2 &-words copied from s,
  // although the list of categories leaves them out under the tweet rules.
  const std::string tweet_head = "1 line read, 12,345 words, 21 distinct:\n"
                                 "  5 words, 4 hashtags, 3 @-names, 1 link, 6 cashtags\n";
  // This ending serves three openings: stop words, numbers, or both, depending on whether a list
  // was used and whether numbers were dropped.
  const std::string removed = "1,234 occurrences of 7 distinct words\n";
  const std::string cut =
      "1,234 lines were longer than the 1,360 bytes of the line field: the rest was not read\n";
  struct Case {
    zb::RunSummary summary;
    bool list;
    std::string want;
  };
  const Case cases[] = {
      {s, true, head + "stop words removed: " + removed},
      {s, false, head + "no stop-word list\n"},
      {one, true,
       "1 line read, 1 word, 4 distinct:\n  1 word, 1 hashtag, 1 @-name, 1 &-word, 0 links\n"
       "stop words removed: 1 occurrence of 1 distinct word\n"
       "1 line held bytes that are not UTF-8\n"},
      {tweet, false, tweet_head + "numbers removed: " + removed + "no stop-word list\n" + cut},
      {tweet, true, tweet_head + "stop words and numbers removed: " + removed + cut},
  };
  for (const Case& c : cases) {
    // The case is const, so the list flag is set on a copy. Without a list the text says so, and
    // under the tweet rules it still reports the numbers removed.
    zb::RunSummary r = c.summary;
    r.stopwords_used = c.list;
    // The time is rounded to one decimal: 2.26 seconds read as 2.3 s.
    EXPECT_EQ(zb::summary_text(r, "/data/out", 2.26), c.want + "results in /data/out (2.3 s)\n");
  }
}

TEST(Summary, TellsWhatTheReadersRead) {
  zb::RunSummary s;
  s.read_posts = true;
  s.reader.inputs = {"a.jsonl", "b.csv.gz"};
  s.reader.posts = 1200;
  // The skipped posts are counted in an array with one place for each SkipKind, so the enum's
  // value is the index.
  s.reader.skipped[static_cast<size_t>(zb::SkipKind::Delete)] = 1;
  s.reader.skipped[static_cast<size_t>(zb::SkipKind::Like)] = 3;
  s.reader.duplicates = 2;
  s.reader.invalid = 1;
  s.reader.long_posts = 1;
  const std::string t = zb::summary_text(s, "/d", 1);
  // No line count was set, so the usual summary begins with "0 lines read"; cutting there leaves
  // just the part about the readers to compare.
  EXPECT_EQ(t.substr(0, t.find("0 lines read")),
            "2 inputs: a.jsonl, b.csv.gz\n"
            "1,200 posts read (JSON and CSV)\n"
            "not counted: skipped 1 delete, 3 likes; 2 duplicates; 1 invalid line\n"
            "1 post was cut to the line's 1,360 bytes\n");
  // A fresh ReaderSummary clears the counts from above, so that only the list of names matters
  // now.
  s.reader = zb::ReaderSummary{};
  // Twelve inputs are more than the text lists: ten names are shown and the other two become "and
  // 2 more".
  s.reader.inputs.assign(12, "x");
  EXPECT_NE(zb::summary_text(s, "/d", 1).find(", x, and 2 more\n"), std::string::npos);
}

TEST(Summary, SaysWhatAFullRunNeededWhenTheDiskFilled) {
  zb::DiskNeed need;
  need.lines = 1000;
  need.words = 5000;
  // With 1371 bytes a line and 611 a word this is 1,371,000 + 3,055,000 = 4,426,000 bytes. The
  // need is rounded up to 5 MB and the free 2,500,000 bytes down to 2 MB, so the message never
  // makes the room look larger than it is.
  need.bytes = 1000 * zb::kWorkBytesPerLine + 5000 * zb::kWorkBytesPerWord;
  need.free = 2500000;
  EXPECT_EQ(zb::disk_full_message(1850000, &need),
            "the disk filled when the run's work files took 1.9 MB; they are removed. "
            "While it works, a full run of this input needs about 5 MB of disk space "
            "(1,000 lines, 5,000 words); 2 MB are free; "
            "--lean writes no work files and needs room for the results only\n");
  // Without the counts of lines and words there is no total to give, so the message names the cost
  // of one line and of one word instead.
  EXPECT_NE(zb::disk_full_message(0, nullptr).find("1371 bytes a line and 611 a word"),
            std::string::npos);
}

TEST(Summary, WarnsWhenTheDiskMayBeTooSmall) {
  zb::DiskNeed need;
  need.lines = 50000000;
  // One word is enough to show the rounding: 50,000,000 lines take exactly 68,550 MB, and the 611
  // bytes of the word lift the need to 68,551 MB. It also gives the singular "1 word".
  need.words = 1;
  need.bytes = 50000000 * zb::kWorkBytesPerLine + zb::kWorkBytesPerWord;
  // One byte short of 2,000 MB still reads as 1,999 MB, because free space is rounded down.
  need.free = 1999999999;
  EXPECT_EQ(zb::disk_shortage(need, false),
            "not started: the work tables of the run need about 68,551 MB of disk space "
            "(50,000,000 lines, 1 word); 1,999 MB are free; --lean writes no work tables, "
            "--force runs all the same");
  // With the second argument true the same figures become a warning and the run goes on, so the
  // text no longer suggests --lean or --force.
  EXPECT_EQ(zb::disk_shortage(need, true),
            "warning: the work tables of the run need about 68,551 MB of disk space "
            "(50,000,000 lines, 1 word); 1,999 MB are free; going on (--force)");
}

TEST(DiskEstimate, CountsLinesAndTheWordsOfTheirReadPart) {
  struct Case {
    std::string text;
    uint64_t lines, words;
  };
  // A last line without a line end counts, and LF alone ends a line as CR LF does. A tab parts
  // words, so "lead", "tab,", "x." and "end" make four. After 1359 blanks only the "a" of "ab"
  // lies within the first 1360 bytes: it counts as a word, "cd" does not, and the x of the next
  // line makes two.
  const Case cases[] = {
      {"", 0, 0},
      {"\r\n\r\n\n", 3, 0},
      {"a", 1, 1},
      {"one two\r\nthree\r\n", 2, 3},
      {"  lead\ttab, x.\r\nend", 2, 4},
      // Only a line's first 1360 bytes are read.
      {std::string(1359, ' ') + "ab cd\r\nx\r\n", 2, 2},
      {std::string(1360, ' ') + "ab\r\n", 1, 0},
  };
  for (const Case& c : cases) {
    // Whole, and a byte at a time.
    zb::LineWordCount whole, bytes;
    whole.feed(c.text.data(), c.text.size());
    // Single bytes put CR and LF, and the letters of a word, into separate calls, so the counter
    // has to carry its state from one call to the next.
    for (char ch : c.text) bytes.feed(&ch, 1);
    for (const zb::LineWordCount* n : {&whole, &bytes}) {
      // The counts are read without any closing call, so an unfinished last line must already be
      // included. The text is cut to 40 characters to keep a failure message short.
      EXPECT_EQ(n->lines(), c.lines) << c.text.substr(0, 40);
      EXPECT_EQ(n->words(), c.words) << c.text.substr(0, 40);
    }
  }
}

}  // namespace

namespace {

// Escape, tab and delete come out as \x and two hex digits, so a name holding ESC [31m cannot
// change the terminal's colour. A line feed is kept, and so are the bytes of UTF-8 letters, such
// as the two of the accented e.
TEST(Summary, ControlCharactersInNamesAreShownEscaped) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"plain.txt", "plain.txt"},
      {"bad\x1b[31mname.txt", "bad\\x1b[31mname.txt"},
      {"tab\there", "tab\\x09here"},
      {"del\x7f", "del\\x7f"},
      {"two\nlines", "two\nlines"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const auto& c : cases) EXPECT_EQ(zb::printable(c.text), c.shown) << c.text;
}

}  // namespace
