// The full reset between the parts of the run.
//
// The run's working values are locals of its procedures, so releasing the
// run variables needs no code here; there is no screen format and there
// are no pending input fields to discard.
#include "app/phases.h"
#include "runtime/console.h"
#include "runtime/value.h"
#include "table/workarea.h"

namespace zb {

void full_reset() {
  DBCLOSEALL();
  SET(18, Value::string("OFF"));
  SET(19, Value::string(""));
}

}  // namespace zb
