// The progress line: the share of the run from the steps' ticks, weighted
// by how long each step takes in a typical run, drawn over itself with a
// carriage return and an erase to the end of the line.
#include "app/common/progress.h"

#include <cmath>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>

#include "runtime/console.h"
#include "runtime/env.h"
#include "runtime/terminal_tty.h"

namespace zb {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kStepNames[] = {"reading lines",   "numbering lines", "splitting words",
                                      "sorting words",   "counting words",  "removing stop words",
                                      "writing results"};
// The share of a typical run's time that each step takes (measured with
// bench/run_bench.sh on generated tweets).
constexpr int kSteps = 7;
constexpr double kStepWeights[kSteps] = {0.03, 0.07, 0.36, 0.22, 0.22, 0.03, 0.07};
// The lean run reads and counts in one step, merges (counting words) and
// writes its results; it has no other step.
constexpr double kLeanStepWeights[kSteps] = {0.80, 0, 0, 0, 0.08, 0, 0.12};

// A read step ticks once per block of the text conversion.
constexpr uint64_t kBytesPerReadTick = 512;
constexpr double kRedrawSeconds = 0.25;
// A run shorter than this shows no line at all.
constexpr double kFirstDrawSeconds = 0.5;

struct Display {
  const double* weights = kStepWeights;
  uint64_t input_bytes = 0;
  bool with_stopwords = false;
  int width = 80;
  RunStep step = RunStep::Read;
  uint64_t step_ticks = 0;
  std::function<double()> sampler;
  uint64_t ticks = 0;           // console ticks since the start, without wrapping
  uint32_t last_counter = 0;
  uint64_t step_start = 0;      // ticks at the start of the step
  Clock::time_point started;
  Clock::time_point last_draw;
  bool drawn = false;
};

std::unique_ptr<Display> g_display;

void write_stderr(const std::string& s) { os::write_standard_error(s); }

void count_ticks(Display& d) {
  const uint32_t now = console_ticks();
  d.ticks += static_cast<uint32_t>(now - d.last_counter);
  d.last_counter = now;
}

bool counts(const Display& d, int step) {
  return d.with_stopwords || step != static_cast<int>(RunStep::Stopwords);
}

// The share of the current step done, 0 to 0.99; negative when not known.
double step_share(const Display& d) {
  double s;
  if (d.sampler) {
    s = d.sampler();
  } else if (d.step_ticks > 0) {
    s = static_cast<double>(d.ticks - d.step_start) / static_cast<double>(d.step_ticks);
  } else {
    return d.step == RunStep::Read ? -1.0 : 0.0;
  }
  return s < 0 ? 0 : s > 0.99 ? 0.99 : s;
}

double run_share(const Display& d) {
  const double in_step = step_share(d);
  if (in_step < 0) return -1.0;
  double total = 0;
  double done = 0;
  for (int i = 0; i < kSteps; ++i) {
    if (!counts(d, i)) continue;
    total += d.weights[i];
    if (i < static_cast<int>(d.step)) done += d.weights[i];
    if (i == static_cast<int>(d.step)) done += d.weights[i] * in_step;
  }
  return done / total;
}

void draw(Display& d, Clock::time_point now) {
  const double elapsed = std::chrono::duration<double>(now - d.started).count();
  const double share = run_share(d);
  double rate = -1;
  double left = -1;
  uint64_t bytes_read = 0;
  if (share >= 0 && d.input_bytes > 0) {
    rate = static_cast<double>(d.input_bytes) * share / elapsed;
    if (share >= 0.01) left = elapsed * (1 - share) / share;
  } else {
    bytes_read = (d.ticks - d.step_start) * kBytesPerReadTick;
    rate = static_cast<double>(bytes_read) / elapsed;
  }
  std::string line(1, '\r');
  line += progress_text(d.step, share, rate, left, bytes_read, d.width);
  line += "\033[K";
  write_stderr(line);
  d.drawn = true;
  d.last_draw = now;
}

void on_poll() {
  if (!g_display) return;
  Display& d = *g_display;
  count_ticks(d);
  const Clock::time_point now = Clock::now();
  if (std::chrono::duration<double>(now - d.started).count() < kFirstDrawSeconds) return;
  if (d.drawn && std::chrono::duration<double>(now - d.last_draw).count() < kRedrawSeconds) return;
  draw(d, now);
}

void enter(RunStep step, uint64_t ticks, std::function<double()> sampler) {
  Display& d = *g_display;
  count_ticks(d);
  // A pipe's size is known once it has been read.
  if (d.step == RunStep::Read && step != RunStep::Read && d.input_bytes == 0)
    d.input_bytes = (d.ticks - d.step_start) * kBytesPerReadTick;
  d.step = step;
  d.step_ticks = ticks;
  d.sampler = std::move(sampler);
  d.step_start = d.ticks;
}

std::string megabytes(double bytes) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%.1f MB", bytes / 1e6);
  return buf;
}

std::string duration(double seconds) {
  // Rounded up: a run never claims to be done before it is.
  const long s = static_cast<long>(std::ceil(seconds));
  char buf[32];
  if (s < 60) {
    std::snprintf(buf, sizeof buf, "%ld s", s);
  } else if (s < 3600) {
    std::snprintf(buf, sizeof buf, "%ld min %02ld s", s / 60, s % 60);
  } else {
    std::snprintf(buf, sizeof buf, "%ld h %02ld min", s / 3600, (s % 3600) / 60);
  }
  return buf;
}

}  // namespace

std::string progress_text(RunStep step, double share, double bytes_per_second,
                          double seconds_left, uint64_t bytes_read, int width) {
  std::string t = "zembar: ";
  t += kStepNames[static_cast<int>(step)];
  if (share >= 0) {
    char pct[16];
    std::snprintf(pct, sizeof pct, "  %3d%%", static_cast<int>(share * 100));
    t += pct;
  } else {
    t += "  " + megabytes(static_cast<double>(bytes_read)) + " read";
  }
  if (bytes_per_second >= 0) t += "  " + megabytes(bytes_per_second) + "/s";
  if (seconds_left >= 0) t += "  about " + duration(seconds_left) + " left";
  // One column stays free, so the terminal never wraps the line.
  const size_t room = width > 1 ? static_cast<size_t>(width - 1) : 1;
  if (t.size() > room) t.resize(room);
  return t;
}

void progress_lean_steps() {
  if (g_display) g_display->weights = kLeanStepWeights;
}

void progress_start(uint64_t input_bytes, bool with_stopwords) {
  g_display = std::make_unique<Display>();
  Display& d = *g_display;
  d.input_bytes = input_bytes;
  d.with_stopwords = with_stopwords;
  if (int rows = 0, cols = 0; terminal_size(2, &rows, &cols)) d.width = cols;
  d.step_ticks = input_bytes / kBytesPerReadTick;
  d.last_counter = console_ticks();
  d.started = Clock::now();
  set_poll_hook(on_poll);
}

void progress_stop() {
  if (!g_display) return;
  set_poll_hook(nullptr);
  if (g_display->drawn) write_stderr("\r\033[K");
  g_display.reset();
}

void progress_step(RunStep step, uint64_t ticks) {
  if (g_display) enter(step, ticks, {});
}

void progress_step(RunStep step, std::function<double()> share) {
  if (g_display) enter(step, 0, std::move(share));
}

}  // namespace zb
