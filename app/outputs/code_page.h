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

namespace zb {

// Under the Unicode and the tweet rules writes name.cpg beside every such
// table that exists; under the ASCII rules removes the .cpg files such a
// run left beside the tables this run rewrote, which they no longer
// describe.  The tables are those of dir (empty: the current directory).
// A file that cannot be written raises a Create or Write error (retry
// allowed).
void write_code_pages(WordRules rules, const std::string& dir = "");

}  // namespace zb
