// The progress line of a command-line run.
//
// While it is shown, one line on standard error tells the step the run is
// in, the share of the whole run done, the rate at which the input goes
// through and an estimate of the time left.  It is redrawn at most four
// times a second, from the console's poll (once every 65,536 ticks of the
// run's loops), and erased when the run ends, however it ends.
//
// The phases mark the steps they enter, with the work of the step in
// ticks of the console's tick counter where they know it.  Without a
// display started (the dialogue run, a quiet run, standard error not a
// terminal) marking a step costs one test.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace zb {

enum class RunStep { Read, Number, Extract, Index, Count, Stopwords, Export };

// Starts the display on standard error.  input_bytes: the size of the
// input, 0 when it is not known beforehand (a pipe); with_stopwords: the
// stop-word step will run.
void progress_start(uint64_t input_bytes, bool with_stopwords);
// The run is a lean run: reading (and counting) is most of it, then the
// merge (Count) and the results (Export); no other step.
void progress_lean_steps();
// Erases the line and stops; safe to call when nothing was started.
void progress_stop();

// The run enters a step that takes about `ticks` console ticks (0: not
// known; the step's share then stays at its start).
void progress_step(RunStep step, uint64_t ticks);
// The same for a step that can tell its own share (0 to 1) when asked.
void progress_step(RunStep step, std::function<double()> share);

// The line for a state of the run (for the display and its tests): the
// step's name, the share of the run (negative: not known), the input bytes
// done per second (negative: not known), the seconds left (negative: not
// known), bytes read so far (shown when the share is not known), cut to
// `width` characters.
std::string progress_text(RunStep step, double share, double bytes_per_second,
                          double seconds_left, uint64_t bytes_read, int width);

}  // namespace zb
