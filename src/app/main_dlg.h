// The main dialog on Qt: the look comes from main_dlg.ui, the behaviour from the toolkit-free
// dialog logic (dialog/main_dlg_logic.h); this class only ties widgets and events to it. The
// dialog reaches the run only through the run ports.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "app/field_limits.h"
#include "app/qt_dialog_prompts.h"
#include "dialog/dialog_view.h"
#include "dialog/main_dlg_logic.h"
#include "run/job_settings.h"
#include "settings/field_limits.h"

class QLineEdit;
class QResizeEvent;

namespace Ui {
class CMainDlg;
}

namespace karvelo {
struct RunOutcome;
}

namespace karvelo::app {

class GuiRunPorts;
class UserPrompts;

class CMainDlg : public QDialog, private dialog::DialogControls {
  Q_OBJECT

 public:
  // `prompts` and `settings` must outlive the dialog.
  CMainDlg(UserPrompts& prompts, SettingsStore& settings, QWidget* parent = nullptr);
  // Never leaves a run behind: one still live is stopped and waited for.
  ~CMainDlg() override;

  // Copies the controls into `settings`: the edits' texts, and the width, height and flag
  // members as they stand (no exchange).
  void CollectSettings(JobSettings& settings) const;
  // Enables or disables the five JAR controls after the flag member.
  void UpdateJarControls();
  // The folder picker; true and `path` filled when a folder was chosen.
  bool BrowseForFolder(std::string& path);
  // From the controls (true): height, width, then the check box, ending at the first edit
  // that holds no whole number. To the controls (false): width, height and check box.
  bool UpdateData(bool fromControls);
  // Takes `path` as the map, as if it had been chosen with Browse.
  void OpenSource(const std::string& path);

 public slots:
  void OnStart();
  void OnStop();
  void OnExit();
  void OnBrowseSource();
  void OnBrowseCalibration();
  void OnBrowseJar();
  void OnBrowseOutput();
  void OnMapsInJar();

 protected:
  // Esc, the close box and Exit all arrive here; refused while a run lives.
  void reject() override;
  void keyPressEvent(QKeyEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  // dialog::DialogControls: the controls by their numbers.
  std::string Text(int id) const override;
  void SetText(int id, const std::string& text) override;
  bool IsChecked(int id) const override;
  void SetChecked(int id, bool checked) override;
  bool IsEnabled(int id) const override;
  void Enable(int id, bool enabled) override;
  void FocusField(int id) override;
  void AddListItem(int id, std::string_view text, int32_t data) override;
  void SelectListItem(int id, int index) override;
  int SelectedListItem(int id) const override;
  int32_t ListItemData(int id, int index) const override;
  void ShowOutcome(const dialog::RunReport& report) override;
  void ClearOutcome() override;
  void Close() override;

  QWidget* Control(int id) const;
  QLineEdit* Edit(int id) const;
  void SetUpControls();
  // Says, once the edit's own event is over, that edit `id` refused what was typed or pasted.
  void OnInputRefused(int id);
  void OnRunEnded(const RunOutcome& outcome);
  // Shows the last outcome in the status line, fitted to its width.
  void ShowOutcomeLine();
  void StopLiveRun();

  FieldLengthValidator pathLimit_{kMaxPathChars};
  FieldLengthValidator midletNameLimit_{kMaxMidletNameChars};
  std::unique_ptr<Ui::CMainDlg> ui_;
  QtDialogPrompts prompts_;
  dialog::MainDlgLogic logic_;
  std::unique_ptr<GuiRunPorts> ports_;
  bool refusalQueued_ = false;
};

}  // namespace karvelo::app
