/*
 * Adapts the string types of the dialog logic to those of UserPrompts: arguments go from UTF-8 to
 * QString, and chosen paths come back as UTF-8. Each call adds the owner widget. All calls pass
 * straight through except ReportRun(), which copies its data and shows it from a zero-delay timer.
 */
#include "app/qt_dialog_prompts.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include "app/user_prompts.h"
#include "dialog/outcome_text.h"

namespace karvelo::app {
namespace {

QString FromUtf8(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A cancelled choice stays nullopt and does not become an empty string.
std::optional<std::string> ToUtf8(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return text->toStdString();
}

}  // namespace

QString QtFilter(const dialog::FileFilter& filter) {
  QStringList entries;
  for (const dialog::FilterEntry& entry : filter) {
    QStringList patterns;
    for (const std::string& pattern : entry.patterns) patterns.push_back(FromUtf8(pattern));
    // Both values go into one arg() call, so a "%2" inside a name is not taken for a placeholder.
    entries.push_back(QStringLiteral("%1 (%2)").arg(FromUtf8(entry.name),
                                                    patterns.join(QLatin1Char(' '))));
  }
  return entries.join(QStringLiteral(";;"));
}

QtDialogPrompts::QtDialogPrompts(UserPrompts& prompts, QWidget& owner)
    : prompts_(prompts), owner_(owner) {}

std::optional<std::string> QtDialogPrompts::ChooseFile(const dialog::FileFilter& filter,
                                                       const std::string& folder) {
  return ToUtf8(prompts_.ChooseFile(&owner_, QtFilter(filter), FromUtf8(folder)));
}

std::optional<std::string> QtDialogPrompts::ChooseFolder(std::string_view title,
                                                         const std::string& folder) {
  return ToUtf8(prompts_.ChooseFolder(&owner_, FromUtf8(title), FromUtf8(folder)));
}

void QtDialogPrompts::Warn(const std::string& text) {
  prompts_.Warn(&owner_, FromUtf8(text));
}

void QtDialogPrompts::ReportRun(const dialog::RunReport& report) {
  QStringList items;
  for (const std::string& item : report.items) items.push_back(FromUtf8(item));
  // The texts are captured by value because the report may be gone when the timer fires. With the
  // owner as context, Qt drops the call if the owner is destroyed first; the adapter must still
  // exist when it runs.
  QTimer::singleShot(0, &owner_, [this, failed = report.failed,
                                  headline = FromUtf8(report.headline), items] {
    prompts_.ReportRun(&owner_, failed, headline, items);
  });
}

void QtDialogPrompts::ShowGuide(const std::string& text) {
  prompts_.ShowGuide(&owner_, FromUtf8(text));
}

}  // namespace karvelo::app
