// The Qt dialog's run events and the outcome line (Qt Test): see run_events_test.cpp.
#pragma once

#include <QObject>

namespace karvelo::app::testing {

class RunEventsTest : public QObject {
  Q_OBJECT

 private slots:
  void stepAndEndArriveOnTheDialogsThreadWithoutWaiting();
  void postsOutlivingTheEventsAreDropped();
  void progressAndTextNeverWaitAndAreShownBeforeTheEnd();
  void progressRanges();
  void outcomeLines_data();
  void outcomeLines();
  void statusLineShortensOnlyThePath();
};

}  // namespace karvelo::app::testing
