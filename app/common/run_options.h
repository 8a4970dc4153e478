// What a command-line run is asked to do, and what it reports at its end.
//
// The dialogue run (no arguments) uses neither: it asks for the input
// name and writes the files it always writes.  A command-line run fills
// RunOptions from its arguments (see command_line.h); the run fills a
// RunSummary as it goes, for the closing summary and the report.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/inputs/read_options.h"

namespace zb {

// The word rules: the classic ASCII cleaning, words of every script, or
// the entities and words of today's posts (rules/word_rules.h).
enum class WordRules { Ascii, Unicode, Tweet };

enum class LetterCase { Upper, Lower, Keep };

// The choices of the tweet rules; the other rule sets have none.
// The forms an @-name takes on a platform: Twitter's 1 to 20 name
// characters; Bluesky's handles (alice.bsky.social: labels of letters,
// digits and hyphens joined by dots); Mastodon's user or user@domain.
enum class HandleForm { Twitter, Bluesky, Mastodon };

struct TweetOptions {
  LetterCase letter_case = LetterCase::Upper;  // of every word but a link
  HandleForm handles = HandleForm::Twitter;    // the posts' platform's @-names
  bool keep_rt_word = false;   // count the RT of a post that starts with "RT @name:"
  bool drop_numbers = false;   // leave out the words that are numbers (stop rules)
};

// The fields' defaults are those of the full run with the classic rules
// and no extra outputs; the command line starts from its own defaults
// (command_line.h).
struct RunOptions {
  std::string input;          // the tweets file as given; "-" is standard input
  std::vector<std::string> inputs;  // every FILE, DIR or "-" given, in order (input is the first)
  ReadOptions read;           // formats, links, duplicates, retweets, CSV columns, -r
  std::string output_dir;     // where outputs and work files go; empty: the current directory
  std::string stopwords;      // the stop-word list; empty: stopword.txt in the output directory when present
  bool no_stopwords = false;  // ignore every stop-word list
  bool quiet = false;         // no progress line, no summary
  bool verbose = false;       // "Called from" lines under an error message
  WordRules rules = WordRules::Ascii;  // the word rules
  TweetOptions tweet;         // their choices, under the tweet rules
  bool csv = false;           // also lotisk.csv
  bool report = false;        // also report.html
  bool lean = false;          // results only, counted in memory, no work files
  uint64_t memory_mb = 256;   // memory budget of the lean run before it spills
  unsigned threads = 0;       // counting threads of the lean run; 0: one per core
  bool force = false;         // run the full run even when the disk seems too small
  // The analyses beside the list (app/analyses), lean run only.
  std::vector<std::string> group_by;  // --by: day, week, month, hour, lang, author; each once
  int tz_minutes = 0;                 // --tz: periods shifted east of UTC
  uint64_t top = 100;                 // --top: words per group; 0 all
  bool hashtag_network = false;       // --network hashtags
  bool mention_network = false;       // --network mentions
  uint64_t min_weight = 1;            // --min-weight
  uint64_t top_nodes = 1000;          // --top-nodes; 0 all
  std::vector<int> ngrams;            // --ngrams: lengths 2 to 5, each once
  bool analyses() const {
    return !group_by.empty() || hashtag_network || mention_network || !ngrams.empty();
  }
};

struct RunSummary {
  WordRules rules = WordRules::Ascii;  // the rules the words were counted by
  uint64_t lines = 0;              // input lines read
  uint64_t words = 0;              // word occurrences counted (before stop words)
  uint64_t distinct_words = 0;     // distinct words per category in the results
  uint64_t distinct_hashtags = 0;
  uint64_t distinct_atsigns = 0;
  uint64_t distinct_asands = 0;
  uint64_t distinct_links = 0;
  uint64_t distinct_emoji = 0;     // under the Unicode and the tweet rules only
  uint64_t distinct_cashtags = 0;  // under the tweet rules only
  uint64_t stopwords_removed = 0;  // distinct words taken out by the stop-word rules
  uint64_t stopword_occurrences = 0;  // their occurrences, all counted together
  bool stopwords_used = false;     // a stop-word list was read
  bool numbers_dropped = false;    // --drop-numbers: the removed words include the numbers
  uint64_t invalid_utf8_lines = 0; // UTF-8 rules: lines that held bytes not valid UTF-8
  uint64_t lines_cut = 0;          // lines longer than the run reads, cut to that length
  uint64_t spill_runs = 0;         // --lean: sorted runs written to the spill file
  uint64_t spill_bytes = 0;        // --lean: bytes written to the spill file
  std::vector<std::string> leftovers_removed;  // files of earlier runs removed at the start
  bool read_posts = false;         // the input went through the readers (not one plain text file)
  ReaderSummary reader;            // then: posts, skipped values, duplicates, invalid lines
};

}  // namespace zb
