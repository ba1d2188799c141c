// How the Qt dialog shows a run's end: the report of dialog/outcome_text.h in Qt's strings, and
// its line fitted into the status label.
#pragma once

#include <QString>
#include <QStringList>

class QFontMetrics;

namespace karvelo {
struct RunOutcome;
}

namespace karvelo::dialog {
struct RunReport;
}

namespace karvelo::app {

struct RunReport {
  // "12 tiles (4 × 3) written to /maps/out", "The map was cut, but the JAR was not rebuilt:
  // cannot open '/x/viewer.jar': ...": the whole outcome.
  QString line;
  QString path;      // a path that `line` holds and that may be shortened there; may be empty
  QString headline;  // the message box's headline: "The map was not cut."
  QStringList items;  // every failure, then every warning; empty when there is nothing to add
  bool failed = false;
};

RunReport ToQt(const dialog::RunReport& report);

// `outPath` is the output folder the run was started with.
RunReport DescribeOutcome(const RunOutcome& outcome, const QString& outPath);

// `report.line` fitted into `lines` lines of `width` pixels, word-wrapped: when it does not
// fit, its path is shortened in the middle as far as needed (down to "…"); the rest is never
// cut, so a long reason may still need more lines.
QString FitStatusLine(const RunReport& report, const QFontMetrics& metrics, int width, int lines);

// The height in pixels that `text` takes, word-wrapped in `width` pixels.
int WrappedHeight(const QString& text, const QFontMetrics& metrics, int width);

}  // namespace karvelo::app
