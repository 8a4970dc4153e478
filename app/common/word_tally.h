// One distinct word as the counting sees it: how often it occurs, on how
// many lines, the first line it was seen on, and the link text of that
// line when the word is a link word.
//
// A WordTally does not own its bytes: word and link lie side by side at
// text (the word first), in whatever holds the tally (a count table, a
// run being read back, a merge's own buffer).
#pragma once

#include <cstdint>
#include <string_view>

namespace zb {

struct WordTally {
  uint64_t count = 0;
  uint64_t tweets = 0;  // lines that hold the word at least once
  uint64_t first = 0;   // the first line's position in the input (smaller is earlier)
  const char* text = nullptr;
  uint16_t word_len = 0;
  uint16_t link_len = 0;

  std::string_view word() const { return std::string_view(text, word_len); }
  std::string_view link() const { return std::string_view(text + word_len, link_len); }
};

// Byte order of the words, as the word index orders its keys: every byte
// a word can hold sorts above the blank that pads a key, so a word that
// is a prefix of another sorts first.
inline bool word_before(const WordTally& a, const WordTally& b) { return a.word() < b.word(); }

// The order of the results: falling count, equal counts by word.
inline bool rank_before(const WordTally& a, const WordTally& b) {
  if (a.count != b.count) return a.count > b.count;
  return a.word() < b.word();
}

// Adds other (the same word, counted elsewhere) into into: the counts add
// up, and the earlier first line decides the link text, whose bytes into
// then points to (true when it took other's).
inline bool combine_tally(WordTally& into, const WordTally& other) {
  into.count += other.count;
  into.tweets += other.tweets;
  if (other.first >= into.first) return false;
  into.first = other.first;
  into.text = other.text;
  into.link_len = other.link_len;
  return true;
}

}  // namespace zb
