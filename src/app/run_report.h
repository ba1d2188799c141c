// What the dialog says when a run ends: one line for the status line and, when the run failed
// or left problems behind, the list for a message box.
#pragma once

#include <QString>
#include <QStringList>

namespace karvelo {
struct RunOutcome;
}

namespace karvelo::app {

struct RunReport {
  QString line;       // "12 tiles (4 × 3) written to /maps/out", "Stopped after 5 tiles", ...
  QStringList items;  // every failure, then every warning; empty when there is nothing to add
  bool failed = false;
};

// `outPath` is the output folder the run was started with.
RunReport DescribeOutcome(const RunOutcome& outcome, const QString& outPath);

}  // namespace karvelo::app
