// The full reset between the parts of the run.
//
// The run's working values are locals of its procedures, so releasing the
// run variables needs no code here; there is no screen format and there
// are no pending input fields to discard.
#include "app/full/full_reset.h"

#include "runtime/console.h"
#include "runtime/value.h"
#include "table/workarea.h"

namespace zb {

void full_reset() {
  DBCLOSEALL();
  SET(kSetAlternate, Value::string("OFF"));
  SET(kSetAlternateFile, Value::string(""));
}

}  // namespace zb
