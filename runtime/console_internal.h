// The console's insides, for the pieces of the runtime that draw on the
// screen themselves (the error box) and for tests, which run the console
// over an in-memory terminal.
#pragma once

#include <optional>

#include "runtime/screen.h"
#include "runtime/terminal_device.h"

namespace zb {

// Starts the console over the given devices (closing any open console
// first).  console_open() is this over the process's own terminal.
void console_open_with(Terminal terminal);
bool console_is_open();

// The screen model and its device; null while no console is open.
Screen* console_screen();
ScreenOutput* console_output();
// Makes the device show the model.
void console_refresh();

// A key for a dialogue that deals with the cancel keys itself: the break
// signal comes back as the key K_BREAK and the end of the keyboard input
// as EndOfInput, nothing ends the program.  Keys waiting in the key buffer
// come first.
KeyEvent read_key_raw();

// True once a cancel key has started to end the program.
bool console_ending();

// What the break signal handler does: set the flag that the next key
// read turns into K_BREAK, and wake a read that is waiting.
void console_signal_break();
// The descriptor that console_signal_break() makes readable; devices
// watch it beside their input while they wait.  -1 when there is none.
int console_wake_fd();
// Empties the wake descriptor after a device has seen it readable.
void console_drain_wake();

// The wait of a key device for more input on fd, the wake descriptor
// watched beside it: nothing when there is input (or its end) to read,
// else the event that ends the wait for a key: Interrupted after a wake-up
// (emptied), EndOfInput once *ended is set or fd can no longer be read
// (*ended then set).
std::optional<KeyEvent> wait_for_input(int fd, bool* ended);

}  // namespace zb
