// What the dialog logic needs of a front end: its controls, named by their numbers
// (control_ids.h), and everything that waits for a person. The Qt dialog and the Win32 dialog
// each implement both; tests implement them with plain records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "dialog/dialog_texts.h"
#include "run/run_events.h"
#include "run/run_outcome.h"

namespace karvelo::dialog {

struct RunReport;

class DialogControls {
 public:
  virtual ~DialogControls() = default;

  // Texts are UTF-8.
  virtual std::string Text(int id) const = 0;
  virtual void SetText(int id, const std::string& text) = 0;
  virtual bool IsChecked(int id) const = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual bool IsEnabled(int id) const = 0;
  virtual void Enable(int id, bool enabled) = 0;
  // Puts the focus on edit `id` with its whole text selected, so that typing replaces it.
  virtual void FocusField(int id) = 0;

  // The list `id`: items appended in order, each with a number of its own.
  virtual void AddListItem(int id, std::string_view text, int32_t data) = 0;
  virtual void SelectListItem(int id, int index) = 0;  // -1: nothing selected
  virtual int SelectedListItem(int id) const = 0;      // -1 when nothing is
  virtual int32_t ListItemData(int id, int index) const = 0;

  // The status line: how the last run ended, fitted as the front end can; or nothing.
  virtual void ShowOutcome(const RunReport& report) = 0;
  virtual void ClearOutcome() = 0;

  // Closes the dialog (Exit has saved the settings).
  virtual void Close() = 0;

  // The wait cursor over the dialog, or the normal one again.
  virtual void ShowWaitCursor(bool shown) = 0;
};

// The front end's side of a run. The calls come on the run's thread and return at once: the
// front end posts them to the dialog's thread, shows progress and status there, and hands a
// step entered to MainDlgLogic::RunStepEntered and the end to MainDlgLogic::RunEnded.
class DialogRunEvents : public RunEvents {
 public:
  // The run's last call.
  virtual void Ended(RunOutcome outcome) = 0;
};

class DialogPrompts {
 public:
  virtual ~DialogPrompts() = default;
  // An existing file's full path, or nothing when the person cancelled. The dialog opens in
  // `folder` (empty: where it likes).
  virtual std::optional<std::string> ChooseFile(const FileFilter& filter,
                                                const std::string& folder) = 0;
  // A folder's path, or nothing when the person cancelled.
  virtual std::optional<std::string> ChooseFolder(std::string_view title,
                                                  const std::string& folder) = 0;
  // A prompt that stops what the person was doing (a field refused, a path too long).
  virtual void Warn(const std::string& text) = 0;
  // How a run ended, when it failed or left problems behind. Called on the dialog's thread
  // from the handling of a posted event: a front end that shows a box defers it.
  virtual void ReportRun(const RunReport& report) = 0;
  virtual void ShowGuide(const std::string& text) = 0;
};

}  // namespace karvelo::dialog
