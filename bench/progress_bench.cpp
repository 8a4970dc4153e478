// Cost of the progress line.  The display runs in the console's poll,
// which a run reaches once every 65,536 ticks of its loops; so the line
// costs a run at most (cost of a poll with the display - cost without) /
// (65,536 x the cost of a tick in a loop that does nothing else), plus
// four redraws a second.  This program measures the figures (the line
// written to /dev/null; the fastest of five rounds each) and prints that
// bound.  Run: progress_bench
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "app/common/progress.h"
#include "runtime/console.h"

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

constexpr long kTicks = 1L << 28;
constexpr long kPolls = 2000000;

double tick_ns() {
  const auto t0 = Clock::now();
  for (long i = 0; i < kTicks; ++i) zb::console_tick();
  return since(t0) * 1e9 / kTicks;
}

double poll_ns() {
  const auto t0 = Clock::now();
  for (long i = 0; i < kPolls; ++i) zb::poll_keys();
  return since(t0) * 1e9 / kPolls;
}

// One redraw: the text and its write.
double draw_us(int fd) {
  constexpr int kDraws = 100000;
  const auto t0 = Clock::now();
  for (int i = 0; i < kDraws; ++i) {
    std::string line(1, '\r');
    line += zb::progress_text(zb::RunStep::Count, 0.5 + i * 1e-7, 3.2e6, 12.5, 0, 80);
    line += "\033[K";
    if (::write(fd, line.data(), line.size()) < 0) return -1;
  }
  return since(t0) * 1e6 / kDraws;
}

}  // namespace

int main() {
  const int saved = ::dup(STDERR_FILENO);
  const int null = ::open("/dev/null", O_WRONLY);
  if (saved < 0 || null < 0) return 1;
  zb::console_open_batch();
  double tick = 1e9, bare = 1e9, shown = 1e9, draw = 1e9;
  for (int round = 0; round < 5; ++round) {
    const double t = tick_ns();
    if (t < tick) tick = t;
    const double b = poll_ns();
    if (b < bare) bare = b;
    ::dup2(null, STDERR_FILENO);
    zb::progress_start(uint64_t{1} << 40, false);
    zb::progress_step(zb::RunStep::Extract, uint64_t{1} << 40);
    const double s = poll_ns();
    zb::progress_stop();
    ::dup2(saved, STDERR_FILENO);
    if (s < shown) shown = s;
    const double d = draw_us(null);
    if (d < draw) draw = d;
  }
  zb::console_close();
  const double extra = shown > bare ? shown - bare : 0;
  std::printf("tick            %.3f ns\n", tick);
  std::printf("poll            %.1f ns without the line, %.1f ns with it\n", bare, shown);
  std::printf("redraw          %.2f us, four a second at most\n", draw);
  std::printf("line cost       at most %.4f %% of a run's time (goal < 1)\n",
              extra * 100 / (65536 * tick) + 4 * draw * 1e-6 * 100);
  return 0;
}
