// The frequency table: counts the word table into lotisk.dbf, one row per
// distinct word in ascending byte order, with the count in NR and the word
// filed under its category column.  Begins and ends with a full reset.
#pragma once

#include <string_view>

namespace zb {

// The category column that a word (its first characters) is filed under:
// "HASHTAG", "ATSIGN", "A_SAND" or "WORD"; a word beginning with HTTP is a
// link word and gives "HTTP".
const char* word_category(std::string_view word);

void frequency_phase();

}  // namespace zb
