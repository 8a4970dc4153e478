// A stop-word list as both runs read it for the lean counts and the
// analyses: each line of the file, read as the line import reads it, gives
// its key (stop_word_key() of run_files.h); stopped() is the run's stop
// rule on a word (stopped_word()), with the list when one was loaded.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>

#include "app/rules/word_rules.h"
#include "runtime/status.h"

namespace zb {

class StopList {
 public:
  StopList(WordRules rules, const TweetOptions& tweet) : rules_(rules), tweet_(tweet) {}

  // Reads the list in the file named; poll is called between reads (the
  // cancel check).  A failure: the file cannot be opened, or read.
  Status load(const std::string& name, void (*poll)() = nullptr);
  bool loaded() const { return loaded_; }
  // True when the rules drop the word.
  bool stopped(std::string_view word) const;
  // True when there is any stop rule at all (stop_rules_apply()).
  bool applies() const;

 private:
  WordRules rules_;
  TweetOptions tweet_;
  bool loaded_ = false;
  std::unordered_set<std::string> keys_;
};

}  // namespace zb
