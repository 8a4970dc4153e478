// The progress line's text for states of a run.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "app/common/progress.h"

namespace {

using zb::RunStep;

TEST(ProgressText, ShowsStepShareRateAndTimeLeft) {
  const struct {
    RunStep step;
    double share, rate, left;
    uint64_t bytes_read;
    int width;
    const char* want;
  } cases[] = {
      {RunStep::Extract, 0.456, 3.21e6, 12.2, 0, 80,
       "zembar: splitting words   45%  3.2 MB/s  about 13 s left"},
      {RunStep::Count, 0.999, 4e6, 0.2, 0, 80, "zembar: counting words   99%  4.0 MB/s  about 1 s left"},
      {RunStep::Index, 0.1, 1e6, 65, 0, 80, "zembar: sorting words   10%  1.0 MB/s  about 1 min 05 s left"},
      {RunStep::Export, 0.01, 1e6, 3725, 0, 80,
       "zembar: writing results    1%  1.0 MB/s  about 1 h 02 min left"},
      // Not known yet: no share and no time left.
      {RunStep::Read, -1, 2.5e6, -1, 12345678, 80, "zembar: reading lines  12.3 MB read  2.5 MB/s"},
      {RunStep::Number, 0.05, -1, -1, 0, 80, "zembar: numbering lines    5%"},
      // Cut so that the terminal never wraps it.
      {RunStep::Stopwords, 0.5, 1e6, 10, 0, 21, "zembar: removing sto"},
      {RunStep::Stopwords, 0.5, 1e6, 10, 0, 0, "z"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(zb::progress_text(c.step, c.share, c.rate, c.left, c.bytes_read, c.width), c.want);
  }
}

TEST(ProgressText, StepsWithoutADisplayCostNothingAndStopIsSafe) {
  // Without a display nothing is drawn or erased, and a step's share
  // function is neither asked nor kept.
  auto asked = std::make_shared<int>(0);
  ::testing::internal::CaptureStderr();
  zb::progress_step(RunStep::Extract, 100);
  zb::progress_step(RunStep::Extract, [asked] {
    ++*asked;
    return 0.5;
  });
  zb::progress_stop();
  zb::progress_stop();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(*asked, 0);
  EXPECT_EQ(asked.use_count(), 1);
}

}  // namespace
