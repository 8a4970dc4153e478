// The tweet rules: the words of a post as today's posts are written.
//
// A post is read as UTF-8 (bytes that are not UTF-8 are dropped and
// counted), its HTML character references are decoded (char_refs.h) and
// it is put in NFC.  Then, from left to right, the entities are taken
// out first:
//   emoji     a whole emoji sequence (emoji_length of unicode_words.h)
//   hashtag   # or ＃, not after a letter, mark, digit, _, & or a
//             character kept inside tags, then letters, marks, digits, _
//             and those characters, with at least one letter or mark, not
//             followed by # or ＃ or "://": stored as # and the tag
//   mention   @ or ＠, not after an ASCII letter or digit or one of
//             _!#$%&*@＠ (RT@name counts), then 1 to 20 of A-Z a-z 0-9 _,
//             not followed by another of those, by @ or ＠, by a Latin
//             accented letter or by "://": stored as @ and the name
//   cashtag   $ after a blank or the start, 1 to 6 ASCII letters, maybe _
//             or . and 1 or 2 letters, then the end, a blank or
//             punctuation: stored as $ and the letters
//   link      http://, https:// or www. (any case), not after an ASCII
//             letter or digit, to the next blank; it ends with its host
//             when no / ? or # follows the host, the host ends where a
//             host name cannot go on (a last label that turns from ASCII
//             to other letters ends at the turn: http://example.comだよね
//             is http://example.com), a t.co path holds letters and digits
//             only, and trailing . , ; : ! ? ] } ' " » … ’ ” and an unmatched
//             ) are left out
// The text between entities is split by the Unicode word-break rules
// (ICU's iterator with its dictionaries for Chinese, Japanese, Thai, Lao,
// Khmer and Myanmar): every span it marks as a word, a number, letters,
// kana or ideographs is a word; punctuation and symbols separate, @
// among them (a word that would start with www. is split after it, since
// only links do, and a span begins at its first letter, digit, mark or
// connector).  Every word but a link is then put in the case asked for
// by the root locale (upper by default); a link keeps its case.  A post
// that starts with "RT @name:" does not count the RT unless asked.
//
// A build without ICU has none of this: tweet_rules_available() is false
// and the other functions but tweet_link_word() must not be called.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "app/rules/word_rules.h"

namespace zb {

// True when this build carries the tweet rules (it has ICU).
bool tweet_rules_available();

// The words of one post: line is the whole post without its line end, of
// any length.  Fills out as extract_line() does: the words in the order
// of the post, each cut to 100 bytes on a character boundary; the link
// text is the post's links joined by " + ", cut likewise, and the link
// words carry it; invalid_bytes counts the bytes dropped as not UTF-8.
void extract_tweet(std::string_view line, const TweetOptions& options, LineWords& out);

// True when the word is a link of the tweet rules: it starts with
// http://, https:// or www. in any case.  No other word of the rules does.
bool tweet_link_word(std::string_view word);

// True when the word is a number: it starts with a decimal digit of any
// script and holds only digits and the separators the word-break rules
// keep between digits (3.5, 1,000, ١٢٣).  An emoji keycap is no number.
bool tweet_number_word(std::string_view word);

// The word a line of a stop-word list names under the tweet rules: the
// line without the white space around it, without bytes that are not
// UTF-8, in NFC and in the case asked for.  Empty for a blank line.
std::string tweet_stop_word(std::string_view list_line, const TweetOptions& options);

// The spans (offset, length) of the words of a text without entities, by
// the word-break rules, as extract_tweet() takes them: each from its
// first letter, digit, mark or connector.  The text is
// split at its ASCII blanks and a piece of ASCII only is split by the
// rules written out for ASCII; with icu_only the whole text goes through
// ICU's iterator instead (both give the same spans: the tests and the
// fuzz target compare them).  text must be well-formed UTF-8.
void for_each_plain_word(std::string_view text, bool icu_only,
                         const std::function<void(size_t, size_t)>& on_span);

}  // namespace zb
