// The names, widths and shared rules of a run's files.
#include "app/rules/run_files.h"

#include "runtime/strings.h"

namespace zb {

const CategoryFile& category_file(WordCategory c) {
  for (const CategoryFile& f : kCategoryColumns) {
    if (f.category == c) return f;
  }
  return kCategoryColumns[0];
}

bool category_in_use(const CategoryFile& c, WordRules rules) {
  return !c.unicode_only || rules == WordRules::Unicode;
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

bool blank_line(std::string_view field) {
  const size_t k = field.size() < kBlankTest ? field.size() : kBlankTest;
  for (size_t i = 0; i < k; ++i) {
    if (field[i] != ' ') return false;
  }
  return true;
}

std::string stop_field_cleaned(std::string_view upper_field, WordRules rules) {
  std::string v = clean_stop_field(upper_field, rules);
  v.push_back(' ');
  return v;
}

std::string stop_field_key(std::string_view stored_field) { return TRIM(UPPER(stored_field)); }

std::string stop_word_key(std::string_view list_line, WordRules rules) {
  std::string v = stop_field_cleaned(UPPER(list_line.substr(0, kStopWidth)), rules);
  if (v.size() > kStopWidth) v.resize(kStopWidth);
  return stop_field_key(v);
}

bool stopped_word(std::string_view word, WordRules rules,
                  const std::function<bool(std::string_view)>& is_stop_word) {
  if (numeric_word(word, rules)) return true;
  return word_category(word, rules) == WordCategory::Word && is_stop_word(word);
}

}  // namespace zb
