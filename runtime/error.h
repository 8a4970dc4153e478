// Run-time errors and the system's error handler.
//
// Every failure is an RtError.  Inside the engine it travels up as a
// Status (status.h); the command that called the engine raises it through
// raise_error(), and so do the few failures of the runtime and the run.
// The installed handler answers Retry or Default; a Quit answer never
// returns (the handler queues the report and ends the program with exit
// status 1: shutdown.h unwinds to main, where the hooks close what is open
// and the report follows).  Tests install their own handler with
// set_error_handler().
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zb {

// Generic codes: the kind of a failure, whatever raised it.
enum GenCode : int {
  EG_ARG = 1,
  EG_BOUND = 2,
  EG_STROVERFLOW = 3,
  EG_NUMOVERFLOW = 4,
  EG_ZERODIV = 5,
  EG_NUMERR = 6,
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
  EG_UNSUPPORTED = 30,
  EG_LIMIT = 31,
  EG_CORRUPTION = 32,
  EG_DATATYPE = 33,
  EG_DATAWIDTH = 34,
  EG_NOTABLE = 35,
  EG_NOORDER = 36,
  EG_SHARED = 37,
  EG_UNLOCKED = 38,
  EG_READONLY = 39,
};

// "Argument error", "Create error", ... for a generic code; "" when unknown.
const char* gencode_description(int gencode);

// One failure the system raises: its generic code and its sub-code.  A
// sub-code means something only together with its subsystem, so the same
// number serves different failures (1010 is a read error of a table file
// and an alias with illegal characters of a command).  This is the one
// list of them; the description shown comes from the generic code.
struct Failure {
  int gencode;
  int subcode;
};

namespace fail {
// The table and text drivers ("DBFNTX", "SDF", "DELIM") and their files.
inline constexpr Failure kOpen{EG_OPEN, 1001};
inline constexpr Failure kCreate{EG_CREATE, 1004};
inline constexpr Failure kCreateIndex{EG_CREATE, 1006};   // an index or its scratch file
inline constexpr Failure kRead{EG_READ, 1010};
inline constexpr Failure kWrite{EG_WRITE, 1011};
inline constexpr Failure kCorrupt{EG_CORRUPTION, 1012};
inline constexpr Failure kRecordLimit{EG_WRITE, 1015};   // a table's most records
inline constexpr Failure kFileLimit{EG_WRITE, 1015};     // an index file's largest size
inline constexpr Failure kCreateFieldType{EG_CREATE, 1020};
inline constexpr Failure kCreateFieldWidth{EG_CREATE, 1021};
inline constexpr Failure kFieldType{EG_DATATYPE, 1020};   // a value that does not fit its field
inline constexpr Failure kFieldWidth{EG_DATAWIDTH, 1021};
inline constexpr Failure kExclusive{EG_SHARED, 1023};
inline constexpr Failure kReadOnly{EG_READONLY, 1025};
inline constexpr Failure kKeyType{EG_DATATYPE, 1026};     // an index key expression
inline constexpr Failure kKeyWidth{EG_DATAWIDTH, 1026};
inline constexpr Failure kNoOrder{EG_NOORDER, 1201};

// The commands ("DBCMD").
inline constexpr Failure kSeekArgument{EG_ARG, 1001};
inline constexpr Failure kAreaArgument{EG_ARG, 1005};     // a table to open or append from
inline constexpr Failure kIndexArgument{EG_ARG, 1006};
inline constexpr Failure kBadAlias{EG_BADALIAS, 1010};
inline constexpr Failure kAliasInUse{EG_DUPALIAS, 1011};
inline constexpr Failure kFileArgument{EG_ARG, 1014};     // the file or structure to create
inline constexpr Failure kDriverArgument{EG_ARG, 1015};
inline constexpr Failure kNoTable{EG_NOTABLE, 2001};
inline constexpr Failure kBlockArgument{EG_ARG, 2019};

// The base system ("BASE").
inline constexpr Failure kInputUnreadable{EG_OPEN, 1001};  // also a directory held by another run
inline constexpr Failure kNoAlias{EG_NOALIAS, 1002};
inline constexpr Failure kNoVariable{EG_NOVAR, 1003};
inline constexpr Failure kLineLimit{EG_BOUND, 1016};      // more input lines than a table holds
inline constexpr Failure kInputOverwritten{EG_CREATE, 1004};
inline constexpr Failure kCodePageCreate{EG_CREATE, 1005};
inline constexpr Failure kCodePageWrite{EG_WRITE, 1005};
inline constexpr Failure kEqualOperands{EG_ARG, 1071};
inline constexpr Failure kLessOperands{EG_ARG, 1073};
inline constexpr Failure kGreaterOperands{EG_ARG, 1075};
inline constexpr Failure kMinusOperands{EG_ARG, 1080};
inline constexpr Failure kStrArgument{EG_ARG, 1099};
inline constexpr Failure kMemoryLow{EG_MEM, 1100};
// The in-memory run's own files: reading its input or stop-word list, the
// spill file it counts into past its budget, putting its results in place.
inline constexpr Failure kInputRead{EG_READ, 1010};
inline constexpr Failure kSpillCreate{EG_CREATE, 1006};
inline constexpr Failure kSpillWrite{EG_WRITE, 1011};
inline constexpr Failure kSpillRead{EG_READ, 1011};
inline constexpr Failure kResultRename{EG_CREATE, 1007};
inline constexpr Failure kFileNameArgument{EG_ARG, 2021};
}  // namespace fail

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

// Builds an error record by naming what it sets; the rest keeps the
// record's defaults (no file, no DOS code, neither Retry nor Default).
//   raise_error(ErrorBuilder("DBFNTX", fail::kOpen).file(name).dos_code(err)
//                   .retry_allowed().default_allowed());
class ErrorBuilder {
 public:
  ErrorBuilder(std::string subsystem, Failure failure) {
    e_.subsystem = std::move(subsystem);
    e_.gencode = failure.gencode;
    e_.subcode = failure.subcode;
  }
  ErrorBuilder& file(std::string name) {
    e_.filename = std::move(name);
    return *this;
  }
  ErrorBuilder& operation(std::string op) {
    e_.operation = std::move(op);
    return *this;
  }
  // The DOS-style code of the system's failure (os_file.h); 0 for none.
  ErrorBuilder& dos_code(int code) {
    e_.oscode = code;
    return *this;
  }
  // A description of its own instead of the generic code's.
  ErrorBuilder& description(std::string text) {
    e_.description = std::move(text);
    return *this;
  }
  ErrorBuilder& retry_allowed(bool allowed = true) {
    e_.can_retry = allowed;
    return *this;
  }
  ErrorBuilder& default_allowed(bool allowed = true) {
    e_.can_default = allowed;
    return *this;
  }
  RtError build() const { return e_; }
  operator RtError() const { return e_; }

 private:
  RtError e_;
};

// The answer of the installed handler.  Quit does not return.
ErrorAnswer raise_error(RtError e);

// The retry loop: runs attempt() until it succeeds, raising the error it
// reports after each failure; true once an attempt succeeded, false when
// the handler answered Default, or Retry to an error that allows none (the
// system's handler never offers it; a test's may answer Retry to all).
// attempt() returns true on success and fills *error otherwise.
template <class Attempt>
bool retry_through_handler(Attempt&& attempt) {
  for (;;) {
    RtError error;
    if (attempt(&error)) return true;
    const bool may_retry = error.can_retry;
    if (raise_error(std::move(error)) != ErrorAnswer::Retry || !may_retry) return false;
  }
}

// Rule 2 of the handler: "Error DBFNTX/1001  Open error: records.dbf".
std::string error_message(const RtError& e);
// "(DOS Error 2)", the second line of the box and the OS text of the report;
// with the system's text, as the command line shows it: "(DOS Error 2: No
// such file or directory)" (the bare form when the system has no text).
std::string dos_error_line(int oscode, bool with_system_text = false);
// The Quit report: line break, message, one "Called from" line per level;
// its DOS code with the system's text when asked.
std::string quit_report(const RtError& e, bool with_system_text = false);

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
// std::bad_alloc as usual, and so does one on a thread other than the
// program's: that thread hands it to the one that joins it.
void install_memory_handler();
// The same "Memory low", raised by the thread that joined a worker whose
// allocation failed: the worker's share is lost, so there is no Retry; a
// Default gives up the step.  worker_memory_low() is that record, for a
// caller that hands it on as a Status.
ErrorAnswer raise_worker_memory_low();
RtError worker_memory_low();
// On a thread other than the program's, raise_error asks nobody: it keeps
// the first failure and answers Default.  The thread that joined the
// workers raises that failure here (without Retry); false when there was
// none.
bool raise_worker_failure();
// The same failure taken out without raising it (no Retry either); false
// when there was none.
bool take_worker_failure(RtError* failure);

// Told when the system's handler answers a failure itself with Default,
// without asking: a sharing violation on an open that allows a default.
// The table engine keeps its network-error flag this way; the runtime
// holds no state of its own for it.  nullptr: nobody is told.
using SilentDefaultHook = void (*)(const RtError&);
void set_silent_default_hook(SilentDefaultHook hook);

}  // namespace zb
