// The console's hooks into the process's signals, as the platform gives
// them: the break signals (hang-up, terminate and interrupt on POSIX;
// Ctrl+C, Ctrl+Break and a closed console window on Windows) set the
// console's break flag through console_signal_break(); crashes and job
// stops put the terminal back first.  A wake-up that a waiting read
// watches beside its input is made readable by every break.
#pragma once

namespace zb {

// fatal_too: a crash or a stop gives the terminal its own mode back (only
// when the console holds a real terminal).
void install_break_handlers(bool fatal_too);
// The handlers found before install_break_handlers(), back in place.
void remove_break_handlers();

// The number of the last break signal caught (0: none); the exit status
// of a run cancelled by it is 128 plus this number.
int break_signal_number();
void clear_break_signal_number();

// The wake-up: make_wake() creates it once; wake_waiting_read() (safe in
// a signal handler) makes wake_fd() readable until drain_wake() empties
// it.  wake_fd() is -1 where the platform has no such descriptor.
void make_wake();
void wake_waiting_read();
int wake_fd();
void drain_wake();
// The wake-up as an object the system waits on (a Windows event); null
// where wake_fd() is the way.
void* wake_handle();

// What every run needs from the process: a reader of the output that goes
// away must not end the run halfway, nor a file size limit (a write beyond
// it fails and is reported like any other), and a read or write that a
// signal interrupts looks at the break flag before it goes on.
void process_setup();

}  // namespace zb
