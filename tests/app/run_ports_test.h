// The GUI's run ports and the outcome line (Qt Test): see run_ports_test.cpp.
#pragma once

#include <QObject>

namespace karvelo::app::testing {

class RunPortsTest : public QObject {
  Q_OBJECT

 private slots:
  void workerCallsRunOnTheDialogsThreadWhileTheWorkerWaits();
  void detachedPortsReturnAtOnce();
  void progressAndTextNeverWaitAndAreShownBeforeTheEnd();
  void progressRanges();
  void outcomeLines_data();
  void outcomeLines();
  void statusLineShortensOnlyThePath();
};

}  // namespace karvelo::app::testing
