// Line import phase.
#include "app/full/line_import.h"

#include <vector>

#include "app/common/progress.h"
#include "app/full/corpus_text.h"
#include "app/rules/run_files.h"
#include "app/rules/text_convert.h"
#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/env.h"
#include "runtime/filefuncs.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "table/ntx.h"
#include "table/structure.h"
#include "table/transfer.h"
#include "table/workarea.h"

namespace zb {

namespace {

Value str(const char* s) { return Value::string(s); }
Value num(int64_t n) { return Value::integer(n); }

void use(const char* file) { DBUSEAREA(false, Value::absent(), file); }

// Appends one structure row; a decimals value left absent is not written.
void add_structure_row(const char* name, const char* type, int len,
                       const Value& dec = Value::absent()) {
  DBAPPEND();
  FIELDPUT("FIELD_NAME", str(name));
  FIELDPUT("FIELD_TYPE", str(type));
  FIELDPUT("FIELD_LEN", num(len));
  if (!dec.is_absent()) FIELDPUT("FIELD_DEC", dec);
}

// Empties the structure table open in the current area.
void empty_structure() {
  DBEVAL([] {
    DBDELETE();
    return Value();
  });
  __DBPACK();
}

void build_tables(bool with_stopwords, WordRules rules) {
  ZB_LINE();
  FERASE(str("tempstru.dbf"));
  __DBCREATE("tempstru");
  use("tempstru");
  add_structure_row("line", "C", 80, num(5));
  add_structure_row("nr", "C", 10, num(0));
  ZB_LINE();
  FERASE(str("records.dbf"));
  __DBCREATE("records", str("tempstru"));
  use("records");

  ZB_LINE();
  DBSELECTAREA(num(kSideArea));
  use("tempstru");
  empty_structure();
  add_structure_row("NR", "C", 10);
  add_structure_row("Allwords", "C", 100);
  add_structure_row("WORD", "C", 100);
  add_structure_row("atsign", "C", 100);
  add_structure_row("hashtag", "C", 100);
  add_structure_row("a_sand", "C", 100);
  // The columns only some rules have lie between A_SAND and HTTP.
  for (const CategoryFile& c : kCategoryColumns) {
    if (c.rule_sets != kEveryRuleSet && category_in_use(c, rules))
      add_structure_row(c.base, "C", 100);
  }
  add_structure_row("http", "C", 100);
  ZB_LINE();
  FERASE(str("words.dbf"));
  __DBCREATE("words", str("tempstru"));

  if (with_stopwords) {
    ZB_LINE();
    use("tempstru");
    empty_structure();
    add_structure_row("Stopword", "C", 40);
    FERASE(str("stopword.dbf"));
    __DBCREATE("stopword", str("tempstru"));
  }
  ZB_LINE();
  FERASE(str("tempstru.dbf"));
  use("words");
  DBSELECTAREA(num(kMainArea));
  use("records");
}

// Numbers the lines; keys gathers the numbers for the index on them.
void number_lines(GatheredKeys& keys) {
  ZB_LINE();
  const int f_nr = FIELDPOS("NR");
  Value nr = Value::string("");
  DBGOTOP();
  int64_t line_number = 0;
  while (!DBEOF()) {
    ++line_number;
    nr.s = STR(line_number, 8);
    FIELDPUT(f_nr, nr);
    keys.add(nr.s);
    DBSKIP(1);
    console_tick();
  }
}

void remove_blank_lines(GatheredKeys& keys) {
  ZB_LINE();
  FERASE(str("nr.ntx"));
  const int f_nr = FIELDPOS("NR");
  DBCREATEINDEX(
      "nr", str("nr"),
      [f_nr] {
        console_tick();
        return FIELDGET(f_nr);
      },
      Value::absent(), {{}, &keys});
  DBGOTOP();
  ZB_LINE();
  const int f_line = FIELDPOS("LINE");
  DBEVAL(
      [] {
        DBDELETE();
        return Value();
      },
      [f_line] {
        console_tick();
        return Value::logical(blank_line(FIELDBYTES(f_line)));
      });
  ZB_LINE();
  __DBPACK();
}

// The lines of the converted input longer than the line field, whose
// first kLineWidth bytes the import keeps.  Only CR LF ends a line, as
// for the import.  A count for the summary: a read that fails ends it.
uint64_t long_lines(const std::string& converted) {
  int fd = -1;
  if (os::open_file(converted, &fd) != 0) return 0;
  std::vector<char> buf(64 << 10);
  uint64_t count = 0;
  size_t length = 0;  // of the line so far, its CR included
  bool cr = false;
  size_t got = 0;
  while (os::read_some(fd, buf.data(), buf.size(), &got) == 0 && got > 0) {
    for (size_t i = 0; i < got; ++i) {
      if (buf[i] == '\n' && cr) {
        if (length - 1 > kLineWidth) ++count;
        length = 0;
        cr = false;
        continue;
      }
      ++length;
      cr = buf[i] == '\r';
    }
  }
  if (length > kLineWidth) ++count;
  os::close_file(fd);
  return count;
}

}  // namespace

std::optional<RtError> line_number_limit_error(uint64_t lines, const std::string& input) {
  if (lines <= kLineNumberLimit) return std::nullopt;
  return ErrorBuilder("BASE", fail::kLineLimit)
      .file(input)
      .operation("LINEIMPORT")
      .description("Line number limit (" + std::to_string(kLineNumberLimit) +
                   " lines) passed by " + std::to_string(lines) + " lines")
      .build();
}

bool line_import_phase(const std::string& input, const std::string& stopwords, RunSummary* summary,
                       WordRules rules, bool decode_utf16, const Corpus* corpus,
                       const CorpusLines& lines) {
  ZB_PROC("LINEIMPORT");
  if (corpus != nullptr) {
    // The posts become the lines of the work text, before any table is
    // made: an input that fails leaves the folder's tables as they were.
    ReaderSummary read;
    if (!write_corpus_text(*corpus, "t.txt", &read, lines)) return false;
    if (summary != nullptr) {
      summary->read_posts = true;
      summary->reader = std::move(read);
    }
    build_tables(!stopwords.empty(), rules);
  } else {
    build_tables(!stopwords.empty(), rules);
    text_convert(input, "t.txt", decode_utf16);
  }
  ZB_LINE();
  __DBSDF(false, str("t.txt"), Value::array());
  if (summary != nullptr) {
    summary->lines = LASTREC();
    // The tweet rules read whole posts elsewhere; here the field cuts them.
    if (rules == WordRules::Tweet) summary->lines_cut = long_lines("t.txt");
  }
  // Numbering past the field's width would give every further line the
  // same overflowed number; stop before the first one.
  if (const auto limit = line_number_limit_error(LASTREC(), input)) {
    raise_error(*limit);
    return false;
  }
  // Numbering and the blank-line filter tick once a line each; the index
  // on the numbers is built from the numbers gathered as they are written.
  progress_step(RunStep::Number, 2 * static_cast<uint64_t>(LASTREC()));
  GatheredKeys nr_keys(10);
  number_lines(nr_keys);
  remove_blank_lines(nr_keys);
  return true;
}

}  // namespace zb
