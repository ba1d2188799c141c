// Scripted answers in place of file dialogs and message boxes: nothing in a test waits for a
// person. Every question asked and every message shown is recorded, in Qt's texts.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "app/qt_prompts.h"
#include "dialog/dialog_view.h"
#include "dialog/outcome_text.h"

namespace karvelo::app::testing {

class FakePrompts final : public dialog::DialogPrompts {
 public:
  struct Report {
    bool failed = false;
    QString summary;
    QStringList items;
  };

  // Answers to the next ChooseFile / ChooseFolder calls, in order; nothing means cancel.
  std::deque<std::optional<QString>> fileAnswers;
  std::deque<std::optional<QString>> folderAnswers;

  QStringList fileFilters;   // the filter of each ChooseFile, in Qt's form
  QStringList fileFolders;   // the folder each ChooseFile opened in
  QStringList folderTitles;  // the title of each ChooseFolder
  QStringList folderStarts;  // the folder each ChooseFolder opened in
  QStringList warnings;
  std::vector<Report> reports;
  QStringList guides;

  std::optional<std::string> ChooseFile(const dialog::FileFilter& filter,
                                        const std::string& folder) override {
    fileFilters.push_back(QtFilter(filter));
    fileFolders.push_back(QString::fromStdString(folder));
    return Next(fileAnswers);
  }
  std::optional<std::string> ChooseFolder(std::string_view title,
                                          const std::string& folder) override {
    folderTitles.push_back(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())));
    folderStarts.push_back(QString::fromStdString(folder));
    return Next(folderAnswers);
  }
  void Warn(const std::string& text) override { warnings.push_back(QString::fromStdString(text)); }
  void ReportRun(const dialog::RunReport& report) override {
    QStringList items;
    for (const std::string& item : report.items) items.push_back(QString::fromStdString(item));
    reports.push_back({report.failed, QString::fromStdString(report.headline), items});
  }
  void ShowGuide(const std::string& text) override {
    guides.push_back(QString::fromStdString(text));
  }

 private:
  static std::optional<std::string> Next(std::deque<std::optional<QString>>& answers) {
    if (answers.empty()) return std::nullopt;
    std::optional<QString> answer = answers.front();
    answers.pop_front();
    if (!answer) return std::nullopt;
    return answer->toStdString();
  }
};

}  // namespace karvelo::app::testing
