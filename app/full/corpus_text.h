// The work text of a full run whose input is more than one plain text file.
//
// write_corpus_text() writes the lines of a corpus (app/inputs/corpus.h)
// into the work text the line import reads, as the text conversion would
// write them from one plain file that held them: each text input
// converted block by block as text_convert() converts a file (its last
// block without trailing blanks), a 0x1A that ends it dropped and a CR LF
// after it when it does not end with one, unless it is the last input;
// each post of the other inputs as its text and CR LF.  The readers'
// counts go to *summary.  False after a failure (an input that cannot be
// read, a damaged archive, an invalid record under --strict, a write that
// fails), which has been raised through the error handler: the run stops
// there, before any table is made.
//
// lines, when given, is handed every line of the work text as the line
// import will read it (only CR LF ends a line; the 0x1A that ends the
// text is none of it), in their order, each with what is known of its
// post (nothing for a line of a text input): the analyses read them so.
// A line longer than kLineWidth may come shortened to its first
// kLineWidth + 1 bytes.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "app/common/line_fields.h"
#include "app/inputs/corpus.h"
#include "app/inputs/read_options.h"

namespace zb {

using CorpusLines = std::function<void(std::string_view line, const LineFields& fields)>;

bool write_corpus_text(const Corpus& corpus, const std::string& out_name, ReaderSummary* summary,
                       const CorpusLines& lines = {});

}  // namespace zb
