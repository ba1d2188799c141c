/*
 * Turns a front end's events into changes of the controls, the saved settings and the run.
 * InitDialog comes first: it fills the controls and the width, height and flag members, which
 * ExchangeFields later refreshes from the controls. Start and Exit gather those members and the
 * edits' texts into one SavedSettings, which becomes a job or is saved. A started run reports
 * through the caller's events and keeps Start and Exit disabled until RunEnded is called on the
 * dialog's thread. Paths that are browsed or dropped are measured against their field before they
 * are put in.
 */
#include "dialog/main_dlg_logic.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "dialog/control_ids.h"
#include "dialog/field_rules.h"
#include "dialog/path_choices.h"
#include "run/job_check.h"
#include "settings/field_limits.h"
#include "tiling/tile_choices.h"

namespace karvelo::dialog {
namespace {

// The five controls that follow the "Maps in JAR" box, in the order they are switched.
constexpr int kJarControls[] = {IDC_JAR_EDIT, IDC_JAR_LABEL, IDC_BROWSE_JAR, IDC_MIDLET_EDIT,
                                IDC_MIDLET_LABEL};

// `extensions` must be lower case and without the dot, since only the path's side is lowered. A
// dot before the last separator belongs to a folder: "/a.map/b" has no extension.
bool HasExtension(const std::string& path, std::initializer_list<std::string_view> extensions) {
  const size_t dot = path.find_last_of('.');
  const size_t folder = path.find_last_of(kPathSeparators);
  if (dot == std::string::npos || (folder != std::string::npos && dot < folder)) return false;
  const std::string_view ext = std::string_view(path).substr(dot + 1);
  return std::any_of(extensions.begin(), extensions.end(), [&](std::string_view wanted) {
    return std::equal(ext.begin(), ext.end(), wanted.begin(), wanted.end(), [](char a, char b) {
      return std::tolower(static_cast<unsigned char>(a)) == b;
    });
  });
}

// Saved values that were not used, one line each.
std::string SettingsWarning(const std::vector<std::string>& warnings) {
  std::string text = "Some saved settings could not be used:";
  for (const std::string& warning : warnings) text += "\n\u2022 " + warning;
  return text;
}

// `field` must be an element of kTextFields, not a copy: the index is its distance from the start
// of the array.
size_t FieldIndex(const TextField& field) {
  return static_cast<size_t>(&field - kTextFields.data());
}

}  // namespace

// Only keeps the references; no control is touched until InitDialog.
MainDlgLogic::MainDlgLogic(DialogControls& controls, DialogPrompts& prompts,
                           SettingsStore& settings, Metafiles metafiles)
    : controls_(controls), prompts_(prompts), settings_(settings), metafiles_(metafiles) {}

// The JAR path and MIDlet name reach the job only when the flag is set; otherwise `jar` stays
// empty, whatever those fields hold.
MapJob JobOf(const SavedSettings& settings) {
  MapJob job;
  job.source = settings.srcPath;
  job.outputFolder = settings.outPath;
  job.calibration = settings.calibrPath;
  job.tileWidth = settings.tileWidth;
  job.tileHeight = settings.tileHeight;
  job.colourDepth = settings.tileColorDepth;
  if (settings.mapsInJar) job.jar = JarPart{settings.jarPath, settings.midletName};
  return job;
}

// When loading fails, `saved` keeps its defaults and nothing is said; warnings are shown only for
// settings that did load.
void MainDlgLogic::InitDialog() {
  SavedSettings saved;
  std::vector<std::string> warnings;
  if (Result<LoadedSettings> loaded = settings_.Load()) {
    saved = std::move(loaded->settings);
    warnings = std::move(loaded->warnings);
  }
  tileWidth_ = saved.tileWidth;
  tileHeight_ = saved.tileHeight;

  // Nothing is selected for a value that no item offers.
  int selected = -1;
  // Items are appended in order, so `i` is also the item's place in the list, provided the list
  // starts empty.
  for (size_t i = 0; i < kDepthChoices.size(); ++i) {
    controls_.AddListItem(IDC_DEPTH_LIST, kDepthChoices[i].item, kDepthChoices[i].value);
    if (kDepthChoices[i].value == saved.tileColorDepth) selected = static_cast<int>(i);
  }
  controls_.SelectListItem(IDC_DEPTH_LIST, selected);

  controls_.SetText(IDC_SOURCE_EDIT, saved.srcPath);
  controls_.SetText(IDC_OUTPUT_EDIT, saved.outPath);
  controls_.SetText(IDC_CALIBRATION_EDIT, saved.calibrPath);
  mapsInJar_ = saved.mapsInJar ? 1 : 0;
  controls_.SetText(IDC_JAR_EDIT, saved.jarPath);
  controls_.SetText(IDC_MIDLET_EDIT, saved.midletName);
  // TextChanged puts these texts back when it refuses a change, so they are taken once the edits
  // hold the saved values.
  for (const TextField& field : kTextFields) fitting_[FieldIndex(field)] = controls_.Text(field.id);

  controls_.Enable(IDC_STOP, false);
  UpdateJarControls();
  // Writes the numbers and the check box from the members, which therefore have to be set before
  // this point.
  ExchangeFields(false);
  if (!warnings.empty()) prompts_.Warn(SettingsWarning(warnings));
}

// The numbers and the flag come from the members, so a caller that wants what the controls show
// now runs ExchangeFields(true) first.
void MainDlgLogic::CollectSettings(SavedSettings& settings) const {
  settings.srcPath = controls_.Text(IDC_SOURCE_EDIT);
  settings.outPath = controls_.Text(IDC_OUTPUT_EDIT);
  settings.calibrPath = controls_.Text(IDC_CALIBRATION_EDIT);
  settings.jarPath = controls_.Text(IDC_JAR_EDIT);
  settings.midletName = controls_.Text(IDC_MIDLET_EDIT);
  settings.tileWidth = tileWidth_;
  settings.tileHeight = tileHeight_;
  const int selected = controls_.SelectedListItem(IDC_DEPTH_LIST);
  // A saved depth that no item offers leaves the list unselected and is replaced by the default
  // here, at the next save or run.
  settings.tileColorDepth =
      selected < 0 ? kDepthWhenNoneSelected : controls_.ListItemData(IDC_DEPTH_LIST, selected);
  settings.mapsInJar = mapsInJar_ != 0;
}

void MainDlgLogic::UpdateJarControls() {
  for (int id : kJarControls) controls_.Enable(id, mapsInJar_ != 0);
}

// Reading is not all or nothing. With height "64" and width "x", the height becomes 64, the width
// keeps its earlier value and the check box is not read. A caller that ignores the result goes on
// with the members as they then stand.
bool MainDlgLogic::ExchangeFields(bool fromControls) {
  if (!fromControls) {
    controls_.SetText(IDC_WIDTH_EDIT, std::to_string(tileWidth_));
    controls_.SetText(IDC_HEIGHT_EDIT, std::to_string(tileHeight_));
    controls_.SetChecked(IDC_MAPS_IN_JAR, mapsInJar_ != 0);
    return true;
  }
  if (!ExchangeInteger(IDC_HEIGHT_EDIT, tileHeight_)) return false;
  if (!ExchangeInteger(IDC_WIDTH_EDIT, tileWidth_)) return false;
  mapsInJar_ = controls_.IsChecked(IDC_MAPS_IN_JAR) ? 1 : 0;
  return true;
}

// On a refusal `member` is left untouched, and the warning comes before the focus moves to the
// edit.
bool MainDlgLogic::ExchangeInteger(int id, int32_t& member) {
  const std::optional<int32_t> value = ParseWholeNumber(controls_.Text(id));
  if (!value) {
    prompts_.Warn(std::string(kNotAnInteger));
    controls_.FocusField(id);
    return false;
  }
  member = *value;
  return true;
}

bool MainDlgLogic::Start(DialogRunEvents& events) {
  // Enter reaches Start in some front ends while the button is disabled (a run lives).
  if (!controls_.IsEnabled(IDC_START) || run_.Live()) return false;
  // Whatever this Start comes to, the last run's outcome is no longer news.
  ClearStatus();
  ExchangeFields(true);
  if (!FieldsFit()) return false;
  SavedSettings settings;
  CollectSettings(settings);
  if (settings.srcPath.empty() || settings.outPath.empty()) return false;
  if (!IsTileSizeUsable(settings.tileWidth, settings.tileHeight)) {
    prompts_.Warn(std::string(kTileTooSmall));
    // Width is looked at first: 0 by 0 and 0 by 16 select the width, 16 by 0 the height.
    controls_.FocusField(IsTileSideUsable(settings.tileWidth) ? IDC_HEIGHT_EDIT
                                                              : IDC_WIDTH_EDIT);
    return false;
  }
  // Set before the job is checked, because RunEnded describes a refused job with this path too.
  runOutPath_ = settings.outPath;
  MapJob job = JobOf(settings);
  // A job the run would refuse is refused here, in the run's words, and no run starts.
  if (std::optional<std::string> problem = JobProblem(job)) {
    RunOutcome refused;
    refused.status = RunStatus::Failed;
    refused.failures.push_back({RunStep::Settings, {}, std::move(*problem)});
    // Takes the same way as a real run's end, so the refusal reaches the status line and, having
    // one failure, the report as well.
    RunEnded(refused);
    return false;
  }
  // The callback holds `events` by reference and hands the end to the front end, not to this
  // object; RunEnded is reached only when the front end posts it back.
  if (!run_.Start(std::move(job), RunOptions{}, events,
                  [&events](RunOutcome outcome) { events.Ended(std::move(outcome)); })) {
    return false;
  }
  // The run may already be over here. Its end is posted to this same thread, so RunEnded comes
  // after this call and its button states are the ones that last.
  ShowRunning(true);
  return true;
}

// The buttons stay as they are; they change back when the run's end arrives through RunEnded.
void MainDlgLogic::Stop() {
  run_.Stop();
}

// Does not report the outcome or restore the buttons itself.
void MainDlgLogic::EndRun() {
  run_.Stop();
  run_.Wait();
}

bool MainDlgLogic::Exit() {
  // While a run lives Exit is disabled, and Esc and the close box are refused with it.
  if (!controls_.IsEnabled(IDC_EXIT) || run_.Live()) return false;
  ExchangeFields(true);
  SavedSettings settings;
  CollectSettings(settings);
  if (Result<void> saved = settings_.Save(settings); !saved) {
    prompts_.Warn(SettingsNotSaved(saved.error()));
  }
  controls_.Close();
  return true;
}

void MainDlgLogic::MapsInJarClicked() {
  // UpdateJarControls looks at the flag member, not at the box, so the click has to be read into
  // the member first.
  ExchangeFields(true);
  UpdateJarControls();
}

void MainDlgLogic::BrowseSource() {
  const std::optional<std::string> path = prompts_.ChooseFile(
      SourceFilter(metafiles_), StartFolder(controls_.Text(IDC_SOURCE_EDIT), false));
  if (path) SetSourcePath(*path);
}

void MainDlgLogic::BrowseCalibration() {
  const std::optional<std::string> path = prompts_.ChooseFile(
      CalibrationFilter(), StartFolder(controls_.Text(IDC_CALIBRATION_EDIT), false));
  if (path) PutPath(IDC_CALIBRATION_EDIT, *path);
}

void MainDlgLogic::BrowseJar() {
  const std::optional<std::string> path =
      prompts_.ChooseFile(JarFilter(), StartFolder(controls_.Text(IDC_JAR_EDIT), false));
  if (path) PutPath(IDC_JAR_EDIT, *path);
}

void MainDlgLogic::BrowseOutput() {
  std::string folder;
  if (BrowseForFolder(folder)) controls_.SetText(IDC_OUTPUT_EDIT, folder);
}

// `path` is written only on success; a cancelled picker is silent, while a folder too long for the
// field is named in a warning.
bool MainDlgLogic::BrowseForFolder(std::string& path) {
  const std::optional<std::string> folder =
      prompts_.ChooseFolder(kFolderTitle, StartFolder(controls_.Text(IDC_OUTPUT_EDIT), true));
  if (!folder) return false;
  // Not checked for null, because the output edit is in kTextFields.
  const TextField& field = *FindTextField(IDC_OUTPUT_EDIT);
  if (!FitsField(*folder, field.maxChars)) {
    prompts_.Warn(FieldRefusal(field, *folder));
    return false;
  }
  path = *folder;
  return true;
}

// Only a dropped source also changes the output folder; a calibration file or JAR fills its own
// field alone. Case does not matter, and a path without an extension counts as a source.
void MainDlgLogic::FileDropped(const std::string& path) {
  if (HasExtension(path, {"map", "gmi"})) {
    PutPath(IDC_CALIBRATION_EDIT, path);
  } else if (HasExtension(path, {"jar"})) {
    PutPath(IDC_JAR_EDIT, path);
  } else {
    SetSourcePath(path);
  }
}

void MainDlgLogic::SourceChosen(const std::string& path) {
  SetSourcePath(path);
}

void MainDlgLogic::ShowGuide() {
  prompts_.ShowGuide(Guide(metafiles_));
}

// Does nothing for the number edits, which have no entry in kTextFields.
void MainDlgLogic::InputRefused(int id) {
  if (const TextField* field = FindTextField(id)) prompts_.Warn(FieldRefusal(*field));
}

// For the MIDlet name, a text of 255 characters is remembered as the last that fit; one of 256 is
// replaced by it.
void MainDlgLogic::TextChanged(int id) {
  const TextField* field = FindTextField(id);
  if (field == nullptr) return;
  std::string& fitting = fitting_[FieldIndex(*field)];
  std::string text = controls_.Text(id);
  if (FitsField(text, field->maxChars)) {
    fitting = std::move(text);
    return;
  }
  // Taking the text back changes the edit again; that change fits.
  controls_.SetText(id, fitting);
  InputRefused(id);
}

bool MainDlgLogic::FieldsFit() {
  for (const TextField& field : kTextFields) {
    // LengthPastLimit gives a length only for a text past the limit, so no value means the field
    // fits.
    const std::optional<size_t> length = LengthPastLimit(controls_.Text(field.id), field.maxChars);
    if (!length) continue;
    prompts_.Warn(FieldTooLong(field, *length));
    controls_.FocusField(field.id);
    return false;
  }
  return true;
}

// `id` must be one of the edits in kTextFields, since the lookup is not checked. On a refusal the
// edit keeps its old text.
bool MainDlgLogic::PutPath(int id, const std::string& path) {
  const TextField& field = *FindTextField(id);
  if (!FitsField(path, field.maxChars)) {
    prompts_.Warn(FieldRefusal(field, path));
    return false;
  }
  controls_.SetText(id, path);
  return true;
}

// A refused source leaves the output folder alone too. A path of 259 characters with a one-letter
// file name fits, but its suggestion takes 258 + 6 = 264, so the old output folder stays.
void MainDlgLogic::SetSourcePath(const std::string& path) {
  if (!PutPath(IDC_SOURCE_EDIT, path)) return;
  // The suggestion replaces the output folder unless it would not fit the field.
  const std::string output = SuggestedOutput(path);
  if (!output.empty() && FitsField(output, kMaxPathChars)) {
    controls_.SetText(IDC_OUTPUT_EDIT, output);
  }
}

// These states are more than appearance: Start and Exit ask IsEnabled and refuse while their
// button is disabled.
void MainDlgLogic::ShowRunning(bool running) {
  if (running) {
    controls_.Enable(IDC_START, false);
    controls_.Enable(IDC_EXIT, false);
    controls_.Enable(IDC_STOP, true);
  } else {
    controls_.Enable(IDC_STOP, false);
    controls_.Enable(IDC_START, true);
    controls_.Enable(IDC_EXIT, true);
  }
}

// Passes on changes only, so Decode followed by ListFile shows the cursor once and one restore
// undoes it. A toolkit that stacks cursors, as Qt does, would otherwise be left with one too many.
void MainDlgLogic::ShowWaitCursor(bool shown) {
  if (waitCursor_ == shown) return;
  waitCursor_ = shown;
  controls_.ShowWaitCursor(shown);
}

// Entering a step other than these two brings the normal cursor back.
void MainDlgLogic::RunStepEntered(RunStep step) {
  // Opening a source can take long (a format that cannot stream is decoded whole); the grid
  // shows its own progress.
  ShowWaitCursor(step == RunStep::Decode || step == RunStep::ListFile);
}

// Also called by Start for a refused job. The dialog is back in its resting state and the outcome
// stored before ReportRun, which may bring up a box. A run that completed with warnings is
// reported as well, because they are items too.
void MainDlgLogic::RunEnded(const RunOutcome& outcome) {
  ShowWaitCursor(false);
  ShowRunning(false);
  outcome_ = DescribeOutcome(outcome, runOutPath_);
  controls_.ShowOutcome(outcome_);
  if (!outcome_.items.empty()) prompts_.ReportRun(outcome_);
}

// Resets the stored report along with the display, so LastOutcome agrees with the empty status
// line.
void MainDlgLogic::ClearStatus() {
  outcome_ = RunReport{};
  controls_.ClearOutcome();
}

}  // namespace karvelo::dialog
