// Cost of the console's hooks in the run's loops: console_tick() per call
// (one poll of the keyboard every 65 536 calls) over a pipe, and one
// poll_keys() on its own.  Run: console_bench < /dev/null
#include <chrono>
#include <cstdio>

#include "runtime/console.h"

namespace {

double seconds_since(std::chrono::steady_clock::time_point t0) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace

int main() {
  if (!zb::console_open()) return 1;
  constexpr long kTicks = 1L << 30;
  auto t0 = std::chrono::steady_clock::now();
  for (long i = 0; i < kTicks; ++i) zb::console_tick();
  const double tick = seconds_since(t0);

  constexpr int kPolls = 100000;
  t0 = std::chrono::steady_clock::now();
  for (int i = 0; i < kPolls; ++i) zb::poll_keys();
  const double poll = seconds_since(t0);
  zb::console_close();

  std::fprintf(stderr, "console_tick: %.3f ns per call (%ld calls)\n", tick * 1e9 / kTicks, kTicks);
  std::fprintf(stderr, "poll_keys:    %.3f us per call\n", poll * 1e6 / kPolls);
  return 0;
}
