// Scripted answers in place of file dialogs and message boxes: nothing in a test waits for a
// person. Every question asked and every message shown is recorded.
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <optional>
#include <vector>

#include "app/user_prompts.h"

namespace karvelo::app::testing {

class FakePrompts final : public UserPrompts {
 public:
  struct Report {
    bool failed = false;
    QString summary;
    QStringList items;
  };

  // Answers to the next ChooseFile / ChooseFolder calls, in order; nothing means cancel.
  std::deque<std::optional<QString>> fileAnswers;
  std::deque<std::optional<QString>> folderAnswers;

  QStringList fileFilters;   // the filter of each ChooseFile
  QStringList fileFolders;   // the folder each ChooseFile opened in
  QStringList folderTitles;  // the title of each ChooseFolder
  QStringList folderStarts;  // the folder each ChooseFolder opened in
  QStringList warnings;
  std::vector<Report> reports;
  QStringList guides;

  std::optional<QString> ChooseFile(QWidget* /*owner*/, const QString& filter,
                                    const QString& folder) override {
    fileFilters.push_back(filter);
    fileFolders.push_back(folder);
    return Next(fileAnswers);
  }
  std::optional<QString> ChooseFolder(QWidget* /*owner*/, const QString& title,
                                      const QString& folder) override {
    folderTitles.push_back(title);
    folderStarts.push_back(folder);
    return Next(folderAnswers);
  }
  void Warn(QWidget* /*owner*/, const QString& text) override { warnings.push_back(text); }
  void ReportRun(QWidget* /*owner*/, bool failed, const QString& summary,
                 const QStringList& items) override {
    reports.push_back({failed, summary, items});
  }
  void ShowGuide(QWidget* /*owner*/, const QString& text) override { guides.push_back(text); }

 private:
  static std::optional<QString> Next(std::deque<std::optional<QString>>& answers) {
    if (answers.empty()) return std::nullopt;
    std::optional<QString> answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

}  // namespace karvelo::app::testing
