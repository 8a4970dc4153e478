// The Unicode word rules: words of every script, and emoji.
//
// These are the pieces that the Unicode rule set (word_rules.h) is built
// from.  They work on UTF-8 text that is already well formed (the caller
// drops bad bytes first) and take every character property from ICU.
// A build without ICU has none of them: unicode_available() is false and
// the other functions must not be called.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace zb {

// True when this build carries the Unicode rules.
bool unicode_available();

// True when the Unicode rules can run here: ICU opens its case map, its
// normaliser and its word-break rules with their dictionaries.  Otherwise
// false with the reason (ICU's data missing, say).
bool unicode_ready(std::string* why);

// out := s put in NFC, then upper-cased by the full rules of the root
// locale (so ß becomes SS, and i becomes I in every language).
void nfc_upper(std::string_view s, std::string& out);

// The length in bytes of the emoji at s[i], 0 when none starts there.  An
// emoji is a character shown as emoji by default, or one that may be
// shown so followed by U+FE0F or (when it takes one) by a skin-tone
// modifier; a skin-tone modifier, a U+FE0F and a run of tag characters
// may follow it; U+200D joins further such elements; two
// regional indicators make a flag; 0-9, # and * followed by U+20E3 (with
// or without U+FE0F between) make a keycap.
size_t emoji_length(std::string_view s, size_t i);

// True when the word starts with an emoji (words that hold an emoji are
// that emoji alone).
bool is_emoji_word(std::string_view word);

// The full-width tag signs ＃ and ＠ become # and @, in place.  Pure byte
// work: a build without ICU has it too.
void fold_tag_signs(std::string& s);

// The character filter: every kind of white space becomes one blank per
// character; letters of every script, decimal digits of every script, the
// combining marks and the characters kept inside tags (ZWNJ, ZWJ, the
// Hebrew geresh, gershayim and maqaf, the middle dots, the wave dashes,
// the Tibetan tsheg ...) that follow a kept character, and # & @ _ stay; emoji
// stay whole, with a blank on each side when separate_emoji is set; every
// other character is dropped, joining its neighbours.
void filter_unicode(std::string_view s, std::string& out, bool separate_emoji);

// Splits a filtered text at its blanks.  A run of Chinese, Japanese,
// Thai, Lao, Khmer or Myanmar letters inside a piece is split further by
// the Unicode word-break rules with their dictionaries, and a piece that
// the split leaves holding only characters kept inside words is dropped.
// A tag is never split: a # or @ that starts a piece, or follows
// dictionary text in it, starts a word that runs to the piece's end.
// on_word receives every non-empty word; the views stay valid only during
// the call.
void split_unicode(std::string_view filtered,
                   const std::function<void(std::string_view)>& on_word);

// True when the word starts with decimal digits (of any script) that
// spell a number other than zero.
bool unicode_numeric_word(std::string_view word);

}  // namespace zb
