#include "app/run_report.h"

#include <QFontMetrics>
#include <QRect>
#include <algorithm>

#include "run/run_outcome.h"

namespace karvelo::app {
namespace {

// Tall enough for any status line; only the width limits the wrapping.
constexpr int kUnboundedHeight = 1 << 20;

QString Tiles(int64_t count) {
  return count == 1 ? QStringLiteral("1 tile") : QStringLiteral("%1 tiles").arg(count);
}

QString WithFirst(QString text, bool upper) {
  // "JAR ..." and other words in capitals stay as they are.
  if (text.size() > 1 && text[1].isLower()) text[0] = upper ? text[0].toUpper() : text[0].toLower();
  return text;
}

// The image layer starts its texts with the name of its step ("Load: ", "Decode: "), which
// says nothing to the person reading. What follows (often the system's text) stays as it is.
QString WithoutStepName(const std::string& reason) {
  QString text = QString::fromStdString(reason);
  for (const char* step : {"Load: ", "Decode: ", "ReadBand: ", "Save: ", "DecreaseBpp: ",
                           "IncreaseBpp: "}) {
    const QLatin1String name(step);
    if (text.startsWith(name)) return text.mid(name.size());
  }
  return text;
}

// One failure as an item of its own: what it concerns, then why.
QString FailureItem(const RunFailure& failure) {
  const QString path = QString::fromStdString(failure.path);
  const QString reason = WithoutStepName(failure.reason);
  const auto about = [&](const char* what) {
    return QStringLiteral("%1 '%2': %3").arg(QLatin1String(what), path, reason);
  };
  switch (failure.step) {
    case RunStep::OutputFolder:
      return about("Output folder");
    case RunStep::SetFolder:
      return about("Tile folder");
    case RunStep::Decode:
      return about("Source");
    case RunStep::ListFile:
      return about("Tile list");
    case RunStep::Tile:
      return about("Tile");
    case RunStep::Calibration:
      return about("Calibration file");
    case RunStep::Settings:
    case RunStep::Jar:
      break;
  }
  return WithFirst(reason, true);
}

// What happened to the map, by the step that failed first and the steps that failed after it.
QString FailureHeadline(const RunOutcome& outcome) {
  if (outcome.failures.empty()) return QStringLiteral("The run failed");
  const RunStep first = outcome.failures.front().step;
  const bool jarFailed =
      std::any_of(outcome.failures.begin(), outcome.failures.end(),
                  [](const RunFailure& failure) { return failure.step == RunStep::Jar; });
  switch (first) {
    case RunStep::Settings:
      return QStringLiteral("The run did not start");
    case RunStep::Calibration:
      return jarFailed ? QStringLiteral("The map was cut, but the calibration file was not "
                                        "copied and the JAR was not rebuilt")
                       : QStringLiteral("The map was cut, but the calibration file was not "
                                        "copied");
    case RunStep::Jar:
      return QStringLiteral("The map was cut, but the JAR was not rebuilt");
    default:
      return outcome.tilesWritten > 0
                 ? QStringLiteral("The map was cut only in part (%1)")
                       .arg(Tiles(outcome.tilesWritten))
                 : QStringLiteral("The map was not cut");
  }
}

QString Problems(qsizetype count, bool more) {
  const QString what = more ? QStringLiteral(" more") : QString();
  return count == 1 ? QStringLiteral(" (1%1 problem)").arg(what)
                    : QStringLiteral(" (%1%2 problems)").arg(count).arg(what);
}

}  // namespace

RunReport DescribeOutcome(const RunOutcome& outcome, const QString& outPath) {
  RunReport report;
  for (const RunFailure& failure : outcome.failures) report.items.push_back(FailureItem(failure));
  for (const std::string& warning : outcome.warnings) {
    report.items.push_back(WithFirst(QString::fromStdString(warning), true));
  }
  switch (outcome.status) {
    case RunStatus::Completed:
      report.line = QStringLiteral("%1 (%2 × %3) written to %4")
                        .arg(Tiles(outcome.tilesWritten))
                        .arg(outcome.columns)
                        .arg(outcome.rows)
                        .arg(outPath);
      report.path = outPath;
      if (outcome.jarBuilt) report.line += QStringLiteral(", JAR rebuilt");
      break;
    case RunStatus::Stopped:
      report.line = QStringLiteral("Stopped after %1").arg(Tiles(outcome.tilesWritten));
      break;
    case RunStatus::Failed: {
      report.failed = true;
      const QString headline = FailureHeadline(outcome);
      report.headline = headline + QLatin1Char('.');
      if (report.items.isEmpty()) {
        report.line = headline;
      } else {
        report.line = headline + QStringLiteral(": ") + WithFirst(report.items.front(), false);
        if (report.items.size() > 1) report.line += Problems(report.items.size() - 1, true);
        report.path = QString::fromStdString(outcome.failures.front().path);
      }
      return report;
    }
  }
  if (!outcome.warnings.empty()) report.line += Problems(outcome.warnings.size(), false);
  report.headline = report.line;
  return report;
}

int WrappedHeight(const QString& text, const QFontMetrics& metrics, int width) {
  return metrics.boundingRect(QRect(0, 0, width, kUnboundedHeight), Qt::TextWordWrap, text)
      .height();
}

QString FitStatusLine(const RunReport& report, const QFontMetrics& metrics, int width,
                      int lines) {
  const auto fits = [&](const QString& text) {
    const QRect box =
        metrics.boundingRect(QRect(0, 0, width, kUnboundedHeight), Qt::TextWordWrap, text);
    // A word longer than the line is not broken: it sticks out to the right.
    return box.width() <= width && box.height() <= lines * metrics.lineSpacing();
  };
  const qsizetype at = report.path.isEmpty() ? -1 : report.line.indexOf(report.path);
  if (at < 0 || fits(report.line)) return report.line;
  const QString before = report.line.left(at);
  const QString after = report.line.mid(at + report.path.size());
  const auto shortened = [&](int room) {
    return before + metrics.elidedText(report.path, Qt::ElideMiddle, room) + after;
  };
  // The widest path that still lets the line fit.
  int low = metrics.horizontalAdvance(QChar(0x2026));
  int high = std::max(low, metrics.horizontalAdvance(report.path));
  while (low < high) {
    const int mid = low + (high - low + 1) / 2;
    if (fits(shortened(mid))) {
      low = mid;
    } else {
      high = mid - 1;
    }
  }
  return shortened(low);
}

}  // namespace karvelo::app
