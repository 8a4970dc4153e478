// The dialogue before the run: the two explanation screens, the wait, the
// file-name prompt and the closing message.
#pragma once

#include <string>

namespace zb {

// Clears the whole screen and puts the cursor at the top left.
void screen_clear();
// The first explanation screen and the wait for a key.
void show_first_screen();
// The second explanation screen with the lines that lead to the prompt.
void show_second_screen();
// Asks for the input file name; an empty answer is "TEXT".  The answer is
// kept as typed (no trimming, no case change).
std::string ask_file_name();
// The screen that stays while the run works.
void show_run_message();

}  // namespace zb
