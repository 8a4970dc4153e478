// lotisk.csv and report.html for the command-line run.
#include "app/full/extra_outputs.h"

#include <vector>

#include "app/common/version.h"
#include "app/full/result_feed.h"
#include "app/outputs/csv_writer.h"
#include "app/outputs/report_writer.h"

namespace zb {

ExtraOutputs::ExtraOutputs(const RunOptions& options)
    : csv_(options.csv),
      report_(options.report),
      unicode_(options.unicode),
      input_(options.input == "-" ? "standard input" : options.input) {
  if (wanted()) tweets_ = std::make_unique<TweetCounts>();
}

ExtraOutputs::~ExtraOutputs() = default;

std::vector<std::string> ExtraOutputs::files() const {
  std::vector<std::string> names;
  if (csv_) names.push_back("lotisk.csv");
  if (report_) names.push_back("report.html");
  if (wanted()) {
    for (const char* w : TweetCounts::kWorkFiles) names.push_back(w);
  }
  return names;
}

void ExtraOutputs::write(const RunSummary& summary) {
  if (!wanted()) return;
  std::unique_ptr<CsvWriter> csv;
  std::unique_ptr<ReportWriter> report;
  std::vector<ResultWriter*> writers;
  if (csv_) {
    csv = std::make_unique<CsvWriter>("lotisk.csv", summary.words);
    writers.push_back(csv.get());
  }
  if (report_) {
    report = std::make_unique<ReportWriter>("report.html",
                                            ReportHeading{input_, kProgramVersion, ""});
    writers.push_back(report.get());
  }
  done_ = feed_result_writers(*tweets_, writers, summary,
                              unicode_ ? WordRules::Unicode : WordRules::Ascii, &failure_);
  tweets_.reset();  // the work files go
}

std::vector<ResultWriter*> ExtraOutputs::lean_writers(const RunSummary& summary) {
  std::vector<ResultWriter*> out;
  if (csv_) lean_writers_.push_back(std::make_unique<CsvWriter>("lotisk.csv", summary.words));
  if (report_) {
    lean_writers_.push_back(std::make_unique<ReportWriter>(
        "report.html", ReportHeading{input_, kProgramVersion, ""}));
  }
  for (const auto& w : lean_writers_) out.push_back(w.get());
  return out;
}

bool ExtraOutputs::written(std::string* message) const {
  if (!wanted() || done_) return true;
  if (message) {
    *message = failure_.empty() ? "the run ended before the extra outputs were written"
                                : failure_;
  }
  return false;
}

}  // namespace zb
