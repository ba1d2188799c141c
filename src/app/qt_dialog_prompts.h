// The dialog logic's prompts on Qt: UTF-8 texts and filters turned into Qt's, passed to the
// UserPrompts the dialog was given (real boxes, or a test's scripted fake).
#pragma once

#include <QString>

#include "dialog/dialog_view.h"

class QWidget;

namespace karvelo::app {

class UserPrompts;

// A filter in Qt's form: "Name (*.a *.b);;Other (*.c)".
QString QtFilter(const dialog::FileFilter& filter);

class QtDialogPrompts final : public dialog::DialogPrompts {
 public:
  // Both must outlive the adapter; `owner` owns every box.
  QtDialogPrompts(UserPrompts& prompts, QWidget& owner);

  std::optional<std::string> ChooseFile(const dialog::FileFilter& filter,
                                        const std::string& folder) override;
  std::optional<std::string> ChooseFolder(std::string_view title,
                                          const std::string& folder) override;
  void Warn(const std::string& text) override;
  // The box opens once the current event is over: the run's worker may be waiting for it.
  void ReportRun(const dialog::RunReport& report) override;
  void ShowGuide(const std::string& text) override;

 private:
  UserPrompts& prompts_;
  QWidget& owner_;
};

}  // namespace karvelo::app
