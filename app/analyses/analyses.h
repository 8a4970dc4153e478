// The counts beyond the one frequency list: words by period, language or
// author; the hashtag and mention networks; n-grams.
//
// The analyses read posts, not files: a counting thread hands each post to
// its own PostCounter as the words the word rules gave it (extract_line)
// with whatever is known of its time, language and author, so any run that
// counts words can count these beside them.  Every count is a KeyTable of
// its KeyChannel (key_counts.h), whose parts all threads share: past the
// memory budget a part is spilled, so memory stays bounded however many
// groups, pairs or n-grams there are.  finish() merges them and writes the files
// of analysis_files.h into the output folder, and returns what the report
// and the summary show.
//
// What is counted:
//   - groups: per key, each post counts once under its group (a period of
//     its time, its language, its author; the empty group when it has no
//     such field), and each of its words under that group.  The rows are
//     the words the stop rule keeps; a group's percentages are of all its
//     words.  Groups come in key order for periods, by falling post count
//     (equal counts in key order) for languages and authors; within a
//     group the words by falling count, equal counts by word, the first
//     `top` of them (0: all).
//   - hashtags: nodes are the hashtags with their occurrences (count) and
//     posts (tweets); an undirected edge joins two hashtags of one post,
//     its weight the posts holding both.
//   - mentions: nodes are authors (written as the @-name the word rules
//     make of "@" + author) and @-names, with the posts they take part in;
//     a directed edge goes from a post's author to each @-name of the post
//     other than the author, its weight the posts.  Posts without author
//     give none.
//   Of either network the `top_nodes` most frequent nodes are kept (by
//   count, equal counts by name; 0: all), and the edges between kept nodes
//   weighing at least min_weight, heaviest first (equal weights by source,
//   then target).
//   - n-grams of length N: every N consecutive ordinary words of a post
//     (an @-name, hashtag, &-word, link or emoji between them breaks the
//     sequence) whose first and last word the stop rule keeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/analyses/key_counts.h"
#include "app/analyses/key_hash.h"
#include "app/analyses/period_keys.h"
#include "app/analyses/word_ids.h"
#include "app/outputs/analysis_results.h"
#include "app/rules/word_rules.h"

namespace zb {

struct AnalysisOptions {
  std::vector<GroupKey> by;  // each key once, in the order asked
  int tz_minutes = 0;        // periods shifted east of UTC by this
  size_t top = 100;          // words per group; 0: all
  bool hashtags = false;     // the hashtag network
  bool mentions = false;     // the mention network
  uint64_t min_weight = 1;
  size_t top_nodes = 1000;  // 0: all
  std::vector<int> ngrams;  // lengths, 2 to 5, each once
  bool any() const { return !by.empty() || hashtags || mentions || !ngrams.empty(); }
};

// One post as the analyses read it.
struct PostWords {
  const LineWords* words = nullptr;  // its words, as extract_line gave them
  std::optional<int64_t> time;       // seconds since 1970-01-01 00:00 UTC
  std::string_view lang;             // empty: not known
  std::string_view author;           // empty: not known
  // Per word, where the counting that reads the post keeps its number
  // (0: not yet there; word_table.h), or null: the counter looks every
  // word up.
  uint32_t* const* numbers = nullptr;
};

class Analyses;

// The counts of one counting thread.
class PostCounter {
 public:
  // post: the post's number, rising with every post the thread adds.
  void add(const PostWords& p, uint64_t post);

 private:
  friend class Analyses;
  PostCounter(Analyses& a, size_t flush_bytes, size_t cache_bytes);
  void groups(const PostWords& p, uint64_t post);
  void hashtags(const PostWords& p, uint64_t post);
  void mentions(const PostWords& p, uint64_t post);
  void ngrams_of(const PostWords& p, uint64_t post);
  // The head of a post's keys under a group key: the group's name and
  // the NUL, with their hash and the name's number; the heads of the
  // groups seen last are kept, kHeads per group key, by period or name.
  static constexpr size_t kHeads = 64;
  struct Head {
    std::string key;
    KeyHash hash;
    int64_t unit = 0;     // of a period: the day (the hour for hours) it was made for
    bool period = false;  // a period's, made for unit
    uint32_t id = 0;      // the number of the group's name (0: none)
    bool made = false;
  };
  const Head& head_of(size_t g, const PostWords& p);
  void add_pair(KeyBuffer& pairs, std::string_view a, std::string_view b, uint64_t post);
  // A word picked from a post, with its number.
  struct Picked {
    std::string_view word;
    uint32_t id;
    bool operator<(const Picked& o) const { return word < o.word; }
    bool operator==(const Picked& o) const { return word == o.word; }
  };
  // Adds each picked word as a node key, with its occurrences (picked in
  // byte order), and leaves each of them once.
  void add_nodes(KeyBuffer& nodes, uint64_t post);
  void add_pair(KeyBuffer& pairs, const Picked& a, const Picked& b, uint64_t post);

