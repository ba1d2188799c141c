/*
 * Calls the ports of a run from a worker thread and checks what happens to the widgets on the
 * thread that owns them. Two kinds of call are told apart: progress and text return at once, so
 * the worker may be joined before any event is served, while button changes and the run's end
 * wait, so events must be served before the join. Detaching releases the waiting kind too. The
 * remaining tests check the bar's ranges, the report texts made from outcomes, and the fitting of
 * a line into a given width.
 */
#include "run_ports_test.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <atomic>
#include <thread>

#include "app/gui_run_ports.h"
#include "app/run_report.h"
#include "run/run_outcome.h"

// Test data is kept in QVariants, and the outcome column could not be stored or fetched without
// this declaration.
Q_DECLARE_METATYPE(karvelo::RunOutcome)

namespace karvelo::app::testing {
namespace {

// The widgets the ports drive, in a window of their own.
struct Owner {
  // The window comes first so that the buttons, bar and label, destroyed before it, have already
  // left it; it would otherwise try to delete members that were never on the heap.
  QWidget window;
  QPushButton startButton{&window};
  QPushButton exitButton{&window};
  QPushButton stopButton{&window};
  QProgressBar progressBar{&window};
  QLabel statusLabel{&window};
  QPushButton* start = &startButton;
  QPushButton* stop = &stopButton;
  QProgressBar* progress = &progressBar;
  QLabel* status = &statusLabel;

