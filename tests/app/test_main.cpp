// Runs every test class of the dialog in one program, on the platform CTest chose
// (offscreen).
#include <QApplication>
#include <QTest>

#include "main_dlg_test.h"
#include "run_events_test.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int failed = 0;
  {
    karvelo::app::testing::RunEventsTest test;
    failed += QTest::qExec(&test, argc, argv);
  }
  {
    karvelo::app::testing::MainDlgTest test;
    failed += QTest::qExec(&test, argc, argv);
  }
  return failed == 0 ? 0 : 1;
}
