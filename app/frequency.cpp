// Frequency table phase.
#include "app/frequency.h"

#include <cstring>
#include <functional>
#include <string>

#include "app/phases.h"
#include "app/word_extract.h"
#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/filefuncs.h"
#include "runtime/strings.h"
#include "runtime/value.h"
#include "table/ntx.h"
#include "table/ntx_index.h"
#include "table/ntx_tree.h"
#include "table/structure.h"
#include "table/workarea.h"

namespace zb {

namespace {

Value str(const char* s) { return Value::string(s); }
Value num(int64_t n) { return Value::integer(n); }
void use(const char* file) { DBUSEAREA(false, Value::absent(), file); }

bool is_link_word(std::string_view w) {
  if (w.size() < 4) return false;
  for (int i = 0; i < 4; ++i) {
    char c = w[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    if (c != "http"[i]) return false;
  }
  return true;
}

// Creates lotisk.dbf from the word table's structure with NR numeric, and
// its index on NR.  Area 2 holds it afterwards; area 1 is current.
void create_frequency_table() {
  ZB_LINE();
  FERASE(str("lotisk.dbf"));
  FERASE(str("temp1.dbf"));
  __DBCOPYXSTRUCT("temp1");
  DBSELECTAREA(num(2));
  use("temp1");
  FIELDPUT("FIELD_NAME", str("NR"));
  FIELDPUT("FIELD_TYPE", str("N"));
  ZB_LINE();
  __DBCREATE("lotisk", str("temp1"));
  use("lotisk");
  FERASE(str("lotisk.ndx"));
  const int f_nr = FIELDPOS("NR");
  DBCREATEINDEX("lotisk", str("nr"), [f_nr] {
    console_tick();
    return FIELDGET(f_nr);
  });
  FERASE(str("temp1.dbf"));
  DBSELECTAREA(num(1));
}


// The grouping loop over the keys of the controlling index of area 1,
// which is word.ntx on ALLWORDS: its keys are the ALLWORDS values, equal
// keys in ascending record number.  Each run of equal keys is one group;
// only the group's first row is read from the table (for its link text).
// The rows found are exactly those of a walk through the table in index
// order, without reading every row at a scattered position.  False when
// the area's order is not an index that can be walked this way (nothing
// has been appended then).
bool group_by_index_keys(int f_http, std::string& vword, std::string& vhttp,
                         const std::function<void(int64_t)>& append_group) {
  WorkArea& wa = current_area();
  auto* order = dynamic_cast<NtxOrder*>(wa.controlling);
  if (order == nullptr || order->tree().key_len() != static_cast<int>(kWordWidth)) return false;
  NtxTree& tree = order->tree();
  NtxCursor cur;
  try {
    bool more = tree.first(cur);
    while (more) {
      vword.assign(tree.key_at(cur));
      const uint32_t first = tree.recno_at(cur);
      int64_t t = 0;
      do {
        ++t;
        more = tree.next(cur);
        console_tick();
      } while (more && tree.key_at(cur) == std::string_view(vword));
      DBGOTO(first);
      vhttp.assign(FIELDBYTES(f_http));
      append_group(t);
    }
  } catch (const NtxFailure&) {
    // A damaged page was reported through the error handler; the groups
    // read so far stand.
  }
  return true;
}

}  // namespace

WordCategory word_category(std::string_view w) {
  if (is_link_word(w)) return WordCategory::Link;
  const char c = w.empty() ? ' ' : w[0];
  if (c == '#') return WordCategory::Hashtag;
  if (c == '@') return WordCategory::Atsign;
  if (c == '&') return WordCategory::Asand;
  return WordCategory::Word;
}

void frequency_phase() {
  ZB_PROC("FREQUENCY");
  ZB_LINE();
  full_reset();
  use("words");
  create_frequency_table();

  ZB_LINE();
  FERASE(str("word.ndx"));
  const int w_all = FIELDPOS("ALLWORDS");
  const int w_http = FIELDPOS("HTTP");
  DBCREATEINDEX("word", str("allwords"), [w_all] {
    console_tick();
    return FIELDGET(w_all);
  });

  DBSELECTAREA(num(2));
  const int l_nr = FIELDPOS("NR");
  const int l_all = FIELDPOS("ALLWORDS");
  const int l_word = FIELDPOS("WORD");
  const int l_atsign = FIELDPOS("ATSIGN");
  const int l_hashtag = FIELDPOS("HASHTAG");
  const int l_asand = FIELDPOS("A_SAND");
  const int l_http = FIELDPOS("HTTP");
  DBSELECTAREA(num(1));

  // Appends the row of one group to the frequency table in area 2.
  Value vword = Value::string("");
  Value vhttp = Value::string("");
  const Value blank = Value::string(" ");
  auto append_group = [&](int64_t t) {
    DBSELECTAREA(num(2));
    DBAPPEND();
    FIELDPUT(l_all, vword);
    FIELDPUT(l_nr, num(t));
    // The word under its category column; a link word instead gets the
    // link text of its first occurrence and a blank WORD.
    switch (word_category(vword.s)) {
      case WordCategory::Hashtag: FIELDPUT(l_hashtag, vword); break;
      case WordCategory::Atsign: FIELDPUT(l_atsign, vword); break;
      case WordCategory::Asand: FIELDPUT(l_asand, vword); break;
      case WordCategory::Word: FIELDPUT(l_word, vword); break;
      case WordCategory::Link:
        FIELDPUT(l_http, vhttp);
        FIELDPUT(l_word, blank);
        break;
    }
    DBSELECTAREA(num(1));
    console_tick();
  };

  ZB_LINE();
  if (!group_by_index_keys(w_http, vword.s, vhttp.s, append_group)) {
    // The record walk: every row read in index order.
    DBGOTOP();
    while (!DBEOF()) {
      int64_t t = 0;
      vword.s.assign(FIELDBYTES(w_all));
      vhttp.s.assign(FIELDBYTES(w_http));
      // The group: every following row whose word equals the group's word
      // (both are full-width field values, so equality is byte equality).
      while (!DBEOF()) {
        if (!str_eq(FIELDBYTES(w_all), vword.s)) break;
        ++t;
        DBSKIP(1);
        console_tick();
      }
      append_group(t);
    }
  }
  ZB_LINE();
  full_reset();
}

}  // namespace zb
