/*
 * Carries out each prompt with a modal Qt dialog or message box on the owner it is given. It keeps
 * no state between calls, and each call returns only after the person has answered.
 */
#include "app/qt_user_prompts.h"

#include <QFileDialog>
#include <QMessageBox>

namespace karvelo::app {
namespace {

const QString kTitle = QStringLiteral("Karvelo");
// Items shown in the box itself; the rest are under "Show Details".
constexpr qsizetype kItemsShown = 5;

}  // namespace

std::optional<QString> QtUserPrompts::ChooseFile(QWidget* owner, const QString& filter,
                                                 const QString& folder) {
  // An open dialog: the file must exist and nothing is preselected.
  const QString path = QFileDialog::getOpenFileName(owner, QString(), folder, filter);
  // An empty path is how Qt reports a cancelled dialog.
  if (path.isEmpty()) return std::nullopt;
  return path;
}

std::optional<QString> QtUserPrompts::ChooseFolder(QWidget* owner, const QString& title,
                                                   const QString& folder) {
  const QString path =
      QFileDialog::getExistingDirectory(owner, title, folder, QFileDialog::ShowDirsOnly);
  if (path.isEmpty()) return std::nullopt;
  return path;
}

void QtUserPrompts::Warn(QWidget* owner, const QString& text) {
  QMessageBox::warning(owner, kTitle, text);
}

void QtUserPrompts::ReportRun(QWidget* owner, bool failed, const QString& summary,
                              const QStringList& items) {
  // A failed run gets the critical icon; one that only left problems behind gets the warning icon.
  QMessageBox box(failed ? QMessageBox::Critical : QMessageBox::Warning, kTitle, summary,
                  QMessageBox::Ok, owner);
  // Eight items show as five here and all eight in the details; exactly five need no details.
  box.setInformativeText(items.mid(0, kItemsShown).join(QLatin1Char('\n')));
  if (items.size() > kItemsShown) box.setDetailedText(items.join(QLatin1Char('\n')));
  box.exec();
}

void QtUserPrompts::ShowGuide(QWidget* owner, const QString& text) {
  QMessageBox::information(owner, kTitle + QStringLiteral(" help"), text);
}

}  // namespace karvelo::app
