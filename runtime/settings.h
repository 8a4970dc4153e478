// The settings of the run.  They hold their defaults for the whole run;
// the engine reads them where its rules depend on them.
#pragma once

namespace zb {

struct Settings {
  bool exact = false;        // exact string comparison
  bool exclusive = true;     // tables opened exclusively
  bool deleted = false;      // hide deleted records
  bool softseek = false;
  bool unique = false;       // unique indexes
  bool alternate = false;    // alternate output
  bool cancel = true;        // Alt+C and break end the program
  bool utf8 = false;         // character fields hold UTF-8: cuts keep whole characters
};

extern Settings g_settings;

}  // namespace zb
