// Result export: rewrites lotisk.dbf sorted by falling count (through
// temp.dbf), writes it whole as the delimited text lotisk.txt, and for each
// category a two-column table and a fixed-width text of its rows.  Ends
// with a full reset.
#pragma once

#include "app/word_rules.h"

namespace zb {

// Under the Unicode rules there is a sixth category, emoji (after a_sand),
// and every table the run leaves gets its code-page file.
void export_phase(WordRules rules = WordRules::Ascii);

}  // namespace zb
