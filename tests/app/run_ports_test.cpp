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

Q_DECLARE_METATYPE(karvelo::RunOutcome)

namespace karvelo::app::testing {
namespace {

// The widgets the ports drive, in a window of their own.
struct Owner {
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

  RunWidgets Widgets() { return {start, &exitButton, stop, progress, status}; }
};

}  // namespace

void RunPortsTest::workerCallsRunOnTheDialogsThreadWhileTheWorkerWaits() {
  Owner owner;
  std::atomic<bool> workerReturned{false};
  bool endedOnOwnersThread = false;
  bool workerWaited = false;
  GuiRunPorts ports(owner.window, owner.Widgets(), [&](const RunOutcome&) {
    endedOnOwnersThread = QThread::currentThread() == owner.window.thread();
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
  QTRY_VERIFY(workerReturned.load());
  worker.join();
  QVERIFY(endedOnOwnersThread);
  QVERIFY(workerWaited);
  QVERIFY(!owner.stop->isEnabled());
  QCOMPARE(owner.status->text(), QStringLiteral("Cutting map"));
  QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
}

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
    ports.EnableButton(DialogButton::Start, false);
  });
  worker.join();
  QVERIFY(owner.status->text().isEmpty());
  QVERIFY(owner.start->isEnabled());
}

void RunPortsTest::progressRanges() {
  Owner owner;
  GuiRunPorts ports(owner.window, owner.Widgets(), nullptr);
  ports.SetRange(int64_t{6'000'000'000});
  ports.SetStep(1);
  ports.SetPos(int64_t{3'000'000'000});
  QVERIFY(owner.progress->maximum() > 0);
  QCOMPARE(owner.progress->value(), owner.progress->maximum() / 2);
  // A new range starts the count again, as a run after a stopped one needs.
  ports.SetRange(10);
  ports.StepIt();
  ports.StepIt();
  QCOMPARE(owner.progress->value(), 2);
  ports.SetRange(12);
  QCOMPARE(owner.progress->value(), 0);
  ports.SetRange(0);
  ports.StepIt();
  // 0 … 0 would make a busy indicator of the bar.
  QCOMPARE(owner.progress->minimum(), 0);
  QCOMPARE(owner.progress->maximum(), 1);
  QCOMPARE(owner.progress->value(), 0);
}

void RunPortsTest::outcomeLines_data() {
  QTest::addColumn<RunOutcome>("outcome");
  QTest::addColumn<QString>("line");
  QTest::addColumn<int>("items");
  QTest::addColumn<bool>("failed");

  RunOutcome completed;
  completed.tilesWritten = completed.tilesMade = 6;
  completed.columns = 3;
  completed.rows = 2;
  QTest::newRow("completed") << completed << "6 tiles (3 × 2) written to /out" << 0 << false;

  RunOutcome one = completed;
  one.tilesWritten = one.tilesMade = one.columns = one.rows = 1;
  one.jarBuilt = true;
  QTest::newRow("one tile and a JAR")
      << one << "1 tile (1 × 1) written to /out, JAR rebuilt" << 0 << false;

  RunOutcome warned = completed;
  warned.tilesWritten = 4;
  warned.warnings = {"tile 'a' not saved: No space left on device",
                     "tile 'b' not saved: No space left on device"};
  QTest::newRow("warnings") << warned << "4 tiles (3 × 2) written to /out (2 problems)" << 2
                            << false;

  RunOutcome stopped = completed;
  stopped.status = RunStatus::Stopped;
  stopped.tilesWritten = 1;
  QTest::newRow("stopped") << stopped << "Stopped after 1 tile" << 0 << false;

  RunOutcome failed;
  failed.status = RunStatus::Failed;
  failed.failures.push_back({RunStep::Decode, "/maps/x.pcx", "Unknown or wrong format"});
  const QString reason = QString::fromStdString(DescribeFailure(failed.failures.front()));
  QTest::newRow("failed") << failed << QStringLiteral("Failed: ") + reason << 1 << true;
}

void RunPortsTest::outcomeLines() {
  QFETCH(RunOutcome, outcome);
  QFETCH(QString, line);
  QFETCH(int, items);
  QFETCH(bool, failed);
  const RunReport report = DescribeOutcome(outcome, QStringLiteral("/out"));
  QCOMPARE(report.line, line);
  QCOMPARE(report.items.size(), items);
  QCOMPARE(report.failed, failed);
}

}  // namespace karvelo::app::testing
