#include "app/run_report.h"

#include "run/run_outcome.h"

namespace karvelo::app {
namespace {

QString Tiles(int64_t count) {
  return count == 1 ? QStringLiteral("1 tile") : QStringLiteral("%1 tiles").arg(count);
}

}  // namespace

RunReport DescribeOutcome(const RunOutcome& outcome, const QString& outPath) {
  RunReport report;
  switch (outcome.status) {
    case RunStatus::Completed:
      report.line = QStringLiteral("%1 (%2 × %3) written to %4")
                        .arg(Tiles(outcome.tilesWritten))
                        .arg(outcome.columns)
                        .arg(outcome.rows)
                        .arg(outPath);
      if (outcome.jarBuilt) report.line += QStringLiteral(", JAR rebuilt");
      break;
    case RunStatus::Stopped:
      report.line = QStringLiteral("Stopped after %1").arg(Tiles(outcome.tilesWritten));
      break;
    case RunStatus::Failed:
      report.failed = true;
      report.line =
          outcome.failures.empty()
              ? QStringLiteral("Failed")
              : QStringLiteral("Failed: %1")
                    .arg(QString::fromStdString(DescribeFailure(outcome.failures.front())));
      break;
  }
  for (const RunFailure& failure : outcome.failures) {
    report.items.push_back(QString::fromStdString(DescribeFailure(failure)));
  }
  for (const std::string& warning : outcome.warnings) {
    report.items.push_back(QString::fromStdString(warning));
  }
  if (!outcome.warnings.empty()) {
    report.line += outcome.warnings.size() == 1
                       ? QStringLiteral(" (1 problem)")
                       : QStringLiteral(" (%1 problems)").arg(outcome.warnings.size());
  }
  return report;
}

}  // namespace karvelo::app
