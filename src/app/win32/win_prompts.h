// The dialog logic's prompts on Windows: the system's open-file dialog, its folder picker and
// message boxes, owned by the dialog. Texts are UTF-8 here and UTF-16 at the calls.
#pragma once

#include <windows.h>

#include <string>

#include "dialog/dialog_view.h"

namespace karvelo::win {

// A filter in the open-file dialog's form: "Name\0*.a;*.b\0...\0\0".
std::wstring WinFilter(const dialog::FileFilter& filter);

class WinPrompts final : public dialog::DialogPrompts {
 public:
  // `owner` is read at each prompt: the dialog's window once it exists.
  explicit WinPrompts(const HWND& owner) : owner_(owner) {}

  std::optional<std::string> ChooseFile(const dialog::FileFilter& filter,
                                        const std::string& folder) override;
  std::optional<std::string> ChooseFolder(std::string_view title,
                                          const std::string& folder) override;
  void Warn(const std::string& text) override;
  // Shown at once: the run has ended, and no worker waits for the dialog.
  void ReportRun(const dialog::RunReport& report) override;
  void ShowGuide(const std::string& text) override;

 private:
  const HWND& owner_;
};

}  // namespace karvelo::win
