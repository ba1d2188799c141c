// The main dialog's tests (Qt Test): see main_dlg_test.cpp.
#pragma once

#include <QObject>
#include <QTemporaryDir>
#include <memory>

#include "app/main_dlg.h"

namespace karvelo::app::testing {

class FakePrompts;
struct Controls;

class MainDlgTest : public QObject {
  Q_OBJECT

 public:
  MainDlgTest();
  // Has to be defined where FakePrompts and Controls are complete, since it destroys the
  // unique_ptrs to them; defaulted here, it would not compile.
  ~MainDlgTest() override;

 private slots:
  // Qt Test calls this before each test function, and again before each row of a data-driven one,
  // with cleanup() after it. The slots ending in _data supply rows and are not tests themselves.
  void init();
  void cleanup();

  void firstStartDefaults();
  void depthListOrder();
  void accessibleNames();
  void storedDepth_data();
  void storedDepth();
  void storedSettingsFillTheControls();
  void exitSavesTheSettings();
  void keyboardOnABareServer();
  void browseButtons();
  void dialogsOpenWhereTheFieldPoints();
  void tooLongTextsAreRefused_data();
  void tooLongTextsAreRefused();
  void jarControlsFollowTheBox();
  void notAWholeNumber_data();
  void notAWholeNumber();
  void startNeedsSourceAndOutput();
  void tilesSmallerThanOnePixelRefused();
  void runFromStartToEnd();
  void stopDuringARun();
  void keysAndCloseDuringARunDoNothing();
  void failedRunSaysWhy_data();
  void failedRunSaysWhy();
  void refusedStartClearsTheStatus();
  void closingWithARunLiveNeitherHangsNorCrashes();
  void droppedFiles();

 private:
  void Reopen();
  // What the store holds now; the defaults when it holds nothing.
  SavedSettings Stored() const;
  void Save(const SavedSettings& settings);
  void Show();
  void FillRun(const QString& source);
  void WaitForRunEnd();

  // Members are destroyed from the last to the first, so the dialog goes before the prompts and
  // the store, and the two directories go last.
  std::unique_ptr<QTemporaryDir> config_;
  std::unique_ptr<QTemporaryDir> work_;
  std::unique_ptr<SettingsStore> settings_;
  std::unique_ptr<FakePrompts> prompts_;
  std::unique_ptr<MainDialog> dialog_;
  std::unique_ptr<Controls> c_;
};

}  // namespace karvelo::app::testing