  // Hands out plain pointers into this object, so an Owner has to outlive the ports built from it.
  // In the tests it is declared before them.
  RunWidgets Widgets() { return {start, &exitButton, stop, progress, status}; }
};

}  // namespace

void RunPortsTest::workerCallsRunOnTheDialogsThreadWhileTheWorkerWaits() {
  Owner owner;
  // Atomic because the worker sets it while this thread keeps reading it.
  std::atomic<bool> workerReturned{false};
  bool endedOnOwnersThread = false;
  bool workerWaited = false;
  GuiRunPorts ports(owner.window, owner.Widgets(), [&](const RunOutcome&) {
    endedOnOwnersThread = QThread::currentThread() == owner.window.thread();
    // The flag is set only after RunEnded returns, so reading false here means the worker has not
    // got past that call.
    workerWaited = !workerReturned.load();
  });
  std::thread worker([&] {
    ports.EnableButton(DialogButton::Stop, false);
    ports.ShowWaitCursor();
    ports.SetText("Cutting map");
    ports.RestoreCursor();
    ports.RunEnded(RunOutcome{});
    workerReturned.store(true);
  });
  // Comes before the join on purpose: the worker waits for this thread to carry out its calls, and
  // a join without serving events would leave both waiting for each other.
  QTRY_VERIFY(workerReturned.load());
  worker.join();
  QVERIFY(endedOnOwnersThread);
  QVERIFY(workerWaited);
  QVERIFY(!owner.stop->isEnabled());
  QCOMPARE(owner.status->text(), QStringLiteral("Cutting map"));
  // The wait cursor was shown once and restored once, so no override may be left.
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

// Detaching must undo the wait cursor and turn later calls into ones that neither wait nor touch
// the widgets.
void RunPortsTest::detachedPortsReturnAtOnce() {
  Owner owner;
  GuiRunPorts ports(owner.window, owner.Widgets(), nullptr);
  ports.ShowWaitCursor();
  QVERIFY(QGuiApplication::overrideCursor() != nullptr);
  ports.Detach();
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
  // This thread serves no events while the worker calls: a port that waited would hang here.
  std::thread worker([&] {
    ports.SetText("late");
    // A button change waits while the ports are attached, so this is the call that would block if
    // Detach() did not release it.
    ports.EnableButton(DialogButton::Start, false);
  });
  worker.join();
  QVERIFY(owner.status->text().isEmpty());
  // The widgets are still alive, so a call that got through would have left the button disabled.
  QVERIFY(owner.start->isEnabled());
}

void RunPortsTest::progressAndTextNeverWaitAndAreShownBeforeTheEnd() {
  Owner owner;
  QStringList seenAtEnd;
  GuiRunPorts ports(owner.window, owner.Widgets(), [&](const RunOutcome&) {
    seenAtEnd << QString::number(owner.progress->value()) << owner.status->text()
              << (owner.stop->isEnabled() ? "stop enabled" : "stop disabled");
  });
  // This thread serves no events while the worker runs: a progress step or a text that waited
  // for the dialog would hang the join.
  std::thread publisher([&] {
    ports.SetText("Cutting map");
    ports.SetRange(5000);
    ports.SetStep(1);
    // 4999 steps of 1 from 0 leave the bar one short of its range of 5000; the worker below takes
    // the last step.
    for (int i = 0; i < 4999; ++i) ports.StepIt();
  });
  publisher.join();
  QTRY_COMPARE(owner.progress->value(), 4999);
  QCOMPARE(owner.progress->maximum(), 5000);
  QCOMPARE(owner.status->text(), QStringLiteral("Cutting map"));

  // What was published before a call that changes the dialog is on screen when that call is
  // carried out, and the run's end sees the last of everything.
  std::atomic<bool> done{false};
  std::thread worker([&] {
    ports.StepIt();
    ports.SetText("Writing the tile list");
    ports.SetText("");
    // Unlike the texts and steps before it, this call waits for the dialog, which is why the
    // thread is joined only after QTRY_VERIFY has served events.
    ports.EnableButton(DialogButton::Stop, false);
    // Set after the step that reached 5000 and just before the end, so the handler must see 17:
    // the last position wins, even a lower one.
    ports.SetPos(17);
    ports.RunEnded(RunOutcome{});
    done.store(true);
  });
  QTRY_VERIFY(done.load());
  worker.join();
  // Recorded by the end handler itself: the bar's value, the emptied text and the button as they
  // stood when the run ended.
  QCOMPARE(seenAtEnd, (QStringList{"17", "", "stop disabled"}));
}

// The calls come from the thread that owns the widgets, and each check follows directly, with no
// wait for events.
void RunPortsTest::progressRanges() {
  Owner owner;
  GuiRunPorts ports(owner.window, owner.Widgets(), nullptr);
  // More than the int of a QProgressBar can hold, so range and position have to be scaled
  // together; half of the range must read as half of the maximum.
  ports.SetRange(int64_t{6'000'000'000});
  ports.SetStep(1);
  ports.SetPos(int64_t{3'000'000'000});
  QVERIFY(owner.progress->maximum() > 0);
  QCOMPARE(owner.progress->value(), owner.progress->maximum() / 2);
  // A new range starts the count again, as a run after a stopped one needs.
  ports.SetRange(10);
  // The step size is not set again after the new range, yet two steps must read 2: the size of 1
  // given above stays in force.
  ports.StepIt();
  ports.StepIt();
  QCOMPARE(owner.progress->value(), 2);
  // The bar stood at 2, and a new range alone must bring it back to 0.
  ports.SetRange(12);
  QCOMPARE(owner.progress->value(), 0);
  ports.SetRange(0);
  // A step in an empty range must not move the bar, which would otherwise show 1 of 1, a finished
  // run.
  ports.StepIt();
  // 0 … 0 would make a busy indicator of the bar.
  QCOMPARE(owner.progress->minimum(), 0);
  QCOMPARE(owner.progress->maximum(), 1);
  QCOMPARE(owner.progress->value(), 0);
}

// The values of a row must follow the order in which the columns are added, because they are
// streamed in by position.
void RunPortsTest::outcomeLines_data() {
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
  // Sets all three counts to one, which must give "1 tile (1 × 1)" in the singular.
  one.tilesWritten = one.columns = one.rows = 1;
  one.jarBuilt = true;
  QTest::newRow("one tile and a JAR")
      << one << "1 tile (1 × 1) written to /out, JAR rebuilt" << 0 << false << "";

  RunOutcome warned = completed;
  // Two of the six tiles are missing, so the line says 4 but still shows the full 3 × 2 grid. The
  // run is not marked as failed, though both warnings are listed.
  warned.tilesWritten = 4;
  warned.warnings = {"tile 'a' not saved: No space left on device",
                     "tile 'b' not saved: No space left on device"};
  QTest::newRow("warnings") << warned << "4 tiles (3 × 2) written to /out (2 problems)" << 2
                            << false << "";

  RunOutcome stopped = completed;
  stopped.status = RunStatus::Stopped;
  // The tile count is kept, but the grid set in the copied outcome must not appear in the line.
  stopped.tilesWritten = 1;
  QTest::newRow("stopped") << stopped << "Stopped after 1 tile" << 0 << false << "";

  // Failures: what happened to the map, then why, each said once; the image layer's step
  // names ("Decode:", "Load:") are not shown.
  const auto failedAt = [](std::vector<RunFailure> failures, int64_t tiles = 0) {
    // Callers that leave out the tile count get 0, which the decode rows need for "The map was not
    // cut".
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
  // All the tiles were written before this step failed, so the wording must grant that the map was
  // cut and blame only the JAR.
  QTest::newRow("JAR step")
      << failedAt({{RunStep::Jar, "/p/v.jar",
                    "cannot read the viewer JAR: '/p/v.jar' is not a zip archive"}},
                  6)
      << "The map was cut, but the JAR was not rebuilt: cannot read the viewer JAR: '/p/v.jar' "
         "is not a zip archive"
      << 1 << true << "The map was cut, but the JAR was not rebuilt.";
  // Both failures shape the headline and both become items, but only the first is spelled out in
  // the line; the second is what "(1 more problem)" counts.
  QTest::newRow("calibration and JAR")
      << failedAt({{RunStep::Calibration, "/m/x.map", "Permission denied"},
                   {RunStep::Jar, "/p/v.jar", "no space left"}},
                  6)
      << "The map was cut, but the calibration file was not copied and the JAR was not "
         "rebuilt: calibration file '/m/x.map': Permission denied (1 more problem)"
      << 2 << true
      << "The map was cut, but the calibration file was not copied and the JAR was not "
         "rebuilt.";
  // The path is empty, so the line must go from the headline to the reason without an empty pair
  // of quotes.
  QTest::newRow("settings") << failedAt({{RunStep::Settings, "",
                                          "the source '/m' is not a regular file"}})
                            << "The run did not start: the source '/m' is not a regular file" << 1
                            << true << "The run did not start.";
}

void RunPortsTest::outcomeLines() {
  QFETCH(RunOutcome, outcome);
  QFETCH(QString, line);
  QFETCH(int, items);
  QFETCH(bool, failed);
  QFETCH(QString, headline);
  const RunReport report = DescribeOutcome(outcome, QStringLiteral("/out"));
  QCOMPARE(report.line, line);
  QCOMPARE(report.items.size(), items);
  QCOMPARE(report.failed, failed);
  // An empty expected headline stands for the line itself, which keeps the rows of runs that did
  // not fail short.
  QCOMPARE(report.headline, headline.isEmpty() ? line : headline);
  // The message box shows the headline over the items: no sentence twice, and nothing says
  // "failed" twice.
  for (const QString& item : report.items) {
    // Looks both ways: the headline must not hold an item, nor an item the headline. The last
    // character is dropped so that a differing full stop cannot hide a repeat.
    QVERIFY2(!report.headline.contains(item) && !item.contains(report.headline.chopped(1)),
             qPrintable(item));
    QCOMPARE(report.items.count(item), 1);
  }
  QVERIFY(report.line.count(QStringLiteral("failed"), Qt::CaseInsensitive) <= 1);
}

void RunPortsTest::statusLineShortensOnlyThePath() {
  QLabel label;
  const QFontMetrics metrics = label.fontMetrics();
  // Taking the width from the font keeps the three cases below apart on machines with other fonts.
  const int width = 60 * metrics.averageCharWidth();
  const auto fits = [&](const QString& text, int lines) {
    const QRect box = metrics.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    // Both limits are needed: a long path without spaces may stay on few lines and still run past
    // the width.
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
  // Compared with the whole line, so even a harmless change to a text that fits would fail here.
  QCOMPARE(FitStatusLine(shortPath, metrics, width, 2), shortPath.line);

  // A long path is shortened in its middle until the line fits two lines; the reason stays.
  const QString longPath =
      QStringLiteral("/maps/") + QString(240, QLatin1Char('d')) + QStringLiteral("/north.png");
  const RunReport longReport = decodeFailure(longPath, "damaged data");
  const QString fitted = FitStatusLine(longReport, metrics, width, 2);
  QVERIFY2(fits(fitted, 2), qPrintable(fitted));
  QVERIFY(fitted.startsWith(QStringLiteral("The map was not cut: source '/maps/")));
  QVERIFY(fitted.contains(QChar(0x2026)));
  // The shortening must spare the file name at the end of the path and the reason after it, the
  // two parts a user needs most.
  QVERIFY(fitted.endsWith(QStringLiteral("north.png': damaged data")));

  // A reason longer than two lines is never cut: the path goes down to "…", the rest wraps.
  const QString words = QStringList(6, QString(30, QLatin1Char('r'))).join(QLatin1Char(' '));
  const RunReport longer = decodeFailure(longPath, words.toStdString());
  const QString wrapped = FitStatusLine(longer, metrics, width, 2);
  // Only the end of the text is checked, and not the number of lines: the 185 characters of the
  // reason must all be there, whatever height they take.
  QVERIFY2(wrapped.endsWith(QStringLiteral("'…': ") + words), qPrintable(wrapped));
}

}  // namespace karvelo::app::testing
