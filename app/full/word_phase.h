// The word phase of the full run: the line table becomes the word table,
// one row per word that extract_line() finds in a line.
#pragma once

#include "app/common/run_options.h"
#include "app/full/work_areas.h"
#include "app/rules/word_rules.h"

namespace zb {

class GatheredKeys;
class TweetCounts;

// The phase: for every record of the line table (the main area, in its
// order) appends the word rows of extract_line() to the word table (the
// side area); then closes the main area and erases records.dbf, temp1.dbf and temp2.dbf.  The
// summary, when given, gets the word count and the lines with bytes that
// are not UTF-8.  With tweets, each line's words are handed to it as their
// rows are appended.  When given, keys gathers the ALLWORDS value of every
// word row, for the index on it.  tweet: the tweet rules' choices.
void extract_words_phase(WordRules rules = WordRules::Ascii, RunSummary* summary = nullptr,
                         TweetCounts* tweets = nullptr, GatheredKeys* keys = nullptr,
                         const TweetOptions& tweet = {});

}  // namespace zb
