// The console: a screen model written like a teletype, and a keyboard read
// one key at a time through a 50-slot key buffer, with the cancel keys
// (Alt+C 302, break 256) ending the program with the "Cancelled at: "
// report.  The screen is shown on one of three terminals: a real terminal
// (raw mode), standard input that is not a terminal (plain text out, every
// input byte a key), or an in-memory terminal for tests.  A terminal whose
// TERM is "dumb" gets plain text out like a pipe, its keys read raw.
#pragma once

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

#include "runtime/value.h"

namespace zb {

enum KeyCode : int {
  K_RIGHT = 4,  // Right arrow (moves between the error box's choices)
  K_BS = 8,
  K_ENTER = 13,
  K_LEFT = 19,
  K_ESC = 27,
  K_BREAK = 256,
  K_ALT_C = 302,
};

// Sets up the console for the process's terminal (real terminal when
// stdin/stdout are ttys, plain pipe mode otherwise).  False with a message
// on stderr when the terminal cannot be set up.
bool console_open();
// The console of a run without the dialogue: no screen and no keyboard
// (standard input may carry the tweets), and the terminal left in its own
// mode, so Ctrl+C is the interrupt.  SIGINT, SIGTERM and SIGHUP end the
// program at the next poll with the "Cancelled at: " report and the exit
// status 128 + the signal's number (130, 143, 129).
void console_open_batch();
// Restores the terminal; safe to call more than once.
void console_close();

void SCROLL();
int SETPOS(int row, int col);
void QOUT();
void QOUT(std::string_view text);
void QQOUT();
void QQOUT(std::string_view text);
std::string __WAIT(const Value& prompt = Value::absent());
std::string __ACCEPT(const Value& prompt = Value::absent());
// The settings SET() changes, by their numbers: the alternate output on
// or off ("ON"/"OFF" or a logical) and the alternate file (a name; ""
// closes it).  SET returns the old value; other numbers return NIL.
enum SettingNumber : int { kSetAlternate = 18, kSetAlternateFile = 19 };
Value SET(int setting, const Value& value);

// Waits for and returns the next key (cancel keys end the program).
int read_key();
// Takes pending keys into the key buffer without waiting (cancel keys end
// the program).  console_tick() calls it once every 65 536 calls, and at
// once when a break signal has come.
void poll_keys();
// Called at the end of every poll_keys() (so once every 65 536 ticks):
// the place for work that must happen now and then during a long run,
// such as redrawing a progress line.  Null for none.
void set_poll_hook(void (*hook)());

// The console's state, one object for the process (g_console), changed
// only by the console's own functions in console.cpp: the tick count and
// poll hook that every loop of a run reaches, and the open console's
// session (its terminal, screen model, key buffer and alternate file),
// which console_open*() makes and console_close() frees.  Its members
// start as zeros, so it is ready before any constructor runs; nothing is
// done to it at exit (console_close() is the way to put the terminal back).
struct Console {
  struct Session;
  uint32_t ticks = 0;  // wraps; readers take differences
  void (*poll_hook)() = nullptr;
  Session* session = nullptr;  // null while no console is open
};
extern Console g_console;

// Set by the break signal's handler, so kept outside the console object as
// the one kind of flag a signal handler may write: a plain volatile
// sig_atomic_t, read and cleared by the console at its polls.
extern volatile sig_atomic_t g_break_pending;

// One step of a run's loop: a poll every 65 536 ticks, and at once after a
// break signal.
inline void console_tick() {
  if ((++g_console.ticks & 0xFFFFu) == 0 || g_break_pending) poll_keys();
}
// The ticks counted so far (wrapping at 2^32).
inline uint32_t console_ticks() { return g_console.ticks; }

// Ends the program with the cancel report when a break signal has come
// that nothing has seen yet (the end of the run asks once more, so that no
// signal is forgotten).
void check_break();
// The signal (SIGINT, SIGTERM or SIGHUP) that last asked for a break since
// the console was opened; 0 when none did.  The cancel keys are no signal.
int console_break_signal();
// Gives each of the standard streams that is closed the null device, so
// that no file the program opens lands on descriptors 0 to 2 (a closed
// standard input then reads as ended input).  console_open() does this
// first.
void keep_standard_streams();

}  // namespace zb
