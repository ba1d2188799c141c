// Everything in the dialog that waits for a person: file dialogs, the folder picker and
// message boxes. The dialog is given one; tests give it a scripted fake so that nothing blocks.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

namespace karvelo::app {

class UserPrompts {
 public:
  virtual ~UserPrompts() = default;
  // An existing file's full path, or nothing when the person cancelled. `filter` is in Qt's
  // form: "Name (*.a *.b);;Other (*.c)". The dialog opens in `folder` (empty: where it likes).
  virtual std::optional<QString> ChooseFile(QWidget* owner, const QString& filter,
                                            const QString& folder) = 0;
  // A folder's path, or nothing when the person cancelled; the picker opens in `folder`.
  virtual std::optional<QString> ChooseFolder(QWidget* owner, const QString& title,
                                              const QString& folder) = 0;
  // A prompt that stops what the person was doing (a field refused, a path too long).
  virtual void Warn(QWidget* owner, const QString& text) = 0;
  // How a run ended, when it failed or left problems behind: a headline, then every item.
  virtual void ReportRun(QWidget* owner, bool failed, const QString& summary,
                         const QStringList& items) = 0;
  // The short guide to the dialog's fields.
  virtual void ShowGuide(QWidget* owner, const QString& text) = 0;
};

}  // namespace karvelo::app
