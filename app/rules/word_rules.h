// The word rules: what one input line gives, under each rule set.
//
// extract_line() is the single place where a line becomes its link text
// and its words; the full run (word table) and the lean run (counts in
// memory) both call it, so both count the same words.  It is a pure
// function of the line's bytes and the rule set; the LineWords it fills
// is reused from line to line so that a line costs no allocation once the
// buffers have grown.
//
// The ASCII rules are the classic cleaning (collect_links, clean_line,
// split_words of word_extract.h): only A-Z, 0-9, #, &, @ and _ survive.
// The Unicode rules read the line as UTF-8 (bytes that are not UTF-8 are
// dropped and counted), put it in NFC and upper case, keep letters and
// digits of every script, split Chinese, Japanese, Thai, Lao, Khmer and
// Myanmar text by dictionary, and make every emoji a word of its own.
// The tweet rules (tweet_words.h) take hashtags, mentions, cashtags,
// links and emoji out of the post first and split the rest by the
// Unicode word-break rules; they read the whole post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/common/run_options.h"  // WordRules, TweetOptions

namespace zb {

// True when the rules read UTF-8 and write it (every rule set but ASCII).
inline bool utf8_rules(WordRules rules) { return rules != WordRules::Ascii; }

// The categories of the words, and so of the result rows and their files.
// Emoji exists only under the Unicode and the tweet rules, Cashtag only
// under the tweet rules.
enum class WordCategory { Hashtag, Atsign, Asand, Word, Link, Emoji, Cashtag };


struct LineWords {
  struct Word {
    uint32_t offset, length;  // in chars
    bool carries_link;        // its row takes the link text: the word contains HTTP
                              // (a link under the tweet rules)
  };
  std::string links;          // the link text, cut to the word width
  std::string chars;          // the words, one after the other
  std::vector<Word> words;    // in the order of the line
  size_t invalid_bytes = 0;   // bytes dropped as not UTF-8 (Unicode and tweet rules)
  std::string text, upper, filtered;  // working buffers

  size_t size() const { return words.size(); }
  std::string_view word(size_t i) const {
    return std::string_view(chars).substr(words[i].offset, words[i].length);
  }
};

// The words of one line: line is the line's bytes without its line end
// (the LINE field of the line table, or the line itself: under the ASCII
// and the Unicode rules only its first 1360 bytes count, as the field
// holds them; the tweet rules read it all).  Every word is cut to the 100
// bytes of the word columns (under the Unicode and the tweet rules on a
// character boundary); the link text likewise.  tweet counts under the
// tweet rules only.
void extract_line(std::string_view line, WordRules rules, LineWords& out,
                  const TweetOptions& tweet = {});

// The category of a stored word: # hashtag, @ name, & word, a word
// beginning with HTTP (any case) a link word, under the Unicode rules an
// emoji, any other an ordinary word.  Under the tweet rules a link starts
// with http://, https:// or www. (tweet_link_word), $ is a cashtag, and
// & starts no category of its own.
WordCategory word_category(std::string_view word, WordRules rules = WordRules::Ascii);

// A stop-word field value cleaned as lines are, without the split: the
// value without trailing blanks, one blank appended, then (Unicode rules)
// NFC and upper case, the normalisations and the character filter.  Under
// the tweet rules the word of tweet_stop_word(), then one blank.
std::string clean_stop_field(std::string_view field, WordRules rules = WordRules::Ascii,
                             const TweetOptions& tweet = {});

// True when the word starts with a number other than zero: VAL above
// zero under the ASCII rules, decimal digits of any script under the
// Unicode rules (where an emoji keycap such as 1️⃣ is no number).  Under
// the tweet rules: the word is a number (tweet_number_word), zero too.
bool numeric_word(std::string_view word, WordRules rules = WordRules::Ascii);

}  // namespace zb
