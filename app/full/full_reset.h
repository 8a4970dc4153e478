// The full reset between the parts of the run.
#pragma once

namespace zb {

// Closes all tables (area 1 current), releases the run variables and turns
// the alternate output off.
void full_reset();

}  // namespace zb
