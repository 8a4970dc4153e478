// The command line: the options, the usage text and the version.
#include "app/cli/command_line.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

#include "app/analyses/period_keys.h"
#include "app/common/build_features.h"
#include "app/common/version.h"

namespace zb {

namespace {

// Turns the command-line arguments into a ParseResult: the options of a run, a request for the
// help or the version, or a usage error with its message. parse_command_line() looks an option up
// in kOptions, works out its value and hands both to apply_option(), which passes the analyses'
// and the readers' options on to apply_analysis() and apply_read_option(). These return an empty
// string for success, and the first message ends the parse through usage_error(). Checks that
// involve several options wait until the arguments have been read, since a later option may
// override an earlier one.
ParseResult usage_error(std::string message) {
  ParseResult r;
  r.outcome = ParseOutcome::UsageError;
  r.message = std::move(message);
  return r;
}

// A whole number from digits only, at most `max`; false otherwise.
bool whole_number(const std::string& text, uint64_t max, uint64_t* out) {
  // Nineteen digits make at most 9999999999999999999, below the 18446744073709551615 a uint64_t
  // holds, so the sum below cannot overflow. Leading zeros count as digits: a 5 written with
  // twenty digits is refused.
  if (text.empty() || text.size() > 19) return false;
  uint64_t v = 0;
  for (char c : text) {
    // Signs, blanks and points fail here, so -1 and 1.5 are no numbers.
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  // The result is stored only after this test, so a refused text leaves the caller's value, often
  // a field of the RunOptions, as it was.
  if (v > max) return false;
  *out = v;
  return true;
}

// What an option does, apart from its spelling: kOptions ties the names to these values and the
// apply functions switch on them. A new option needs a value here, a row in kOptions and a case in
// apply_option(); without the case it is accepted and does nothing, as that switch falls through
// to success.
enum class Opt {
  Output, Stopwords, NoStopwords, Quiet, Verbose, Help, Version, Rules, Unicode, Classic, Csv,
  NoCsv, Report, NoReport, Lean, Full, Memory, Threads, Force, DropNumbers, KeepRtWord, Case,
  By, Tz, Top, Network, MinWeight, TopNodes, Ngrams, Format, ShortLinks, KeepDuplicates, Retweets,
  Strict, TextField, TextColumn, DateColumn, LangColumn, AuthorColumn, Recursive
};

struct OptionName {
  char short_name;  // 0: none
  std::string_view long_name;
  Opt opt;
  // When set, the parser takes the text after = or the next argument as the value; when not, a
  // long option written with = is an error.
  bool takes_value;
};

// Searched from the top for an exact name, so the order of the rows does not matter as long as no
// name comes twice.
constexpr OptionName kOptions[] = {
    {'o', "output", Opt::Output, true},
    {'s', "stopwords", Opt::Stopwords, true},
    {0, "no-stopwords", Opt::NoStopwords, false},
    {'q', "quiet", Opt::Quiet, false},
    {0, "verbose", Opt::Verbose, false},
    {'h', "help", Opt::Help, false},
    {'V', "version", Opt::Version, false},
    {0, "rules", Opt::Rules, true},
    {'u', "unicode", Opt::Unicode, false},
    {0, "classic", Opt::Classic, false},
    {0, "csv", Opt::Csv, false},
    {0, "no-csv", Opt::NoCsv, false},
    {0, "report", Opt::Report, false},
    {0, "no-report", Opt::NoReport, false},
    {0, "lean", Opt::Lean, false},
    {0, "full", Opt::Full, false},
    {0, "memory", Opt::Memory, true},
    {0, "threads", Opt::Threads, true},
    {0, "force", Opt::Force, false},
    {0, "drop-numbers", Opt::DropNumbers, false},
    {0, "keep-rt-word", Opt::KeepRtWord, false},
    {0, "case", Opt::Case, true},
    {0, "by", Opt::By, true},
    {0, "tz", Opt::Tz, true},
    {0, "top", Opt::Top, true},
    {0, "network", Opt::Network, true},
    {0, "min-weight", Opt::MinWeight, true},
    {0, "top-nodes", Opt::TopNodes, true},
    {0, "ngrams", Opt::Ngrams, true},
    {0, "format", Opt::Format, true},
    {0, "short-links", Opt::ShortLinks, false},
    {0, "keep-duplicates", Opt::KeepDuplicates, false},
    {0, "retweets", Opt::Retweets, true},
    {0, "strict", Opt::Strict, false},
    {0, "text-field", Opt::TextField, true},
    {0, "text-column", Opt::TextColumn, true},
    {0, "date-column", Opt::DateColumn, true},
    {0, "lang-column", Opt::LangColumn, true},
    {0, "author-column", Opt::AuthorColumn, true},
    {'r', "recursive", Opt::Recursive, false},
};

// The options of the analyses; an empty string for success, else the
// message.
std::string apply_analysis(Opt opt, const std::string& value, RunOptions& o) {
  uint64_t n = 0;
  switch (opt) {
    case Opt::By:
      // The text is stored rather than the GroupKey. This test is what lets missing_post_field()
      // and AnalysesHook use the result of parse_group_key() without looking whether there is one.
      if (!parse_group_key(value))
        return "--by needs day, week, month, hour, lang or author, not '" + value + "'";
      // A key given twice is kept once, at its first place: --by day --by lang --by day leaves
      // day, lang.
      if (std::find(o.group_by.begin(), o.group_by.end(), value) == o.group_by.end())
        o.group_by.push_back(value);
      break;
    case Opt::Tz: {
      // The offset is kept in minutes east of UTC: +02:00 gives 120 and -05:30 gives -330.
      const std::optional<int> tz = parse_tz_offset(value);
      if (!tz) return "--tz needs an offset such as +02:00 or -05:30, not '" + value + "'";
      o.tz_minutes = *tz;
      break;
    }
    case Opt::Top:
      // 0 passes and stands for all words; the largest number taken is 2 to the 40th.
      if (!whole_number(value, uint64_t{1} << 40, &o.top))
        return "--top needs a number of words (0: all), not '" + value + "'";
      break;
    case Opt::Network:
      // Each name sets its own flag, so giving the option twice can ask for both networks.
      if (value == "hashtags") o.hashtag_network = true;
      else if (value == "mentions") o.mention_network = true;
      else return "--network needs hashtags or mentions, not '" + value + "'";
      break;
    case Opt::MinWeight:
      // A 0 has already been stored when it is refused, but the error result is built afresh and
      // does not carry these options.
      if (!whole_number(value, uint64_t{1} << 40, &o.min_weight) || o.min_weight == 0)
        return "--min-weight needs a number from 1 up, not '" + value + "'";
      break;
    case Opt::TopNodes:
      if (!whole_number(value, uint64_t{1} << 40, &o.top_nodes))
        return "--top-nodes needs a number of nodes (0: all), not '" + value + "'";
      break;
    case Opt::Ngrams:
      // 6 fails on the maximum and 1 on the second test, so n is from 2 to 5 and fits the int it
      // is cast to.
      if (!whole_number(value, 5, &n) || n < 2)
        return "--ngrams needs a length from 2 to 5, not '" + value + "'";
      if (std::find(o.ngrams.begin(), o.ngrams.end(), static_cast<int>(n)) == o.ngrams.end())
        o.ngrams.push_back(static_cast<int>(n));
      break;
    default: break;
  }
  return {};
}

// The analyses ask for fields of the posts that text input does not have
// (a line is a post's text and nothing else); the message names the
// first, or is empty.
// The names of the word rules and of the letter cases, as options give them.
constexpr std::pair<std::string_view, WordRules> kRuleNames[] = {
    {"tweet", WordRules::Tweet}, {"unicode", WordRules::Unicode}, {"classic", WordRules::Ascii}};
constexpr std::pair<std::string_view, LetterCase> kCaseNames[] = {
    {"upper", LetterCase::Upper}, {"lower", LetterCase::Lower}, {"keep", LetterCase::Keep}};

// Finds a value by its exact name, letter case included. N comes from the table itself, so a row
// can be added without a count to keep in step. When no name fits, *out is left alone and the
// caller words the message.
template <class T, size_t N>
bool named_value(const std::pair<std::string_view, T> (&names)[N], const std::string& text, T* out) {
  for (const auto& [name, value] : names) {
    if (name == text) {
      *out = value;
      return true;
    }
  }
  return false;
}

// What the options given ask that the run cannot do: the lean run's
// choices in the full run, the tweet rules' choices under other rules.
std::string conflict(const RunOptions& o, bool lean_choice, bool tweet_choice) {
  // lean_choice says that an option was given, o.lean how the run ended up. So --threads 2 --full
  // fails in either order, while --classic --lean --threads 2 passes because --lean came after
  // --classic.
  if (lean_choice && !o.lean)
    return "--threads and --memory apply to the lean run only; the full run (--full, "
           "--classic) counts in one thread";
  // The same test for the rules: --case lower --unicode fails, and --unicode --case lower --rules
  // tweet passes.
  if (tweet_choice && o.rules != WordRules::Tweet)
    return "--case, --keep-rt-word and --drop-numbers apply to the tweet rules only";
  return {};
}

// Abbreviations are not known: --out does not find output. The pointer goes into the static table,
// so callers may keep it, and null means there is no such option.
const OptionName* find_long(std::string_view name) {
  for (const OptionName& o : kOptions)
    if (o.long_name == name) return &o;
  return nullptr;
}

// Options without a short form hold 0 here, which no letter of an argument equals.
const OptionName* find_short(char c) {
  for (const OptionName& o : kOptions)
    if (o.short_name == c) return &o;
  return nullptr;
}

// Applies one of the readers' options; an empty string for success,
// else the message.
std::string apply_read_option(const OptionName& name, const std::string& value, ReadOptions* r) {
  switch (name.opt) {
    case Opt::Format:
      if (value == "auto") r->format = InputFormat::Auto;
      else if (value == "text") r->format = InputFormat::Text;
      else if (value == "json") r->format = InputFormat::Json;
      else if (value == "csv") r->format = InputFormat::Csv;
      else return "--format is auto, text, json or csv, not '" + value + "'";
      break;
    case Opt::ShortLinks: r->short_links = true; break;
    case Opt::KeepDuplicates: r->keep_duplicates = true; break;
    case Opt::Retweets:
      if (value == "keep") r->retweets = RetweetFilter::Keep;
      else if (value == "drop") r->retweets = RetweetFilter::Drop;
      else if (value == "only") r->retweets = RetweetFilter::Only;
      else return "--retweets is keep, drop or only, not '" + value + "'";
      break;
    case Opt::Strict: r->strict = true; break;
    case Opt::TextField:
    case Opt::TextColumn:
    case Opt::DateColumn:
    case Opt::LangColumn:
    case Opt::AuthorColumn: {
      // An empty name, as in --text-column=, is refused before the field is touched. The message
      // takes the option's name from the table, so one line serves the five options.
      if (value.empty()) return "--" + std::string(name.long_name) + " needs a name";
      // The five options differ only in the string they fill, so it is picked here and written
      // once. The last branch stands for AuthorColumn: another option added to the labels above
      // needs a branch of its own, or it would overwrite the author's column.
      std::string* field = name.opt == Opt::TextField    ? &r->text_field
                           : name.opt == Opt::TextColumn ? &r->text_column
                           : name.opt == Opt::DateColumn ? &r->date_column
                           : name.opt == Opt::LangColumn ? &r->lang_column
                                                         : &r->author_column;
      *field = value;
      break;
    }
    case Opt::Recursive: r->recursive = true; break;
    // apply_option() sends only the readers' options here; another one would change nothing and
    // count as success.
    default: break;
  }
  return {};
}

// The options as they are read, and what the checks at the end need.
struct ParseState {
  // A reference into the ParseResult being built, so that an option takes effect as soon as it is
  // applied. The state must not outlive that result.
  RunOptions& options;
  // Stays set once the option was seen, so --stopwords and --no-stopwords exclude each other in
  // either order.
  bool stopwords_given = false;
  bool lean_choice = false;   // --threads or --memory
  bool tweet_choice = false;  // --case, --keep-rt-word or --drop-numbers
};

// Applies one option; an empty string for success, else the message.
std::string apply_option(const OptionName& name, const std::string& value, ParseState& st) {
  RunOptions& o = st.options;
  switch (name.opt) {
    case Opt::Output:
      // Reached by --output= or by an empty argument after -o.
      if (value.empty()) return "the output directory name is empty";
      o.output_dir = value;
      break;
    case Opt::Stopwords:
      if (value.empty()) return "the stop-word file name is empty";
      o.stopwords = value;
      st.stopwords_given = true;
      break;
    case Opt::NoStopwords: o.no_stopwords = true; break;
    case Opt::Quiet: o.quiet = true; break;
    case Opt::Verbose: o.verbose = true; break;
    case Opt::Rules:
      if (!named_value(kRuleNames, value, &o.rules))
        return "--rules needs tweet, unicode or classic, not '" + value + "'";
      break;
    // Writes the same field as --rules, so the last of the two given decides.
    case Opt::Unicode: o.rules = WordRules::Unicode; break;
    case Opt::Classic:
      // A bundle of settings applied at its place among the arguments: --classic --csv writes the
      // CSV, --csv --classic does not. The same goes for --report and --lean.
      o.rules = WordRules::Ascii;
      o.lean = o.csv = o.report = false;
      break;
    case Opt::Csv: o.csv = true; break;
    case Opt::NoCsv: o.csv = false; break;
    case Opt::Report: o.report = true; break;
    case Opt::NoReport: o.report = false; break;
    case Opt::Lean: o.lean = true; break;
    case Opt::Full: o.lean = false; break;
    case Opt::Force: o.force = true; break;
    // Sets the option and notes for conflict() that a choice of the tweet rules was made. The
    // rules are not tested here because --rules may still follow.
    case Opt::DropNumbers: o.tweet.drop_numbers = st.tweet_choice = true; break;
    case Opt::KeepRtWord: o.tweet.keep_rt_word = st.tweet_choice = true; break;
    case Opt::Case:
      if (!named_value(kCaseNames, value, &o.tweet.letter_case))
        return "--case needs upper, lower or keep, not '" + value + "'";
      st.tweet_choice = true;
      break;
    case Opt::Memory: {
      uint64_t mb = 0;
      // The bound of 2 to the 30th megabytes keeps the amount, counted in bytes, at 2 to the 50th.
      // 0 is a number but no amount of memory, so it is refused separately.
      if (!whole_number(value, 1u << 30, &mb) || mb == 0)
        return "--memory needs a number of megabytes, not '" + value + "'";
      o.memory_mb = mb;
      st.lean_choice = true;
      break;
    }
    case Opt::Threads: {
      uint64_t n = 0;
      // 0 is accepted here, unlike for --memory, and the maximum makes the cast to unsigned exact.
      if (!whole_number(value, 1024, &n))
        return "--threads needs a number from 0 to 1024, not '" + value + "'";
      o.threads = static_cast<unsigned>(n);
      st.lean_choice = true;
      break;
    }
    case Opt::By:
    case Opt::Tz:
    case Opt::Top:
    case Opt::Network:
    case Opt::MinWeight:
    case Opt::TopNodes:
    // The message, or the empty string, goes back to the parser unchanged.
    case Opt::Ngrams: return apply_analysis(name.opt, value, o);
    case Opt::Format:
    case Opt::ShortLinks:
    case Opt::KeepDuplicates:
    case Opt::Retweets:
    case Opt::Strict:
    case Opt::TextField:
    case Opt::TextColumn:
    case Opt::DateColumn:
    case Opt::LangColumn:
    case Opt::AuthorColumn:
    case Opt::Recursive: return apply_read_option(name, value, &o.read);
    // parse_command_line() returns for these two before it applies anything, so there is nothing
    // left to do.
    case Opt::Help:
    case Opt::Version: break;
  }
  return {};
}

}  // namespace

// Reads the arguments once from left to right, then checks what the options say together. args
// must start after the program's name, since args[0] is read like the others and would be taken
// for an input file.
ParseResult parse_command_line(const std::vector<std::string>& args) {
  ParseResult r;
  RunOptions& o = r.options;
  // The command line's defaults: the tweet rules, the lean run, the CSV
  // and the report.
  o.rules = WordRules::Tweet;
  o.lean = o.csv = o.report = true;
  std::vector<std::string> files;
  // st refers to r.options, so applying an option changes the result directly. The returns for
  // errors, help and version build a new ParseResult and leave these half-read options behind.
  ParseState st{o};
  bool options_end = false;
  auto apply = [&st](const OptionName& name, const std::string& value) {
    return apply_option(name, value, st);
  };

  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone - is an input, not an option. An empty argument is caught before a[0] is looked at
    // and gets its own message after the loop. Files and options may be mixed: posts.txt --top 5
    // reads like --top 5 posts.txt.
    if (options_end || a == "-" || a.empty() || a[0] != '-') {
      files.push_back(a);
      continue;
    }
    // Only the first -- is dropped; a second one meets options_end and becomes a file name.
    if (a == "--") {
      options_end = true;
      continue;
    }
    if (a.compare(0, 2, "--") == 0) {
      const size_t eq = a.find('=');
      // The name lies between the dashes and the first =. For --top=5, eq is 5 and the key is the
      // 3 characters from position 2, top; without = it runs to the end.
      const std::string_view key = std::string_view(a).substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
      const OptionName* name = find_long(key);
      if (name == nullptr) return usage_error("unknown option '" + a + "'");
      // Help and version end the parse at once, and later arguments are not read: --help --bogus
      // shows the help, --bogus --help is an error.
      if (name->opt == Opt::Help) return ParseResult{ParseOutcome::Help, {}, {}};
      if (name->opt == Opt::Version) return ParseResult{ParseOutcome::Version, {}, {}};
      std::string value;
      if (name->takes_value) {
        if (eq != std::string::npos) {
          // Only the first = splits, so --text-field=a=b gives a=b. --output= gives an empty
          // value, which is left to apply_option() to refuse.
          value = a.substr(eq + 1);
        } else if (i + 1 < args.size()) {
          // The next argument is the value whatever it looks like: --output --quiet names a
          // directory --quiet. Moving i on keeps the outer loop from reading it again.
          value = args[++i];
        } else {
          return usage_error("option '" + a + "' needs a value");
        }
      } else if (eq != std::string::npos) {
        return usage_error("option '--" + std::string(key) + "' takes no value");
      }
      if (std::string m = apply(*name, value); !m.empty()) return usage_error(m);
      continue;
    }
    // Short options, which may be grouped (-qu); one that takes a value
    // takes the rest of the argument or the next one (-oDIR, -o DIR).
    for (size_t k = 1; k < a.size(); ++k) {
      const OptionName* name = find_short(a[k]);
      if (name == nullptr) return usage_error(std::string("unknown option '-") + a[k] + "'");
      // The letters before this one have been applied by now, but the new result drops them: -qh
      // is just the help.
      if (name->opt == Opt::Help) return ParseResult{ParseOutcome::Help, {}, {}};
      if (name->opt == Opt::Version) return ParseResult{ParseOutcome::Version, {}, {}};
      std::string value;
      if (name->takes_value) {
        if (k + 1 < a.size()) {
          // There is no = form for short options: -o=DIR gives the value =DIR.
          value = a.substr(k + 1);
        } else if (i + 1 < args.size()) {
          value = args[++i];
        } else {
          return usage_error(std::string("option '-") + a[k] + "' needs a value");
        }
        // The value has used up the argument, so the loop over its letters must end here;
        // otherwise the D of -oDIR would be looked up as an option.
        k = a.size();
      }
      if (std::string m = apply(*name, value); !m.empty()) return usage_error(m);
    }
  }
  if (st.stopwords_given && o.no_stopwords)
    return usage_error("--stopwords and --no-stopwords exclude each other");
  // o.lean and o.rules are final only now, after the last argument.
  if (std::string m = conflict(o, st.lean_choice, st.tweet_choice); !m.empty())
    return usage_error(m);
  // An empty args also ends here, as a usage error.
  if (files.empty()) return usage_error("no input file given");
  for (const std::string& f : files)
    if (f.empty()) return usage_error("an input file name is empty");
  // The first input is given twice, alone and at the head of the list.
  o.input = files[0];
  o.inputs = files;
  // Text input has no fields; the formats of the inputs are known once
  // they are opened, unless --format says.
  if (o.read.format == InputFormat::Text) {
    // Only --format text settles the matter here. With auto the format is still open, and JSON or
    // CSV posts may have the fields.
    if (std::string m = missing_post_field(o); !m.empty()) return usage_error(m);
  }
  r.outcome = ParseOutcome::Run;
  return r;
}

// The loop returns on its first key, because whichever key it is needs a field that text input
// lacks: --by week names the time, --by author the author. Without a key the network of mentions
// is looked at, whose edges start at an author. Hashtags are found in the text itself, so that
// network passes.
std::string missing_post_field(const RunOptions& o) {
  for (const std::string& key : o.group_by) {
    // The result is used without a test, so the keys must have come through apply_analysis().
    const GroupKey k = *parse_group_key(key);
    const char* field = is_period(k) ? "time" : k == GroupKey::Lang ? "language" : "author";
    return "--by " + key + " needs each post's " + field +
           ", and text input has none (one post per line, nothing else)";
  }
  if (o.mention_network)
    return "--network mentions needs each post's author, and text input has none";
  return {};
}

std::string version_text() {
  return std::string("zembar ") + kProgramVersion + "\n" + kBuildFeatures;
}

// The part before the brackets repeats the first line of help_text(); a change to the usage
// belongs in both.
std::string usage_hint() {
  return "Usage: zembar [OPTIONS] FILE|DIR|- ...   (zembar --help for more)\n";
}

// Written by hand, not drawn from kOptions, so a new option or a changed default or limit must be
// entered here as well. The pieces form one string literal, so a line without its own \n runs into
// the next.
std::string help_text() {
  return "Usage: zembar [OPTIONS] FILE|DIR|- ...\n"
         "       zembar                 (no arguments: the interactive dialogue)\n"
         "\n"
         "Counts the words of posts and writes the frequency list as lotisk.dbf and\n"
         "lotisk.txt, with one table and one fixed-width text per category (hashtag,\n"
         "atsign, a_sand, cashtag, emoji, word, http), lotisk.csv and report.html.\n"
         "FILE is a text file of one post a line, the platforms' JSON (Twitter v1.1\n"
         "and v2, Bluesky, Mastodon) or a CSV/TSV export, plain or compressed (gzip,\n"
         "bzip2, xz, zstd); DIR gives its files; - reads standard input.  Several\n"
         "inputs are counted together.\n"
         "\n"
         "Options:\n"
         "  -o, --output DIR      write the results in DIR (created when missing;\n"
         "                        default: the current directory)\n"
         "  -s, --stopwords FILE  leave out the words listed in FILE (default:\n"
         "                        stopword.txt in the output directory, when it exists)\n"
         "      --no-stopwords    use no stop-word list\n"
         "  -q, --quiet           no progress line and no summary\n"
         "      --verbose         add the calling levels to an error message\n"
         "      --rules NAME      the word rules: tweet (the default: hashtags, @-names,\n"
         "                        cashtags, links and emoji, then the words of every\n"
         "                        script), unicode, or classic (A-Z and 0-9 only)\n"
         "  -u, --unicode         the same as --rules unicode\n"
         "      --case CASE       tweet rules: upper (the default), lower or keep\n"
         "      --keep-rt-word    tweet rules: count the RT of \"RT @name:\"\n"
         "      --drop-numbers    tweet rules: leave out the words that are numbers\n"
         "      --no-csv          do not write lotisk.csv\n"
         "      --no-report       do not write report.html\n"
         "      --full            the full run: also the work tables and indexes\n"
         "                        (about 100 times the input in disk space)\n"
         "      --lean            results only, counted in memory (the default)\n"
         "      --memory MB       memory for the lean run before it spills (default 256)\n"
         "      --threads N       counting threads of the lean run (default: one per core)\n"
         "      --force           the full run even when the disk seems too small for\n"
         "                        its work files\n"
         "      --classic         the earlier default: --rules classic --full, no CSV\n"
         "                        and no report (--csv and --report add them)\n"
         "      --format F        auto (default: by content), text, json or csv\n"
         "  -r, --recursive       a DIR's sub-folders too\n"
         "      --short-links     keep t.co and Bluesky links as written\n"
         "      --keep-duplicates count a post again when its id was seen before\n"
         "      --retweets R      keep (default), drop or only\n"
         "      --strict          an invalid JSON line or CSV record is an error\n"
         "      --text-field A.B  the text of JSON values of another shape\n"
         "      --text-column NAME, --date-column NAME, --lang-column NAME,\n"
         "      --author-column NAME  the CSV columns (default: by their usual names)\n"
         "\n"
         "Analyses:\n"
         "      --ngrams N        also ngrams_N.csv: runs of N words (2 to 5; repeatable)\n"
         "      --network hashtags  also hashtags.gexf and hashtag_pairs.csv: hashtags of\n"
         "                        the same post\n"
         "      --network mentions  also mentions.gexf and mention_pairs.csv: author to\n"
         "                        @-name (needs posts with authors)\n"
         "      --min-weight N    leave out edges of fewer posts (default 1)\n"
         "      --top-nodes N     keep the N most frequent nodes (default 1000; 0 all)\n"
         "      --by KEY          also by_KEY.csv: words per day, week, month, hour, lang\n"
         "                        or author (repeatable; needs posts with those fields)\n"
         "      --tz +HH:MM       periods in this offset from UTC (default +00:00)\n"
         "      --top N           words per group (default 100; 0 all)\n"
         "\n"
         "  -h, --help            show this help and exit\n"
         "  -V, --version         show the version and exit\n"
         "  --                    end of the options (for a FILE that starts with -)\n"
         "\n"
         "Later options override earlier ones.  The progress line and the summary\n"
         "go to standard error.\n"
         "Exit status: 0 done, 1 run-time error, 2 usage error,\n"
         "130, 143, 129 interrupted by SIGINT (Ctrl+C), SIGTERM, SIGHUP.\n"
         "The full run's work files take 1371 bytes a line and 611 bytes a word of\n"
         "the input; it refuses to start without that much free space (the lean run\n"
         "needs none).\n"
         "More in the manual: man zembar\n";
}

}  // namespace zb
