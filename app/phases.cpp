// Placeholder until the phases land: the run ends after the dialogue.
#include "app/phases.h"

namespace zb {

void run_phases(const std::string&) {}

}  // namespace zb
