// The frequency table: counts the word table into lotisk.dbf, one row per
// distinct word in ascending byte order, with the count in NR and the word
// filed under its category column.  Begins and ends with a full reset.
#pragma once

#include <string_view>

#include "app/run_options.h"

namespace zb {

// The category of a word, decided on its first characters: # hashtag,
// @ name, & word, a word beginning with HTTP (any case) a link word, any
// other an ordinary word.
enum class WordCategory { Hashtag, Atsign, Asand, Word, Link };
WordCategory word_category(std::string_view word);

class GatheredKeys;

// word_keys, when given, are the word table's ALLWORDS values gathered by
// the word extraction; the index on the word table is built from them.
void frequency_phase(RunSummary* summary = nullptr, GatheredKeys* word_keys = nullptr);

}  // namespace zb
