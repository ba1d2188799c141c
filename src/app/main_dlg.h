// The main dialog: the user's choices for a run, Start, Stop and Exit. The look comes from
// main_dlg.ui; the dialog reaches the run only through the run ports.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "app/field_limits.h"
#include "app/run_report.h"
#include "run/job_settings.h"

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

class CMainDlg : public QDialog {
  Q_OBJECT

 public:
  // `prompts` must outlive the dialog.
  explicit CMainDlg(UserPrompts& prompts, QWidget* parent = nullptr);
  // Never leaves a run behind: one still live is stopped and waited for.
  ~CMainDlg() override;

  // Copies the controls into `settings`: the edits' texts, and the width, height and flag
  // members as they stand (no exchange).
  void CollectSettings(JobSettings& settings) const;
  // Enables or disables the five JAR controls after the flag member.
  void UpdateJarControls();
  // The folder picker; true and `path` filled when a folder was chosen.
  bool BrowseForFolder(QWidget* owner, std::string& path);
  // From the controls (true): height, width, then the check box, ending at the first edit
  // that holds no whole number. To the controls (false): width, height and check box.
  bool UpdateData(bool fromControls);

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
  void OnInitDialog();
  void SetUpControls();
  bool ExchangeInteger(QLineEdit& edit, int32_t& member);
  // The label and limit of a text field (every edit but the two number edits).
  QString FieldLabel(const QLineEdit& edit) const;
  size_t FieldLimit(const QLineEdit& edit) const;
  // Says, once the edit's own event is over, that `edit` refused what was typed or pasted.
  void OnInputRefused(QLineEdit& edit);
  // True when every text field fits its limit; otherwise says which does not and selects it.
  bool FieldsFit();
  // Puts a chosen or dropped file into `edit`; false (with a prompt) when it does not fit.
  bool PutPath(QLineEdit& edit, const QString& path);
  void SetSourcePath(const QString& path);
  void OnRunEnded(const RunOutcome& outcome);
  // Shows the last outcome in the status line, fitted to its width.
  void ShowOutcomeLine();
  void ClearStatus();
  void StopLiveRun();

  FieldLengthValidator pathLimit_{kMaxPathChars};
  FieldLengthValidator midletNameLimit_{kMaxMidletNameChars};
  std::unique_ptr<Ui::CMainDlg> ui_;
  UserPrompts& prompts_;
  std::unique_ptr<GuiRunPorts> ports_;
  int32_t tileHeight_ = 0;
  int32_t tileWidth_ = 0;
  int32_t mapsInJar_ = 0;
  QString runOutPath_;  // the output folder of the run last started, for its outcome line
  RunReport outcome_;   // the last run's; its line is empty while the status shows none
  bool refusalQueued_ = false;
};

}  // namespace karvelo::app
