// The devices of a real terminal.
//
// TTY keys: standard input switched to raw mode (no echo, no line editing,
// Ctrl+C an ordinary key, no flow control) and decoded by KeyDecoder (one
// key per UTF-8 character when the locale is UTF-8), with a lone ESC taken
// as Escape after 50 ms.  restore() puts the saved mode back.
//
// TTY screen: the virtual-terminal screen of terminal_vt_screen.h on
// standard output, Latin-1 shown as UTF-8 when the locale is UTF-8.
#pragma once

#include <memory>
#include <string>

#include "runtime/terminal_device.h"

namespace zb {

// Null with *error set when standard input is not a terminal that can be
// switched to raw mode.
std::unique_ptr<KeyInput> make_tty_keys(std::string* error);
std::unique_ptr<ScreenOutput> make_tty_screen(int rows, int cols);

// The size of the terminal on fd; false when it has none.
bool terminal_size(int fd, int* rows, int* cols);

// For a stop (SIGTSTP): gives the terminal its mode as found, while the
// program is stopped.  For the continue (SIGCONT): the program's mode
// again, and the next show() of the screen draws every cell, since the
// terminal may show something else by now.  Both only async-signal-safe.
void tty_suspend();
void tty_resume();
// True from a continue until the screen has been drawn again.
bool tty_resumed();

// For a fatal signal: puts the terminal back without allocating or locking
// (only async-signal-safe calls).  Does nothing when no tty is held.
void tty_emergency_restore();

}  // namespace zb
