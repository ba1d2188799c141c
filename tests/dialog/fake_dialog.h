// The dialog logic's front end in plain records: every control's state by its number, and
// scripted answers in place of the boxes. Nothing waits for a person.
#pragma once

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "dialog/dialog_view.h"
#include "dialog/outcome_text.h"

namespace karvelo::dialog::testing {

// Stands in for the window and its message boxes, so that a test can drive the dialog logic and
// read back what it did. Control state sits in one map by id, which the logic and the test both
// write: setters make a missing entry, getters look without making one. The prompts hand out
// answers a test queued beforehand and log what they were asked. Neither class calls the logic
// back, so after changing a control a test has to call the matching handler itself.
class FakeControls final : public DialogControls {
 public:
  struct Control {
    std::string text;
    bool checked = false;
    bool enabled = true;
  };

  std::map<int, Control> controls;
  // Text and data of the items, in the order added. The list's id is ignored, so this holds one
  // list only.
  std::vector<std::pair<std::string, int32_t>> listItems;
  // -1 stands for no selection, which is also the state before the logic selects anything.
  int selected = -1;
  int focused = 0;           // the edit last focused
  std::string statusLine;    // the outcome shown
  bool closed = false;
  bool waitCursor = false;
  int waitCursorsShown = 0;
  int changesSeen = 0;       // SetText calls, to tell a refused change taken back

  std::string Text(int id) const override {
    const auto it = controls.find(id);
    return it == controls.end() ? std::string() : it->second.text;
  }
  void SetText(int id, const std::string& text) override {
    controls[id].text = text;
    ++changesSeen;
  }
  bool IsChecked(int id) const override {
    const auto it = controls.find(id);
    return it != controls.end() && it->second.checked;
  }
  void SetChecked(int id, bool checked) override { controls[id].checked = checked; }
  bool IsEnabled(int id) const override {
    const auto it = controls.find(id);
    // A control nobody has touched counts as enabled, while IsChecked above reads such a control
    // as unchecked.
    return it == controls.end() || it->second.enabled;
  }
  void Enable(int id, bool enabled) override { controls[id].enabled = enabled; }
  void FocusField(int id) override { focused = id; }
  void AddListItem(int /*id*/, std::string_view text, int32_t data) override {
    listItems.emplace_back(std::string(text), data);
  }
  void SelectListItem(int /*id*/, int index) override { selected = index; }
  int SelectedListItem(int /*id*/) const override { return selected; }
  int32_t ListItemData(int /*id*/, int index) const override {
    // An index of -1 becomes a huge size_t and at() throws, so a caller has to rule out "no
    // selection" first.
    return listItems.at(static_cast<size_t>(index)).second;
  }
  // Keeps the line alone; the whole report can be read in FakePrompts::reports when the logic
  // passes it to ReportRun.
  void ShowOutcome(const RunReport& report) override { statusLine = report.line; }
  void ClearOutcome() override { statusLine.clear(); }
  void Close() override { closed = true; }
  void ShowWaitCursor(bool shown) override {
    waitCursor = shown;
    // Hiding is not counted, so one show and hide pair gives 1.
    if (shown) ++waitCursorsShown;
  }
};

class FakePrompts final : public DialogPrompts {
 public:
  std::deque<std::optional<std::string>> fileAnswers;    // nothing: cancelled
  std::deque<std::optional<std::string>> folderAnswers;
  std::vector<FileFilter> filters;
  std::vector<std::string> fileStarts;
  std::vector<std::string> folderTitles;
  std::vector<std::string> warnings;
  std::vector<RunReport> reports;
  std::vector<std::string> guides;

  std::optional<std::string> ChooseFile(const FileFilter& filter,
                                        const std::string& folder) override {
    filters.push_back(filter);
    fileStarts.push_back(folder);
    return Next(fileAnswers);
  }
  std::optional<std::string> ChooseFolder(std::string_view title,
                                          const std::string& /*folder*/) override {
    folderTitles.emplace_back(title);
    return Next(folderAnswers);
  }
  void Warn(const std::string& text) override { warnings.push_back(text); }
  void ReportRun(const RunReport& report) override { reports.push_back(report); }
  void ShowGuide(const std::string& text) override { guides.push_back(text); }

 private:
  // Takes the oldest answer. An empty queue gives the same result as a queued nullopt, a cancelled
  // box, so a test that queues nothing cancels every choice.
  static std::optional<std::string> Next(std::deque<std::optional<std::string>>& answers) {
    if (answers.empty()) return std::nullopt;
    // Moved out before pop_front, which destroys the element that front() refers to.
    std::optional<std::string> answer = std::move(answers.front());
    answers.pop_front();
    return answer;
  }
};

}  // namespace karvelo::dialog::testing
