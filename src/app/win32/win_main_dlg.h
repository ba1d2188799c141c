// The main dialog on Windows: template 102 from karvelo.rc, the behaviour from the
// toolkit-free dialog logic. The dialog procedure only forwards messages to the logic and
// carries out what the logic asks of the controls; the run talks to it through posted
// messages (win_run_events.h).
#pragma once

#include <windows.h>

#include "app/win32/win_prompts.h"
#include "app/win32/win_run_events.h"
#include "dialog/dialog_view.h"
#include "dialog/main_dlg_logic.h"

namespace karvelo::win {

class WinMainDlg final : private dialog::DialogControls {
 public:
  // `settings` must outlive the dialog.
  WinMainDlg(HINSTANCE instance, SettingsStore& settings);
  ~WinMainDlg() override;
  WinMainDlg(const WinMainDlg&) = delete;
  WinMainDlg& operator=(const WinMainDlg&) = delete;

  // Shows the dialog modally and returns when it has closed.
  void RunModal();

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Handle(UINT message, WPARAM wParam);
  void OnInitDialog();
  void OnCommand(int id, int code);
  void OnDropFiles(HDROP drop);
  void OnProgress();
  void OnRunEnded();
  bool OnSetCursor();
  void PaintIconic();

  // dialog::DialogControls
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

  HWND Item(int id) const { return GetDlgItem(window_, id); }

  HINSTANCE instance_;
  HWND window_ = nullptr;
  HICON bigIcon_ = nullptr;    // shared resources of the module: not destroyed
  HICON smallIcon_ = nullptr;
  WinPrompts prompts_{window_};
  // Before the logic, whose run reports to it: it goes only after the run has ended.
  WinRunEvents events_;
  dialog::MainDlgLogic logic_;
  bool waitCursor_ = false;
  // Set while the logic itself changes an edit, so that the change is not taken as typing.
  bool settingText_ = false;
};

}  // namespace karvelo::win
