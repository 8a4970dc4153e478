// The devices of a real terminal.
//
// TTY keys: standard input switched to raw mode (no echo, no line editing,
// Ctrl+C an ordinary key, no flow control) and decoded by KeyDecoder (one
// key per UTF-8 character when the locale is UTF-8), with a lone ESC taken
// as Escape after 50 ms.  restore() puts the saved mode back.
//
// TTY screen: draws the screen model on standard output with cursor
// addressing, the terminal's own auto-wrap switched off, so the terminal
// shows exactly what the model holds.  It keeps a copy of what it has
// drawn and sends only the cells that changed; clears and scrolls are sent
// as such when they happen.  Bytes 128 to 255 are shown as the Latin-1
// characters of those codes when the locale is UTF-8, control bytes as
// '?'.  restore() switches auto-wrap back on and the colours off.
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
