// The error handler's box: asks the user to pick one of the choices of a
// run-time error (Quit, Retry, Default).
//
// On a screen it draws a framed box in the middle with the message, the
// second line when there is one, and the choices; the first letter of a
// choice picks it, Left and Right move the highlight and Enter picks the
// highlighted one.  It asks until a choice is made and then restores the
// screen under the box.  Without a screen it prints the message and the
// choices as lines and reads keys the same way.
//
// The cancel keys, the break signal and the end of the keyboard input
// answer Quit: a failure must not end the program as if it had been
// cancelled.
#pragma once

#include <string>
#include <vector>

namespace zb {

// Returns the index of the chosen choice (the index of "Quit", or 0, when
// the answer is forced).  Installed with set_choice_box() when the
// console starts.
int error_box_choose(const std::string& message, const std::string& second_line,
                     const std::vector<std::string>& choices);

}  // namespace zb
