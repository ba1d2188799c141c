// The dialog logic's prompts on Qt: Qt's file dialogs and message boxes, owned by the dialog.
#pragma once

#include <QString>

#include "dialog/dialog_view.h"

class QWidget;

namespace karvelo::app {

// A filter in Qt's form: "Name (*.a *.b);;Other (*.c)".
QString QtFilter(const dialog::FileFilter& filter);

class QtPrompts final : public dialog::DialogPrompts {
 public:
  // `owner` owns every box and must outlive the prompts.
  explicit QtPrompts(QWidget& owner) : owner_(owner) {}

  std::optional<std::string> ChooseFile(const dialog::FileFilter& filter,
                                        const std::string& folder) override;
  std::optional<std::string> ChooseFolder(std::string_view title,
                                          const std::string& folder) override;
  void Warn(const std::string& text) override;
  // The box opens once the current event is over.
  void ReportRun(const dialog::RunReport& report) override;
  void ShowGuide(const std::string& text) override;

 private:
  QWidget& owner_;
};

}  // namespace karvelo::app
