// The phases of the frequency run, in order.
#include "app/phases.h"

#include "app/export.h"
#include "app/frequency.h"
#include "app/line_import.h"
#include "app/stopword.h"
#include "app/word_extract.h"
#include "runtime/callstack.h"
#include "runtime/filefuncs.h"
#include "runtime/value.h"
#include "table/workarea.h"

namespace zb {

void run_phases(const std::string& vt1) {
  ZB_LINE();
  DBSELECTAREA(Value::integer(1));
  line_import_phase(vt1);
  ZB_LINE();
  extract_words_phase();
  ZB_LINE();
  frequency_phase();
  ZB_LINE();
  if (FILE(Value::string("stopword.txt"))) STOPWORD();
  ZB_LINE();
  export_phase();
}

}  // namespace zb
