// What both runs agree on about the files of a run: the widths of the
// fields that hold lines, words and stop words, the word categories with
// their columns and files in the orders the results keep them, the names
// of the files a run writes, and the rules that decide which line is
// blank, what a stop-word line names and which words the stop words take.
//
// The full run (app/full) reaches these through its tables, the lean run
// (app/lean) in memory; both take them from here, so a width, a name or a
// rule is written once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/overwrite_guard.h"
#include "app/common/run_options.h"
#include "app/rules/word_rules.h"

namespace zb {

// Width of the LINE field of the line table: a line counts with its first
// kLineWidth bytes.
inline constexpr size_t kLineWidth = 1360;
// Width of the word columns of every table that holds words.
inline constexpr size_t kWordWidth = 100;
// Width of the STOPWORD field: a stop-word line counts with its first
// kStopWidth bytes.
inline constexpr size_t kStopWidth = 40;
// A line whose first kBlankTest bytes are all blanks is no line of data.
inline constexpr size_t kBlankTest = 80;
// The lean run under the tweet rules reads a post whole up to this many
// bytes (a bound on the memory one endless line takes, far past any post).
inline constexpr size_t kPostWidth = 1 << 20;

// The rule sets as bits, for the categories that only some have.
constexpr unsigned rule_bit(WordRules r) { return 1u << static_cast<unsigned>(r); }
inline constexpr unsigned kEveryRuleSet =
    rule_bit(WordRules::Ascii) | rule_bit(WordRules::Unicode) | rule_bit(WordRules::Tweet);

// One category of words: its files (base.dbf, base.txt), the column that
// holds its words in lotisk, and where its distinct words are counted in
// the summary.
struct CategoryFile {
  const char* base;   // the file base name, also the category's name in the CSV
  const char* column;  // the column as stored
  WordCategory category;
  uint64_t RunSummary::*distinct;
  unsigned rule_sets;  // the rule sets that have it (rule_bit)
};

// The categories in the order of lotisk's columns after ALLWORDS.
// The categories that only some rule sets have lie between A_SAND and
// HTTP, so that the columns of the others keep their places.
inline constexpr CategoryFile kCategoryColumns[] = {
    {"word", "WORD", WordCategory::Word, &RunSummary::distinct_words, kEveryRuleSet},
    {"atsign", "ATSIGN", WordCategory::Atsign, &RunSummary::distinct_atsigns, kEveryRuleSet},
    {"hashtag", "HASHTAG", WordCategory::Hashtag, &RunSummary::distinct_hashtags, kEveryRuleSet},
    {"a_sand", "A_SAND", WordCategory::Asand, &RunSummary::distinct_asands, kEveryRuleSet},
    {"cashtag", "CASHTAG", WordCategory::Cashtag, &RunSummary::distinct_cashtags,
     rule_bit(WordRules::Tweet)},
    {"emoji", "EMOJI", WordCategory::Emoji, &RunSummary::distinct_emoji,
     rule_bit(WordRules::Unicode) | rule_bit(WordRules::Tweet)},
    {"http", "HTTP", WordCategory::Link, &RunSummary::distinct_links, kEveryRuleSet},
};

// The order in which the export writes the category files.
inline constexpr WordCategory kExportOrder[] = {
    WordCategory::Hashtag, WordCategory::Atsign, WordCategory::Asand, WordCategory::Cashtag,
    WordCategory::Emoji,   WordCategory::Word,   WordCategory::Link};

// The entry of kCategoryColumns for c.
const CategoryFile& category_file(WordCategory c);

// True when the rules have the category (emoji only under the Unicode and
// the tweet rules, cashtags only under the tweet rules).
bool category_in_use(const CategoryFile& c, WordRules rules);

// "word", "hashtag", "atsign", "a_sand", "http", "emoji", "cashtag".
inline std::string_view category_name(WordCategory c) { return category_file(c).base; }

// True when a category column's value files the word under its category:
// its first byte is above the blank.  A link word whose line had no link
// text is in lotisk but in no category file.
inline bool filed_under_category(std::string_view column_value) {
  return !column_value.empty() && static_cast<unsigned char>(column_value[0]) > ' ';
}

// The result files of a run under the rules, as the run names them:
// lotisk.dbf, lotisk.txt, then each category's .dbf and .txt.
std::vector<std::string> result_file_names(WordRules rules);

// The tables a full run leaves behind, without extension.
inline constexpr const char* kLeftTables[] = {"words",  "stopword", "lotisk",  "temp",
                                              "hashtag", "atsign", "a_sand",   "cashtag", "emoji",
                                              "word",    "http"};

// True when a run under the rules writes the table (its category, when
// it is one, is in use): the emoji and cashtag tables are left as they
// are by the rules that have no such category.
bool left_table_in_use(std::string_view table, WordRules rules);

// The work files of the full run, which it erases, creates or writes over
// besides the results.
inline constexpr const char* kWorkFiles[] = {
    "t.txt",     "stopw.txt", "tempstru.dbf", "records.dbf", "words.dbf", "stopword.dbf",
    "temp.dbf",  "temp1.dbf", "temp2.dbf",    "nr.ntx",      "word.ntx",  "lotisk.ntx",
    "freq.ntx",  "freq2.ntx", "word.ndx",     "lotisk.ndx"};

// The marker of a lean run putting its results in place
// (app/outputs/result_commit.h), in the output folder while it renames.
inline constexpr char kCommitMarker[] = ".zembar-commit";

// The extra outputs a command-line run writes on request, beside the results.
inline constexpr const char kCsvFile[] = "lotisk.csv";
inline constexpr const char kReportFile[] = "report.html";

// The files of earlier runs that a run removes once it holds its folder,
// as names and wildcard patterns: what a killed run leaves - the lean
// run's results under their .part names (kPartSuffix), the files written
// under a name of six added characters and renamed when complete
// (lotisk.csv, report.html, the tweet counts' work files), those work
// files themselves.  Never a pattern that a user's own file could match
// by chance ("*.part" would take a download's partial file).
inline constexpr const char kPartSuffix[] = ".part";
inline constexpr const char* kTemporaryPatterns[] = {
    "lotisk.csv.??????", "report.html.??????", "tweets?.wrk.??????", "tweets?.wrk"};

// What a run of a kind may write, erase or rename onto in its folder (for
// the overwrite guard, app/common/overwrite_guard.h), and what it removes
// of earlier runs.  Both runs write the results and their .part names and
// the code-page files (.cpg, written under the Unicode and the tweet rules
// and erased under the ASCII rules); the full run its work files (kWorkFiles; stopw.txt
// only with a stop-word list), which the lean run removes as leftovers so
// that no stale index stays beside its new tables; the lean run the extra
// outputs asked for (the full run's own come with their work files from
// the caller).
struct RunKind {
  WordRules rules = WordRules::Ascii;
  bool lean = false;
  bool stop_words = false;  // a stop-word list is used
  bool csv = false;         // lean only
  bool report = false;      // lean only
};
RunNames run_names(const RunKind& kind);

// True when the line field is blank in its first kBlankTest bytes, so
// that the import drops it.  The field is padded with blanks to its width,
// so a shorter line (an empty one too) is blank when all it holds is.
bool blank_line(std::string_view field);

// True when a line's field counts as a line at all: under the tweet rules
// every post does (a blank one gives no word), under the others a blank
// field is dropped as the import drops it.
inline bool line_counted(std::string_view field, WordRules rules) {
  return rules == WordRules::Tweet || !blank_line(field);
}

// The stop word a line of the stop-word list names, in the steps the
// stop-word table takes: the field (the line's first kStopWidth bytes)
// upper-cased (not under the tweet rules, which have a case of their
// own); then cleaned like a line with one blank after it
// (stop_field_cleaned), stored in the field again (cut to kStopWidth, on a
// character boundary but under the ASCII rules); the key is that value
// without trailing blanks, upper-cased but under the tweet rules
// (stop_field_key).  Empty when it names no word.
std::string stop_word_key(std::string_view list_line, WordRules rules,
                          const TweetOptions& tweet = {});
std::string stop_field_cleaned(std::string_view field, WordRules rules,
                               const TweetOptions& tweet = {});
std::string stop_field_key(std::string_view stored_field, WordRules rules = WordRules::Ascii);

// True when the stop rules take a word of the results.  With a stop-word
// list (stop_list) an ordinary word that is_stop_word names goes, and
// under the ASCII and the Unicode rules so does a word that starts with a
// number other than zero.  Under the tweet rules a number goes, with a
// list or without, when tweet.drop_numbers asks.
bool stopped_word(std::string_view word, WordRules rules, bool stop_list,
                  const std::function<bool(std::string_view)>& is_stop_word,
                  const TweetOptions& tweet = {});

// True when the run has stop rules at all: a list, or under the tweet
// rules the numbers to drop.
inline bool stop_rules_apply(bool stop_list, WordRules rules, const TweetOptions& tweet) {
  return stop_list || (rules == WordRules::Tweet && tweet.drop_numbers);
}

}  // namespace zb
