// zembar: word-frequency lists from a text file of tweets.
#include "app/zembar.h"
#include "runtime/console.h"
#include "runtime/shutdown.h"
#include "table/workarea.h"

int main() {
  if (!zb::console_open()) return 1;
  // Hooks run newest first: the tables are closed while the console can
  // still show an error, then the terminal is given back.
  zb::at_shutdown([] { zb::console_close(); });
  zb::at_shutdown([] { zb::DBCLOSEALL(); });
  zb::ZEMBAR();
  zb::run_shutdown_hooks();
  return 0;
}
