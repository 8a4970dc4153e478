// The settings of the run, at their defaults.

#include "runtime/settings.h"

namespace zb {

Settings g_settings;

}  // namespace zb
