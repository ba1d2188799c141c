/*
 * Reports a run from a second thread and checks what reaches a progress bar, a label and two
 * callbacks on the thread that owns the widgets. The second thread is joined while the owner
 * serves no events, so a call that waited would hang; only then does the event loop run and the
 * results are compared. The bar's ranges are checked by calls from the owner's own thread. The
 * remaining tests need no second thread: they turn outcomes into report texts and fit a report's
 * line into a given width.
 */
#include "run_events_test.h"

#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QThread>
#include <optional>
#include <thread>
#include <vector>

#include "app/gui_run_events.h"
#include "app/run_report.h"
#include "run/run_outcome.h"

// Lets a QVariant carry the outcome, which addColumn and QFETCH need for the "outcome" column. The
// macro has to stand outside the namespaces.
Q_DECLARE_METATYPE(karvelo::RunOutcome)

namespace karvelo::app::testing {
namespace {

// The widgets the events drive, in a window of their own.
struct Owner {
  // Declared first so that it is destroyed last: the bar and the label are members, not heap
  // objects, and must leave their parent before its destructor deletes the children it still has.
  QWidget window;
  QProgressBar progressBar{&window};
  QLabel statusLabel{&window};
  QProgressBar* progress = &progressBar;
  QLabel* status = &statusLabel;
};

}  // namespace

// Four reports and the end are queued from the run's thread, then delivered here in the order they
// were made. The locals the callbacks write to are declared before the events object, so they
// outlive it.
void RunEventsTest::stepAndEndArriveOnTheDialogsThreadWithoutWaiting() {
  Owner owner;
  std::vector<RunStep> steps;
  bool stepsOnOwnersThread = true;
  std::optional<int64_t> endedWith;
  QString statusAtEnd;
  GuiRunEvents events(
      owner.progress, owner.status,
      [&](RunStep step) {
        // Accumulates with &=, so one call on the wrong thread keeps the flag false whatever
        // follows.
        stepsOnOwnersThread &= QThread::currentThread() == owner.window.thread();
        steps.push_back(step);
      },
      [&](const RunOutcome& outcome) {
        stepsOnOwnersThread &= QThread::currentThread() == owner.window.thread();
        endedWith = outcome.tilesWritten;
        // Read inside the callback, because the text has to be on the label at that moment and not
        // merely by the end of the test.
        statusAtEnd = owner.status->text();
      });
  // This thread serves no events while the run calls: a call that waited for it would hang
  // the join.
  std::thread run([&] {
    events.StepEntered(RunStep::Decode);
    events.Status("Cutting map");
    events.StepEntered(RunStep::Tile);
    RunOutcome outcome;
    outcome.tilesWritten = 7;
    events.Ended(outcome);
  });
  // Joining first proves that the calls return without help from this thread, and it leaves them
  // all pending for the next check.
  run.join();
  // Nothing may have been delivered yet: a callback called straight from the run's thread would
  // already have filled one of these.
  QVERIFY(steps.empty() && !endedWith);
  // QTRY_VERIFY serves events until the condition holds or its time runs out; this is where the
  // queued calls are carried out.
  QTRY_VERIFY(endedWith.has_value());
  QCOMPARE(*endedWith, int64_t{7});
  QCOMPARE(steps, (std::vector<RunStep>{RunStep::Decode, RunStep::Tile}));
  QVERIFY(stepsOnOwnersThread);
  // What was published before the end is on screen when the end is handed over.
  QCOMPARE(statusAtEnd, QStringLiteral("Cutting map"));
}

// Destroys the events object while its posts are still queued, then serves the queue. The widgets
// and the flag live on, so a post that was still carried out would show.
void RunEventsTest::postsOutlivingTheEventsAreDropped() {
  Owner owner;
  bool heard = false;
  {
    GuiRunEvents events(owner.progress, owner.status, [&](RunStep) { heard = true; },
                        [&](const RunOutcome&) { heard = true; });
    std::thread run([&] {
      events.StepEntered(RunStep::Decode);
      events.Status("late");
      events.Progress(3, 10);
      events.Ended(RunOutcome{});
    });
    // The run must be over before the block ends, since its thread uses the events object by
    // reference.
    run.join();
  }
  // The dialog has gone with its events; what they posted runs against nothing.
  QCoreApplication::processEvents();
  // Keeps serving events for a while, so that a delivery put off by a timer would be caught as
  // well.
  QTest::qWait(50);
  QVERIFY(!heard);
  // The label outlives the events object, so "late" would be readable here if the text had been
  // applied.
  QVERIFY(owner.status->text().isEmpty());
}

void RunEventsTest::progressAndTextNeverWaitAndAreShownBeforeTheEnd() {
  Owner owner;
  QStringList seenAtEnd;
  // No step callback is given although steps are reported below, so an empty one has to be
  // accepted.
  GuiRunEvents events(owner.progress, owner.status, nullptr, [&](const RunOutcome&) {
    seenAtEnd << QString::number(owner.progress->value()) << owner.status->text();
  });
  // This thread serves no events while the run reports: a progress step or a text that waited
  // for the dialog would hang the join.
  std::thread publisher([&] {
    events.StepEntered(RunStep::Tile);
    events.Status("Cutting map");
    events.Progress(0, 5000);
    // Stops at 4999, one short of the total, which leaves the second thread a last step to report.
    for (int i = 1; i < 5000; ++i) events.Progress(i, 5000);
  });
  publisher.join();
  // Only the final value is awaited; the test does not ask for the values between to be shown one
  // by one.
  QTRY_COMPARE(owner.progress->value(), 4999);
  QCOMPARE(owner.progress->maximum(), 5000);
  QCOMPARE(owner.status->text(), QStringLiteral("Cutting map"));

  // What was published before the end is on screen when the end is handed over.
  std::thread run([&] {
    // Each value here is replaced before this thread serves an event. The last one counts, even
    // when it is lower or empty: 5000 gives way to 17, and the text to "".
    events.Progress(5000, 5000);
    events.Status("Writing the tile list");
    events.Status("");
    events.Progress(17, 5000);
    events.Ended(RunOutcome{});
  });
  run.join();
  QTRY_VERIFY(!seenAtEnd.isEmpty());
  // The list was filled inside the end callback, so it holds what the widgets showed at that
  // moment. The extra parentheses keep the comma in the braces from splitting the macro's
  // arguments.
  QCOMPARE(seenAtEnd, (QStringList{"17", ""}));
}

// The calls come from the widgets' own thread and are checked with no event loop turn between, so
// here they must take effect at once.
void RunEventsTest::progressRanges() {
  Owner owner;
  GuiRunEvents events(owner.progress, owner.status, nullptr, nullptr);
  events.StepEntered(RunStep::Tile);
  // QProgressBar counts in int, which ends at 2,147,483,647, so a total of 6,000,000,000 has to be
  // scaled down. The test fixes the proportion and not the scale: 3,000,000,000 of it must land on
  // half the maximum.
  events.Progress(0, int64_t{6'000'000'000});
  events.Progress(int64_t{3'000'000'000}, int64_t{6'000'000'000});
  QVERIFY(owner.progress->maximum() > 0);
  QCOMPARE(owner.progress->value(), owner.progress->maximum() / 2);
  // A step that counts starts the bar again, as a run after a stopped one needs.
  events.StepEntered(RunStep::Tile);
  events.Progress(0, 10);
  events.Progress(2, 10);
  QCOMPARE(owner.progress->value(), 2);
  // Entering another step also restarts the count: the bar stood at 2 of 10 and must read 0 of 10.
  events.StepEntered(RunStep::Jar);
  events.Progress(0, 10);
  QCOMPARE(owner.progress->maximum(), 10);
  QCOMPARE(owner.progress->value(), 0);
  events.StepEntered(RunStep::Tile);
  events.Progress(0, 0);
  // 0 … 0 would make a busy indicator of the bar.
  QCOMPARE(owner.progress->minimum(), 0);
  QCOMPARE(owner.progress->maximum(), 1);
  QCOMPARE(owner.progress->value(), 0);
}

// Each row streams its values in the order of the columns. Outcomes are built by copying an
// earlier one and changing a few fields, so a change to the first reaches the rows derived from
// it.
void RunEventsTest::outcomeLines_data() {
  QTest::addColumn<RunOutcome>("outcome");
  QTest::addColumn<QString>("line");
  QTest::addColumn<int>("items");
  QTest::addColumn<bool>("failed");
  QTest::addColumn<QString>("headline");  // empty: the line

  RunOutcome completed;
  completed.tilesWritten = 6;
  completed.columns = 3;
  completed.rows = 2;
  QTest::newRow("completed") << completed << "6 tiles (3 × 2) written to /out" << 0 << false << "";

  RunOutcome one = completed;
  // With a count of one the line must say "tile", not "tiles".
  one.tilesWritten = one.columns = one.rows = 1;
  one.jarBuilt = true;
  QTest::newRow("one tile and a JAR")
      << one << "1 tile (1 × 1) written to /out, JAR rebuilt" << 0 << false << "";

  RunOutcome sized = one;
  // The size is added in brackets when it is set; the row before, which leaves it alone, expects
  // none.
  sized.jarSize = 8147;
  QTest::newRow("a JAR and its size")
      << sized << "1 tile (1 × 1) written to /out, JAR rebuilt (8147 bytes)" << 0 << false << "";

  RunOutcome warned = completed;
  // The line counts the tiles written, while the brackets keep the whole grid: 4 of 3 × 2 = 6.
  // Warnings are counted and listed, yet the run does not count as failed.
  warned.tilesWritten = 4;
  warned.warnings = {"tile 'a' not saved: No space left on device",
                     "tile 'b' not saved: No space left on device"};
  QTest::newRow("warnings") << warned << "4 tiles (3 × 2) written to /out (2 problems)" << 2
                            << false << "";

  RunOutcome placed = completed;
  // The line expects the first pair as latitudes and the second as longitudes, with two decimals,
  // so 24.5 reads 24.50. The calibration warning is counted as a problem like the tile warnings
  // above.
  placed.area = GeoArea{61.16, 61.25, 24.5, 24.7};
  placed.calibrationWarnings = {
      "calibration 'north.map' was made for an image of 6000 × 4000 pixels; the source has "
      "3000 × 2000"};
  QTest::newRow("area and a calibration warning")
      << placed
      << "6 tiles (3 × 2) written to /out; area N 61.16°–61.25°, E 24.50°–24.70° (1 problem)"
      << 1 << false << "";

  RunOutcome stopped = completed;
  // A stopped run is not a failed one, and its line leaves out the grid and the output directory.
  stopped.status = RunStatus::Stopped;
  stopped.tilesWritten = 1;
  QTest::newRow("stopped") << stopped << "Stopped after 1 tile" << 0 << false << "";

  // Failures: what happened to the map, then why, each said once; the image layer's step
  // names ("Decode:", "Load:") are not shown.
  const auto failedAt = [](std::vector<RunFailure> failures, int64_t tiles = 0) {
    // The number of tiles selects the wording: 0 with a decode failure reads "was not cut", 3 with
    // a tile failure "cut only in part (3 tiles)".
    RunOutcome outcome;
    outcome.status = RunStatus::Failed;
    outcome.failures = std::move(failures);
    outcome.tilesWritten = tiles;
    return outcome;
  };
  QTest::newRow("undecodable source")
      << failedAt({{RunStep::Decode, "/maps/x.pcx", "Unknown or wrong format"}})
      << "The map was not cut: source '/maps/x.pcx': Unknown or wrong format" << 1 << true
      << "The map was not cut.";
  QTest::newRow("missing source")
      << failedAt(
             {{RunStep::Decode, "/maps/x.png", "cannot open the file: No such file or directory"}})
      << "The map was not cut: source '/maps/x.png': cannot open the file: No such file or "
         "directory"
      << 1 << true << "The map was not cut.";
  QTest::newRow("tile not saved")
      << failedAt({{RunStep::Tile, "/out/set/x_0_0.png", "disk full"}}, 3)
      << "The map was cut only in part (3 tiles): tile '/out/set/x_0_0.png': disk full" << 1 << true
      << "The map was cut only in part (3 tiles).";
  QTest::newRow("JAR step")
      << failedAt({{RunStep::Jar, "/p/v.jar",
                    "cannot read the viewer JAR: '/p/v.jar' is not a zip archive"}},
                  6)
      << "The map was cut, but the JAR was not rebuilt: cannot read the viewer JAR: '/p/v.jar' "
         "is not a zip archive"
      << 1 << true << "The map was cut, but the JAR was not rebuilt.";
  // The headline names both things that went wrong, but the line gives only the first reason and
  // counts the rest: two failures make "(1 more problem)" and two items.
  QTest::newRow("calibration and JAR")
      << failedAt({{RunStep::Calibration, "/m/x.map", "Permission denied"},
                   {RunStep::Jar, "/p/v.jar", "no space left"}},
                  6)
      << "The map was cut, but the calibration file was not copied and the JAR was not "
         "rebuilt: calibration file '/m/x.map': Permission denied (1 more problem)"
      << 2 << true
      << "The map was cut, but the calibration file was not copied and the JAR was not "
         "rebuilt.";
  // With an empty path the reason follows the headline directly, with no quoted name before it.
  QTest::newRow("settings") << failedAt({{RunStep::Settings, "",
                                          "the source '/m' is not a regular file"}})
                            << "The run did not start: the source '/m' is not a regular file" << 1
                            << true << "The run did not start.";
}

// Runs once for each row above; the "/out" passed here is the directory the expected lines name.
void RunEventsTest::outcomeLines() {
  QFETCH(RunOutcome, outcome);
  QFETCH(QString, line);
  QFETCH(int, items);
  QFETCH(bool, failed);
  QFETCH(QString, headline);
  const RunReport report = DescribeOutcome(outcome, QStringLiteral("/out"));
  QCOMPARE(report.line, line);
  QCOMPARE(report.items.size(), items);
  QCOMPARE(report.failed, failed);
  QCOMPARE(report.headline, headline.isEmpty() ? line : headline);
  // The message box shows the headline over the items: no sentence twice, and nothing says
  // "failed" twice.
  for (const QString& item : report.items) {
    // The headline's last character, its full stop in the failure rows, is cut off before the
    // search; otherwise an item that went on after "The map was not cut" would slip through.
    QVERIFY2(!report.headline.contains(item) && !item.contains(report.headline.chopped(1)),
             qPrintable(item));
    QCOMPARE(report.items.count(item), 1);
  }
  QVERIFY(report.line.count(QStringLiteral("failed"), Qt::CaseInsensitive) <= 1);
}

// Checks three cases in turn: a line that fits, a path too long for two lines, and a reason that
// is too long by itself.
void RunEventsTest::statusLineShortensOnlyThePath() {
  QLabel label;
  const QFontMetrics metrics = label.fontMetrics();
  // Measured from the label's own font, so the limit stays near 60 average characters whichever
  // font the machine has.
  const int width = 60 * metrics.averageCharWidth();
  const auto fits = [&](const QString& text, int lines) {
    // The rectangle is far taller than needed, so only the width makes the text wrap. The width is
    // checked too, because word wrap does not break a single word that is too long.
    const QRect box = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    return box.width() <= width && box.height() <= lines * metrics.lineSpacing();
  };
  const auto decodeFailure = [](const QString& path, const std::string& reason) {
    RunOutcome outcome;
    outcome.status = RunStatus::Failed;
    outcome.failures.push_back({RunStep::Decode, path.toStdString(), reason});
    return DescribeOutcome(outcome, QStringLiteral("/out"));
  };

  // A line that fits stays whole.
  const RunReport shortPath = decodeFailure(QStringLiteral("/m/x.png"), "damaged data");
  QCOMPARE(FitStatusLine(shortPath, metrics, width, 2), shortPath.line);

  // A long path is shortened in its middle until the line fits two lines; the reason stays.
  const QString longPath =
      QStringLiteral("/maps/") + QString(240, QLatin1Char('d')) + QStringLiteral("/north.png");
  const RunReport longReport = decodeFailure(longPath, "damaged data");
  const QString fitted = FitStatusLine(longReport, metrics, width, 2);
  QVERIFY2(fits(fitted, 2), qPrintable(fitted));
  QVERIFY(fitted.startsWith(QStringLiteral("The map was not cut: source '/maps/")));
  QVERIFY(fitted.contains(QChar(0x2026)));
  // The end of the path survives along with the reason, so the file name can still be read.
  QVERIFY(fitted.endsWith(QStringLiteral("north.png': damaged data")));

  // A reason longer than two lines is never cut: the path goes down to "…", the rest wraps.
  const QString words = QStringList(6, QString(30, QLatin1Char('r'))).join(QLatin1Char(' '));
  const RunReport longer = decodeFailure(longPath, words.toStdString());
  // Six words of 30 letters and five spaces make 185 characters, against about 120 in two lines,
  // so no shortening of the path could make room.
  const QString wrapped = FitStatusLine(longer, metrics, width, 2);
  QVERIFY2(wrapped.endsWith(QStringLiteral("'…': ") + words), qPrintable(wrapped));
}

}  // namespace karvelo::app::testing
