// The frequency table: counts the word table into lotisk.dbf, one row per
// distinct word in ascending byte order, with the count in NR and the word
// filed under its category column.  Begins and ends with a full reset.
#pragma once

#include "app/full/work_areas.h"
#include "app/rules/word_rules.h"

namespace zb {

class GatheredKeys;
class TweetCounts;

// The word's category column (word_category) gets the word; the tables
// have a column for each category of the rules (EMOJI under the Unicode
// and the tweet rules, CASHTAG under the tweet rules).  With
// tweets, the grouping also counts each word's lines.  word_keys, when
// given, are the word table's ALLWORDS values gathered by the word
// extraction; the index on the word table is built from them.  It goes
// through words.dbf in the main area and fills lotisk.dbf in the side area.
void frequency_phase(WordRules rules = WordRules::Ascii, TweetCounts* tweets = nullptr,
                     GatheredKeys* word_keys = nullptr);

}  // namespace zb
