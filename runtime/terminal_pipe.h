// The devices of a console without a terminal.
//
// Stream keys: every byte of standard input is a key; CR, LF and CR LF are
// one Enter (13).  Once the input has ended, wait_key() reports
// EndOfInput and poll_key() finds nothing.
//
// Plain output: prints the text as the console writes it, for a log: a new
// line (CR LF or LF) is "\n", a lone CR and the bell print nothing,
// backspace prints as itself; no control sequences.  Clearing the screen
// and moving the cursor print nothing.  Output is sent at every show().
#pragma once

#include <memory>

#include "runtime/terminal_device.h"

namespace zb {

std::unique_ptr<KeyInput> make_stream_keys(int fd);
std::unique_ptr<ScreenOutput> make_plain_output(int fd);

}  // namespace zb
