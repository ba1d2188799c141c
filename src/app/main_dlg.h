// The main dialog on Qt: the look comes from main_dlg.ui, the behaviour from the toolkit-free
// dialog logic (dialog/main_dlg_logic.h); this class only ties widgets and events to it. The
// logic owns the run; the run reports to the dialog through GuiRunEvents.
#pragma once

#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>

#include "app/field_limits.h"
#include "app/qt_prompts.h"
#include "dialog/dialog_view.h"
#include "dialog/main_dlg_logic.h"
#include "settings/field_limits.h"

class QLineEdit;
class QResizeEvent;

namespace Ui {
class MainDialog;
}

namespace karvelo {
struct RunOutcome;
}

namespace karvelo::app {

class GuiRunEvents;

class MainDialog : public QDialog, private dialog::DialogControls {
  Q_OBJECT

 public:
  // The saved settings are kept in `settings`; everything that waits for a person goes to
  // `prompts`. Both must outlive the dialog; no prompts given: Qt's own dialogs and boxes.
  explicit MainDialog(SettingsStore& settings, dialog::DialogPrompts* prompts = nullptr,
                    QWidget* parent = nullptr);
  // Never leaves a run behind: one still live is stopped and waited for, which is quick, as
  // the run never waits for the dialog.
  ~MainDialog() override;

  // Takes `path` as the map, as if it had been chosen with Browse.
  void OpenSource(const std::string& path);
  // True while a run started here lives.
  bool RunLive() const { return logic_.RunLive(); }

 public slots:
  void OnStart();
  void OnStop();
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
  void ShowWaitCursor(bool shown) override;

  QWidget* Control(int id) const;
  QLineEdit* Edit(int id) const;
  void SetUpControls();
  // Says, once the edit's own event is over, that edit `id` refused what was typed or pasted.
  void OnInputRefused(int id);
  // Shows the last outcome in the status line, fitted to its width.
  void ShowOutcomeLine();

  FieldLengthValidator pathLimit_{kMaxPathChars};
  FieldLengthValidator midletNameLimit_{kMaxMidletNameChars};
  std::unique_ptr<Ui::MainDialog> ui_;
  QtPrompts qtPrompts_{*this};
  // Before the logic, whose run reports to it: it goes only after the run has ended.
  std::unique_ptr<GuiRunEvents> events_;
  dialog::MainDlgLogic logic_;
  bool refusalQueued_ = false;
  bool waitCursor_ = false;
};

}  // namespace karvelo::app
