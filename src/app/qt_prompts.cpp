/*
 * Answers the dialog logic's prompts with Qt's standard file dialogs and message boxes, turning
 * UTF-8 into QString on the way in and chosen paths back on the way out. The choosers, Warn() and
 * ShowGuide() block until the person answers. ReportRun() returns at once and opens its box from
 * the event loop.
 */
#include "app/qt_prompts.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "dialog/outcome_text.h"

namespace karvelo::app {
namespace {

const QString kTitle = QStringLiteral("Karvelo");
// Items shown in the box itself; the rest are under "Show Details".
constexpr qsizetype kItemsShown = 5;

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The path a dialog gave, or nothing when the person cancelled.
std::optional<std::string> Chosen(const QString& path) {
  // Qt's file dialogs return an empty string on cancel, which becomes nullopt here.
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

}  // namespace

// An entry without patterns gives "Name ()", and an empty filter gives an empty string.
QString QtFilter(const dialog::FileFilter& filter) {
  QStringList entries;
  for (const dialog::FilterEntry& entry : filter) {
    QStringList patterns;
    for (const std::string& pattern : entry.patterns) patterns.push_back(FromUtf8(pattern));
    entries.push_back(QStringLiteral("%1 (%2)").arg(FromUtf8(entry.name),
                                                    patterns.join(QLatin1Char(' '))));
  }
  return entries.join(QStringLiteral(";;"));
}

std::optional<std::string> QtPrompts::ChooseFile(const dialog::FileFilter& filter,
                                                 const std::string& folder) {
  // An open dialog: the file must exist and nothing is preselected.
  return Chosen(
      QFileDialog::getOpenFileName(&owner_, QString(), FromUtf8(folder), QtFilter(filter)));
}

std::optional<std::string> QtPrompts::ChooseFolder(std::string_view title,
                                                   const std::string& folder) {
  return Chosen(QFileDialog::getExistingDirectory(&owner_, FromUtf8(title), FromUtf8(folder),
                                                  QFileDialog::ShowDirsOnly));
}

void QtPrompts::Warn(const std::string& text) {
  QMessageBox::warning(&owner_, kTitle, FromUtf8(text));
}

void QtPrompts::ReportRun(const dialog::RunReport& report) {
  QStringList items;
  for (const std::string& item : report.items) items.push_back(FromUtf8(item));
  // The lambda holds copies, since the report need not outlive this call. The owner is the timer's
  // context, so no box opens once it has been destroyed.
  QTimer::singleShot(0, &owner_, [this, failed = report.failed,
                                  headline = FromUtf8(report.headline), items] {
    QMessageBox box(failed ? QMessageBox::Critical : QMessageBox::Warning, kTitle, headline,
                    QMessageBox::Ok, &owner_);
    // With seven items, the first five show here and the details list all seven. With five or
    // fewer, mid() returns them all and no details are set.
    box.setInformativeText(items.mid(0, kItemsShown).join(QLatin1Char('\n')));
    if (items.size() > kItemsShown) box.setDetailedText(items.join(QLatin1Char('\n')));
    // exec() runs an event loop of its own until the box is closed, so other events are still
    // handled meanwhile.
    box.exec();
  });
}

void QtPrompts::ShowGuide(const std::string& text) {
  QMessageBox::information(&owner_, kTitle + QStringLiteral(" help"), FromUtf8(text));
}

}  // namespace karvelo::app
