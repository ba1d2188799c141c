/*
 * Turns a run's report into Qt strings and fits its line into a label. FitStatusLine() measures
 * with the same word wrapping as WrappedHeight(), so the caller can fit the text first and then
 * ask how tall it became.
 */
#include "app/run_report.h"

#include <QFontMetrics>
#include <QRect>
#include <algorithm>

#include "dialog/outcome_text.h"

namespace karvelo::app {
namespace {

// Tall enough for any status line; only the width limits the wrapping.
constexpr int kUnboundedHeight = 1 << 20;

}  // namespace

RunReport ToQt(const dialog::RunReport& report) {
  RunReport qt;
  qt.line = QString::fromStdString(report.line);
  qt.path = QString::fromStdString(report.path);
  qt.headline = QString::fromStdString(report.headline);
  for (const std::string& item : report.items) qt.items.push_back(QString::fromStdString(item));
  qt.failed = report.failed;
  return qt;
}

RunReport DescribeOutcome(const RunOutcome& outcome, const QString& outPath) {
  return ToQt(dialog::DescribeOutcome(outcome, outPath.toStdString()));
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
  // Only the first occurrence of the path is shortened. Without a path, or when the line does not
  // hold it, the line is returned whole.
  const qsizetype at = report.path.isEmpty() ? -1 : report.line.indexOf(report.path);
  if (at < 0 || fits(report.line)) return report.line;
  const QString before = report.line.left(at);
  const QString after = report.line.mid(at + report.path.size());
  const auto shortened = [&](int room) {
    return before + metrics.elidedText(report.path, Qt::ElideMiddle, room) + after;
  };
  // The widest path that still lets the line fit.
  int low = metrics.horizontalAdvance(QChar(0x2026));
  // The max keeps the range valid when the path is narrower than the ellipsis.
  int high = std::max(low, metrics.horizontalAdvance(report.path));
  while (low < high) {
    // Rounding up makes the search end: with low 10 and high 11, mid is 11, so either low becomes
    // 11 or high becomes 10. Rounded down, mid would stay 10 and a fit would change nothing.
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
