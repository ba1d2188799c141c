// The main dialog's behaviour, free of any toolkit: the depth list, the enabling rule of the
// JAR controls, the output suggestion, the exchange of the numbers and the check box (height,
// then width, then the box), CollectSettings, the checks at Start, the run it owns with the
// buttons and cursor that follow it, Exit with its save, and the outcome text. A front end
// turns its events into these calls and nothing more.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dialog/dialog_texts.h"
#include "dialog/dialog_view.h"
#include "dialog/outcome_text.h"
#include "run/background_run.h"
#include "run/map_job.h"
#include "settings/saved_settings.h"
#include "settings/settings_store.h"

namespace karvelo::dialog {

// The depth taken when the list has nothing selected (a stored value no item offers).
inline constexpr int32_t kDepthWhenNoneSelected = 8;

class MainDlgLogic {
 public:
  // `controls`, `prompts` and `settings` must outlive the logic.
  MainDlgLogic(DialogControls& controls, DialogPrompts& prompts, SettingsStore& settings,
               Metafiles metafiles);

  // Loads the saved settings (found none: the defaults) and fills the controls; Stop
  // disabled.
  void InitDialog();

  // Start: exchange, the checks, then a run of the controls' job reporting to `events`, which
  // must outlive it. Start and Exit are disabled and Stop enabled until the run's end comes
  // back through RunEnded. False when no run was started (a field refused, an empty source or
  // output, a run still live, or a job that the check before a run refuses: that outcome is
  // shown at once, as a run's would be).
  bool Start(DialogRunEvents& events);
  void Stop();
  // True from a successful Start until the run's thread hands over its end.
  bool RunLive() const { return run_.Live(); }
  // Stops a live run and waits for it: for a front end that is going away. Never waits for
  // the dialog's thread, so it cannot hang.
  void EndRun();
  // Exit, Esc and the close box: refused (false) while Exit is disabled or a run lives;
  // otherwise saves the settings and closes the dialog, saying first when they could not be
  // saved.
  bool Exit();

  void MapsInJarClicked();
  void BrowseSource();
  void BrowseCalibration();
  void BrowseJar();
  void BrowseOutput();
  // A file dropped on the dialog goes where its kind belongs: a calibration file (.map,
  // .gmi), a viewer JAR (.jar), or otherwise the map itself.
  void FileDropped(const std::string& path);
  // A map given from outside (the program's argument): the source, and the output folder
  // beside it, as Browse would set them.
  void SourceChosen(const std::string& path);
  void ShowGuide();

  // The edit `id` has refused a text typed or pasted past its limit (a front end whose edits
  // refuse such input says so through here).
  void InputRefused(int id);
  // The edit `id` has changed: a text past its limit is taken back to the last one that fit,
  // and the person is told (for front ends whose edits take any length).
  void TextChanged(int id);

  // The run has entered `step` (posted by the front end): the wait cursor shows while the
  // source is opened and the tile list made.
  void RunStepEntered(RunStep step);
  // The run has ended (posted by the front end): the buttons and the cursor as before Start,
  // the status line, and a report when there is more to say.
  void RunEnded(const RunOutcome& outcome);

  // Copies the controls into `settings`: the edits' texts, and the width, height and flag
  // members as they stand (no exchange).
  void CollectSettings(SavedSettings& settings) const;
  // Enables or disables the five JAR controls after the flag member.
  void UpdateJarControls();
  // The folder picker; true and `path` filled when a folder was chosen and fits the field.
  bool BrowseForFolder(std::string& path);
  // From the controls (true): height, width, then the check box, ending at the first edit
  // that holds no whole number. To the controls (false): width, height and check box.
  bool ExchangeFields(bool fromControls);

  const RunReport& LastOutcome() const { return outcome_; }

 private:
  bool ExchangeInteger(int id, int32_t& member);
  // True when every text field fits its limit; otherwise says which does not and selects it.
  bool FieldsFit();
  bool PutPath(int id, const std::string& path);
  void SetSourcePath(const std::string& path);
  void ClearStatus();
  void ShowRunning(bool running);
  void ShowWaitCursor(bool shown);

  DialogControls& controls_;
  DialogPrompts& prompts_;
  SettingsStore& settings_;
  Metafiles metafiles_;
  int32_t tileHeight_ = 0;
  int32_t tileWidth_ = 0;
  int32_t mapsInJar_ = 0;
  std::string runOutPath_;  // the output folder of the run last started, for its outcome line
  RunReport outcome_;       // the last run's; its line is empty while the status shows none
  // The last text of each text field that fit, to take a refused change back to.
  std::array<std::string, 5> fitting_;
  bool waitCursor_ = false;
  // Last: a run still live when the logic goes is stopped and waited for first.
  BackgroundRun run_;
};

// The job that a run of these settings does.
MapJob JobOf(const SavedSettings& settings);

}  // namespace karvelo::dialog
