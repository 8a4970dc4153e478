#include "app/dialogue/zembar.h"

#include <exception>
#include <functional>
#include <string>

#include "app/dialogue/dialogue.h"
#include "app/full/disk_estimate.h"
#include "app/full/full_reset.h"
#include "app/full/phases.h"
#include "runtime/callstack.h"
#include "runtime/console.h"
#include "runtime/error.h"
#include "runtime/shutdown.h"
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
  const std::string base_name = ask_file_name();
  screen_clear();
  show_run_message();
  ZB_LINE();
  DBSELECTAREA(Value::integer(kMainArea));
  const std::string input = base_name + ".txt";
  // The run goes on, but the user is told when its work tables may not
  // fit on the disk.
  if (DiskNeed need; disk_short(input, &need))
    QOUT("Warning: the run needs " + disk_need_text(need, false) + ".");
  ZB_LINE();
  run_phases(input);
  ZB_LINE();
  full_reset();
  // Every file is closed now; a break signal that came after the last look
  // at the keyboard still cancels the run rather than being forgotten.
  ZB_LINE();
  check_break();
}

int run_as_program(const std::function<int()>& body) {
  return run_program([&body] {
    try {
      return body();
    } catch (const std::exception& e) {
      // Nothing in the run expects this: close what is open and say so,
      // rather than abort with tables half written.
      at_exit_message(std::string("\nzembar: internal error: ") + e.what() + "\n");
      terminate_program(1);
    }
  });
}

int run_dialogue_program() {
  return run_as_program([] {
    if (!console_open()) return 1;
    // Hooks run newest first: the tables are closed while the console can
    // still show an error, then the terminal is given back.
    at_shutdown([] { console_close(); });
    at_shutdown([] { DBCLOSEALL(); });
    install_memory_handler();
    ZEMBAR();
    return 0;
  });
}

}  // namespace zb
