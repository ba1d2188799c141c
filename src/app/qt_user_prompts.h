// The prompts of a real session: Qt's file dialogs and message boxes.
#pragma once

#include "app/user_prompts.h"

namespace karvelo::app {

class QtUserPrompts final : public UserPrompts {
 public:
  std::optional<QString> ChooseFile(QWidget* owner, const QString& filter,
                                    const QString& folder) override;
  std::optional<QString> ChooseFolder(QWidget* owner, const QString& title,
                                      const QString& folder) override;
  void Warn(QWidget* owner, const QString& text) override;
  void ReportRun(QWidget* owner, bool failed, const QString& summary,
                 const QStringList& items) override;
  void ShowGuide(QWidget* owner, const QString& text) override;
};

}  // namespace karvelo::app
