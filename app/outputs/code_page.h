// Code-page files: beside each table that a run leaves, a file of the
// same name with the extension .cpg that names the tables' character
// encoding.
//
// File layout: the five bytes "UTF-8", nothing else (no line end).  The
// table header's language byte (29) stays 0: dBASE III has no value for
// UTF-8, and readers that know .cpg files (GIS tools among them) take the
// encoding from it.
#pragma once

#include <string>

#include "app/rules/run_files.h"
#include "runtime/status.h"

namespace zb {

// Writes one code-page file under name (created, or emptied and written
// whole); a failure is a BASE Create or Write error (Retry and Default
// allowed).
Status write_code_page(const std::string& name);

// True when a table written under the rules has a code-page file beside
// it (the Unicode and the tweet rules, which write UTF-8); under the
// others a code-page file beside a rewritten table no longer describes it
// and goes.
inline bool code_page_wanted(WordRules rules) { return utf8_rules(rules); }

// Under the Unicode and the tweet rules writes name.cpg beside every such
// table that exists; under the ASCII rules removes the .cpg files such a
// run left beside the tables this run rewrote, which they no longer
// describe.  A file that cannot be written raises a Create or Write error
// (retry allowed).
void write_code_pages(WordRules rules);

}  // namespace zb