  Analyses& a_;
  std::vector<std::unique_ptr<KeyBuffer>> tables_;  // in the order of Analyses::channels_
  std::vector<Head> heads_;                          // kHeads per group key
  std::vector<WordCategory> cats_;
  std::vector<bool> stopped_;
  WordIdCache cache_;
  std::vector<uint32_t> ids_;  // of the post's words (0: none)
  std::vector<std::pair<uint32_t, uint32_t>> counted_;  // the post's numbers, once, with their occurrences
  std::vector<IdKey> keys_;  // of the post's n-grams of one length
  std::vector<Picked> picked_;
  std::vector<std::string_view> pieces_;  // of an n-gram's key
  std::string key_;
  LineWords author_words_;
  std::string me_;
  uint64_t posts_without_author_ = 0;
};

class Analyses {
 public:
  // stopped: the stop rule on a word (true: the word goes), called from
  // the counting threads at once; empty when nothing is stopped.
  Analyses(AnalysisOptions options, WordRules rules,
           std::function<bool(std::string_view)> stopped = {});
  ~Analyses();

  // Opens the spill files in dir and makes one counter per thread, all
  // of them keeping to budget bytes.
  Status open(const std::string& dir, unsigned threads, size_t budget);
  PostCounter& counter(unsigned thread) { return *counters_[thread]; }

  // Once every counter is done: writes the files into dir and fills
  // results.  watched: the words whose counts over the periods the
  // report draws.  False with a message when a file or spill file could
  // not be written.
  bool finish(const std::string& dir, const MergeLimits& limits,
              const std::vector<std::string>& watched, AnalysisResults* results, std::string* error,
              const std::function<void()>& poll = {});
  // finish() in three calls, so that its work goes on beside the caller's:
  // begin_finish() starts the steps that need no watched words, each on
  // a thread of its own; watch() starts the others (once; later calls do
  // nothing); end_finish() waits for all of them, calling poll meanwhile,
  // and tells as finish() does.  Dropping the Analyses stops a finish
  // under way and waits for its threads.
  void begin_finish(const std::string& dir, const MergeLimits& limits, AnalysisResults* results);
  void watch(const std::vector<std::string>& watched);
  bool end_finish(std::string* error, const std::function<void()>& poll = {});

  const AnalysisOptions& options() const { return options_; }
  // The names of the files finish() writes.
  std::vector<std::string> file_names() const;
  // Bytes and runs the spill files took.
  uint64_t spill_bytes() const;
  uint64_t spill_runs() const;

 private:
  friend class PostCounter;
  enum class Kind { Group, HashtagNodes, HashtagPairs, MentionNodes, MentionPairs, Ngram };
  struct Channel {
    Kind kind = Kind::Group;
    int arg = 0;  // the index into options_.by, or the n-gram length
    KeyChannel keys;
  };
  // The renames that put a step's files into place, once all are written.
  using Commits = std::vector<std::function<bool(std::string*)>>;
  bool finish_groups(size_t channel, const std::string& dir, const MergeLimits& limits,
                     const std::vector<std::string>& watched, AnalysisResults::Grouping* out,
                     Commits* later, std::string* error, const std::function<void()>& poll);
  bool finish_network(bool mentions, const std::string& dir, const MergeLimits& limits,
                      AnalysisResults::Network* out, Commits* later, std::string* error,
                      const std::function<void()>& poll);
  bool finish_ngrams(size_t channel, const std::string& dir, const MergeLimits& limits,
                     AnalysisResults::Ngrams* out, Commits* later, std::string* error,
                     const std::function<void()>& poll);

  AnalysisOptions options_;
  WordRules rules_;
  std::function<bool(std::string_view)> stopped_;
  std::vector<std::unique_ptr<Channel>> channels_;
  // Where the channels of each kind start (groups at 0, one per key;
  // n-grams one per length); npos when not asked for.
  static constexpr size_t npos = static_cast<size_t>(-1);
  size_t hashtag_channel_ = npos, mention_channel_ = npos, ngram_channel_ = npos;
  std::vector<std::unique_ptr<PostCounter>> counters_;
  std::unique_ptr<WordIds> words_;
  uint32_t empty_id_ = 0;  // the number of the empty word
  KeyMemory memory_;
  std::string dir_;
  struct Finishing;
  std::unique_ptr<Finishing> finishing_;
  // Of the finishing steps' files; the steps run at once.
  std::atomic<uint64_t> extra_bytes_{0}, extra_runs_{0};
};

}  // namespace zb
