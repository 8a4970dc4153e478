/*
 * Takes the user through two screens and a file-name question, then hands that name with .txt
 * added to run_phases, with a full reset before and after it all.
 */
#include "app/zembar.h"

#include <string>

#include "app/dialogue.h"
#include "app/phases.h"
#include "runtime/callstack.h"
#include "runtime/value.h"
#include "table/workarea.h"

namespace zb {

void ZEMBAR() {
  ZB_PROC("ZEMBAR");
  ZB_LINE();
  full_reset();
  screen_clear();
  ZB_LINE();
  show_first_screen();
  screen_clear();
  show_second_screen();
  ZB_LINE();
  const std::string var1 = ask_file_name();
  screen_clear();
  show_run_message();
  ZB_LINE();
  DBSELECTAREA(Value::integer(1));
  const std::string vt1 = var1 + ".txt";
  ZB_LINE();
  run_phases(vt1);
  ZB_LINE();
  full_reset();
}

}  // namespace zb
