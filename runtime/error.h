// Run-time errors and the system's error handler.
//
// Every failure of the table engine (and the few of the runtime) is an
// RtError raised through raise_error().  The installed handler answers
// Retry or Default; a Quit answer never returns (the handler writes the
// report to standard error and ends the program with exit status 1 after
// the shutdown hooks have closed what is open).  Tests install their own
// handler with set_error_handler().
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zb {

// Generic codes and their descriptions.
enum GenCode : int {
  EG_ARG = 1,
  EG_BOUND = 2,
  EG_MEM = 11,
  EG_NOVAR = 14,
  EG_NOALIAS = 15,
  EG_BADALIAS = 17,
  EG_DUPALIAS = 18,
  EG_CREATE = 20,
  EG_OPEN = 21,
  EG_CLOSE = 22,
  EG_READ = 23,
  EG_WRITE = 24,
  EG_CORRUPTION = 32,
  EG_DATATYPE = 33,
  EG_DATAWIDTH = 34,
  EG_NOTABLE = 35,
  EG_NOORDER = 36,
  EG_SHARED = 37,
  EG_READONLY = 39,
};

// "Argument error", "Create error", ... for a generic code; "" when unknown.
const char* gencode_description(int gencode);

struct RtError {
  enum Severity { kWarning = 1, kError = 2 };
  Severity severity = kError;
  std::string subsystem;    // "DBFNTX", "SDF", "DELIM", "DBCMD", "BASE"
  int gencode = 0;
  std::string description;  // filled from gencode when left empty
  int subcode = 0;
  int oscode = 0;           // DOS-style code, see os_file.h; 0 for none
  std::string filename;
  std::string operation;
  bool can_retry = false;
  bool can_default = false;
};

enum class ErrorAnswer { Retry, Default };

// An error record in one expression; the description comes from the
// generic code unless one is given.
RtError make_error(std::string subsystem, int gencode, int subcode,
                   std::string filename = {}, int oscode = 0, std::string operation = {},
                   bool can_retry = false, bool can_default = false,
                   std::string description = {});

// The answer of the installed handler.  Quit does not return.
ErrorAnswer raise_error(RtError e);

// Rule 2 of the handler: "Error DBFNTX/1001  Open error: records.dbf".
std::string error_message(const RtError& e);
// "(DOS Error 2)", the second line of the box and the OS text of the report.
std::string dos_error_line(int oscode);
// The Quit report: line break, message, one "Called from" line per level.
std::string quit_report(const RtError& e);

using ErrorHandler = std::function<ErrorAnswer(const RtError&)>;
// Installs a handler; returns the previous one.  An empty handler restores
// the system's own.
ErrorHandler set_error_handler(ErrorHandler h);

// The system's own handler (rules 1 to 4).  It asks through the box
// chooser below; with the keyboard input ended it answers Quit.
ErrorAnswer system_error_handler(const RtError& e);

// The box: shows the message (and the DOS line) with the choices and
// returns the index of the chosen one.  Installed by the console layer.
// It asks until a choice is made; an index outside the choices (the
// keyboard input has ended) counts as Quit.
using ChoiceBox = std::function<int(const std::string& message,
                                    const std::string& second_line,
                                    const std::vector<std::string>& choices)>;
void set_choice_box(ChoiceBox box);

// Makes an allocation that fails a run-time error raised where it failed:
// "Memory low" (BASE/1100, the innermost procedure as the operation, with
// Retry), so that the report shows the calling levels and Quit closes the
// tables like any other failure.  A reserve kept aside is given back first
// so that the box and the report can still be made; Retry tries the
// allocation again.  A failure while that error is being answered throws
// std::bad_alloc as usual.
void install_memory_handler();

// Set by rule 1 (silent default on a sharing violation); cleared by
// DBUSEAREA and DBAPPEND.
extern bool g_neterr;

}  // namespace zb
