// The names, widths and shared rules of a run's files.
#include "app/rules/run_files.h"

#include "runtime/strings.h"
#include "runtime/utf8.h"

namespace zb {

const CategoryFile& category_file(WordCategory c) {
  for (const CategoryFile& f : kCategoryColumns) {
    if (f.category == c) return f;
  }
  return kCategoryColumns[0];
}

bool category_in_use(const CategoryFile& c, WordRules rules) {
  return (c.rule_sets & rule_bit(rules)) != 0;
}

bool left_table_in_use(std::string_view table, WordRules rules) {
  for (const CategoryFile& c : kCategoryColumns) {
    if (table == c.base) return category_in_use(c, rules);
  }
  return true;
}

std::vector<std::string> result_file_names(WordRules rules) {
  std::vector<std::string> names = {"lotisk.dbf", "lotisk.txt"};
  for (const CategoryFile& c : kCategoryColumns) {
    if (!category_in_use(c, rules)) continue;
    names.push_back(std::string(c.base) + ".dbf");
    names.push_back(std::string(c.base) + ".txt");
  }
  return names;
}

RunNames run_names(const RunKind& kind) {
  RunNames n;
  for (std::string& r : result_file_names(kind.rules)) n.written.push_back(std::move(r));
  for (const char* t : kLeftTables) {
    // The UTF-8 rules write a code-page file beside every table there;
    // the ASCII rules erase those beside the tables they rewrite.
    if (utf8_rules(kind.rules) || left_table_in_use(t, kind.rules))
      n.written.push_back(std::string(t) + ".cpg");
  }
  std::vector<std::string>& work = kind.lean ? n.leftovers : n.written;
  for (const char* w : kWorkFiles) {
    // Without stop words a run neither writes nor erases stopw.txt.
    if (kind.stop_words || std::string_view(w) != "stopw.txt") work.push_back(w);
  }
  if (kind.lean) {
    // The lean run's marker while it puts its results in place, and the
    // code-page files it writes under their .part names first.
    n.written.push_back(kCommitMarker);
    n.written.push_back(std::string(kCommitMarker) + kPartSuffix);
    for (const char* t : kLeftTables) n.leftovers.push_back(std::string(t) + ".cpg" + kPartSuffix);
  }
  if (kind.lean && kind.csv) n.written.push_back(kCsvFile);
  if (kind.lean && kind.report) n.written.push_back(kReportFile);
  // (The tweet rules have every category: their names are all results'.)
  for (const std::string& r : result_file_names(WordRules::Tweet))
    n.leftovers.push_back(r + kPartSuffix);
  n.leftovers.insert(n.leftovers.end(), std::begin(kTemporaryPatterns),
                     std::end(kTemporaryPatterns));
  return n;
}

bool blank_line(std::string_view field) {
  const size_t k = field.size() < kBlankTest ? field.size() : kBlankTest;
  for (size_t i = 0; i < k; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

std::string stop_field_cleaned(std::string_view field, WordRules rules, const TweetOptions& tweet) {
  std::string v = clean_stop_field(field, rules, tweet);
  v.push_back(' ');
  return v;
}

std::string stop_field_key(std::string_view stored_field, WordRules rules) {
  return rules == WordRules::Tweet ? TRIM(stored_field) : TRIM(UPPER(stored_field));
}

std::string stop_word_key(std::string_view list_line, WordRules rules, const TweetOptions& tweet) {
  const std::string_view field = list_line.substr(0, kStopWidth);
  std::string v = stop_field_cleaned(rules == WordRules::Tweet ? std::string(field) : UPPER(field),
                                     rules, tweet);
  v.resize(field_cut(v, kStopWidth, utf8_rules(rules)));
  return stop_field_key(v, rules);
}

bool stopped_word(std::string_view word, WordRules rules, bool stop_list,
                  const std::function<bool(std::string_view)>& is_stop_word,
                  const TweetOptions& tweet) {
  const bool numbers = rules == WordRules::Tweet ? tweet.drop_numbers : stop_list;
  if (numbers && numeric_word(word, rules)) return true;
  return stop_list && word_category(word, rules) == WordCategory::Word && is_stop_word(word);
}

}  // namespace zb
