// The console of a command-line run: no keys, nothing shown, the poll hook
// once every 65,536 ticks, and the break signals ending the program with
// the cancel report and 128 + the signal's number.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>

#include "runtime/console.h"
#include "runtime/shutdown.h"

namespace {

int g_hook_calls = 0;

void count_hook() { ++g_hook_calls; }

TEST(BatchConsole, PollHookRunsOnceEvery65536Ticks) {
  zb::console_open_batch();
  zb::g_console.ticks = 0;
  g_hook_calls = 0;
  zb::set_poll_hook(count_hook);
  for (int i = 0; i < 3 * 65536 + 100; ++i) zb::console_tick();
  zb::set_poll_hook(nullptr);
  for (int i = 0; i < 65536; ++i) zb::console_tick();
  zb::console_close();
  EXPECT_EQ(g_hook_calls, 3);
}

void signal_then_tick(int sig) {
  std::exit(zb::run_program([sig] {
    zb::console_open_batch();
    std::raise(sig);
    for (int i = 0; i < 65536; ++i) zb::console_tick();
    std::abort();  // not reached: the poll ends the program
    return 0;
  }));
}

TEST(BatchConsoleDeathTest, BreakSignalsEndWith128PlusTheSignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    int sig;
    int status;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    EXPECT_EXIT(signal_then_tick(c.sig), testing::ExitedWithCode(c.status), "Cancelled at: ")
        << "signal " << c.sig;
  }
}

}  // namespace
