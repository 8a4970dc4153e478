// The screen drawn with virtual-terminal sequences, on standard output.
//
// Draws the screen model with cursor addressing, the terminal's own
// auto-wrap switched off, so the terminal shows exactly what the model
// holds.  It keeps a copy of what it has drawn and sends only the cells
// that changed; clears and scrolls are sent as such when they happen.
// Bytes 128 to 255 are shown as the Latin-1 characters of those codes
// when utf8 is set, control bytes as '?'.  restore() switches auto-wrap
// back on and the colours off.
#pragma once

#include <memory>
#include <string_view>

#include "runtime/terminal_device.h"

namespace zb {

std::unique_ptr<ScreenOutput> make_vt_screen(int rows, int cols, bool utf8);

// For the signal paths, async-signal-safe.  vt_screen_suspend(): the
// bytes that give the terminal its own modes back, empty while no screen
// is drawn.  vt_screen_resume(): the bytes to send on going on, and from
// then on vt_screen_resumed() is true until the next show() draws every
// cell again.  vt_screen_forget(): nothing is drawn any more.
std::string_view vt_screen_suspend();
std::string_view vt_screen_resume();
bool vt_screen_resumed();
void vt_screen_forget();

}  // namespace zb
