// The dialog's behaviour without any toolkit: a fake front end of plain records, the real
// settings store in a fresh folder, and real runs on a small map.
#include "dialog/main_dlg_logic.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "dialog/control_ids.h"
#include "dialog/path_choices.h"
#include "fsutil/file_io.h"
#include "fsutil/utf8_path.h"
#include "fake_dialog.h"
#include "run/run_outcome.h"
#include "settings/file_backend.h"
#include "settings/settings_store.h"
#include "support/map_fixture.h"
#include "support/temp_dir.h"

namespace karvelo::dialog::testing {
namespace {

using karvelo::testing::TempDir;

// Drives the dialog logic as a front end would: a test opens it, puts values into the fake
// controls, calls a handler, then checks the controls, the prompts logged and what the settings
// store holds. Settings go through a real file store, so saving and loading are covered together.
// Runs are real too and work on a thread of their own; their events wait in a queue until the
// test's thread delivers them. A test that starts a run therefore has to deliver events up to the
// end before it looks at the outcome. These are the controls that the maps-in-JAR box switches on
// and off as a group.
constexpr int kJarControls[] = {IDC_JAR_EDIT, IDC_JAR_LABEL, IDC_BROWSE_JAR, IDC_MIDLET_EDIT,
                                IDC_MIDLET_LABEL};

// A front end's side of a run as the dialogs have it: what the run reports is queued on the
// run's thread, and the test's thread hands it to the logic, as a dialog's thread does with
// what is posted to it.
class QueuedEvents final : public DialogRunEvents {
 public:
  // The step is captured by value, because the call is made later and on another thread.
  void StepEntered(RunStep step) override {
    Post([step](MainDlgLogic& logic) { logic.RunStepEntered(step); });
  }
  // Progress, status and warnings are dropped here, so the queue holds only steps and the end.
  // Warnings still arrive within the outcome.
  void Progress(int64_t, int64_t) override {}
  void Status(std::string_view) override {}
  void Warning(std::string_view) override {}
  // Moves the outcome into the queued call and marks that call as the last, which is what lets
  // DeliverUntilEnded return.
  void Ended(RunOutcome outcome) override {
    Post([outcome = std::move(outcome)](MainDlgLogic& logic) { logic.RunEnded(outcome); }, true);
  }

  // Hands what was posted to `logic`, in order, until the run's end has been handed over.
  void DeliverUntilEnded(MainDlgLogic& logic) {
    // Blocks until an end has been posted, so call it only after a Start that returned true; a
    // refused Start would leave it waiting for ever.
    for (bool ended = false; !ended;) {
      std::unique_lock<std::mutex> lock(mutex_);
      // The condition covers events posted before the wait began as well as wake-ups without
      // cause.
      posted_.wait(lock, [this] { return !queue_.empty(); });
      auto [deliver, last] = std::move(queue_.front());
      queue_.pop_front();
      // Unlocked before the call, so the run's thread can go on posting while the logic works, and
      // a post made from within the call would not lock the same mutex twice.
      lock.unlock();
      deliver(logic);
      // Set after the call, so the logic has handled the end by the time the loop leaves.
      ended = last;
    }
  }

 private:
  void Post(std::function<void(MainDlgLogic&)> deliver, bool last = false) {
    {
      // The inner block ends the lock before notify_one, so the woken thread does not have to wait
      // for it.
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.emplace_back(std::move(deliver), last);
    }
    posted_.notify_one();
  }

  // Guards queue_, which the run's thread fills and the test's thread empties.
  std::mutex mutex_;
  std::condition_variable posted_;
  // Calls in the order posted; the flag is true for the one that ends the run.
  std::deque<std::pair<std::function<void(MainDlgLogic&)>, bool>> queue_;
};

// Holds one dialog's fakes, its store and the logic. Members are destroyed in reverse order, so
// the logic goes first, while the events, prompts, controls and settings it was given still exist,
// and the folder goes last.
class MainDlgLogicTest : public ::testing::Test {
 protected:

  // A dialog opened on what the store holds now.
  void Open(Metafiles metafiles = Metafiles::kWmf) {
    // Fresh records in the same objects, so nothing from an earlier dialog in the same test
    // remains. The store is left as it is, which is how a reopened dialog finds what was saved.
    controls_ = FakeControls{};
    prompts_ = FakePrompts{};
    // emplace destroys the former logic before it builds the new one, so a test can call Open in a
    // loop.
    logic_.emplace(controls_, prompts_, settings_, metafiles);
    logic_->InitDialog();
  }

  // A first start: no settings stored.
  void ForgetSettings() {
    // Removing a folder that does not exist is no error, so this also works before the first save.
    std::filesystem::remove_all(dir_.path() / "config");
  }

  // Exit, then what the store holds.
  SavedSettings ExitAndLoad() {
    EXPECT_TRUE(logic_->Exit());
    const Result<LoadedSettings> loaded = settings_.Load();
    EXPECT_TRUE(loaded.ok());
    // After a failed load the defaults are returned, so the test goes on with the failure recorded
    // instead of reading a result that is not there.
    return loaded ? loaded->settings : SavedSettings{};
  }

  // ASSERT_TRUE leaves only this helper; the calling test goes on, with the failure recorded.
  void Save(const SavedSettings& settings) { ASSERT_TRUE(settings_.Save(settings).ok()); }

  // The fake edit tells nobody of a change, so the logic is told here, as a front end would do
  // after a keystroke.
  void Type(int id, const std::string& text) {
    controls_.SetText(id, text);
    logic_->TextChanged(id);
  }

  // Declared first so that it outlives the store and any run still writing into it.
  TempDir dir_;
  // The settings go to a store in the test's folder, on every system.
  SettingsStore settings_{std::make_unique<FileBackend>(dir_.File("config"))};
  FakeControls controls_;
  FakePrompts prompts_;
  // Has to outlive logic_, since a live run's thread posts into it.
  QueuedEvents events_;
  // Last: a run still live at the end of a test is stopped and waited for first.
  std::optional<MainDlgLogic> logic_;
};

TEST_F(MainDlgLogicTest, FirstStartShowsTheDefaults) {
  Open();
  EXPECT_EQ(controls_.Text(IDC_WIDTH_EDIT), "300");
  EXPECT_EQ(controls_.Text(IDC_HEIGHT_EDIT), "400");
  // Each item's text with the number stored for it; "Original" carries 0.
  const std::vector<std::pair<std::string, int32_t>> items = {
      {"Original", 0}, {"4", 4}, {"5", 5}, {"6", 6}, {"8", 8}, {"24", 24}};
  EXPECT_EQ(controls_.listItems, items);
  // Index 4 is the item "8", the depth chosen when nothing is stored.
  EXPECT_EQ(controls_.selected, 4);
  EXPECT_FALSE(controls_.IsChecked(IDC_MAPS_IN_JAR));
  for (int id : kJarControls) EXPECT_FALSE(controls_.IsEnabled(id)) << id;
  EXPECT_FALSE(controls_.IsEnabled(IDC_STOP));
  for (int id : {IDC_SOURCE_EDIT, IDC_OUTPUT_EDIT, IDC_CALIBRATION_EDIT, IDC_JAR_EDIT,
                 IDC_MIDLET_EDIT}) {
    EXPECT_EQ(controls_.Text(id), "") << id;
  }
  // Opening wrote nothing.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "config"));
}

TEST_F(MainDlgLogicTest, StoredDepthSelectsItsItem) {
  struct Case {
    int32_t stored;
    int selected;
    int32_t savedAgain;  // a value no item offers comes back as 8
  };
  // 5 selects index 2 and is saved as 5 again. 16 matches no item, so nothing is selected, and
  // Exit writes 8.
  for (const Case& c : {Case{0, 0, 0}, Case{24, 5, 24}, Case{5, 2, 5}, Case{16, -1, 8}}) {
    SavedSettings settings;
    settings.tileColorDepth = c.stored;
    Save(settings);
    Open();
    EXPECT_EQ(controls_.selected, c.selected) << c.stored;
    EXPECT_EQ(ExitAndLoad().tileColorDepth, c.savedAgain) << c.stored;
  }
}

TEST_F(MainDlgLogicTest, StoredSettingsComeBackAfterExit) {
  SavedSettings settings;
  settings.srcPath = "/m/Zoë.png";
  settings.outPath = "/m/out";
  settings.calibrPath = "/m/Zoë.map";
  // Width and height differ from each other and from the defaults 300 and 400, so a mixed-up or
  // ignored value would show.
  settings.tileWidth = 256;
  settings.tileHeight = 128;
  settings.tileColorDepth = 24;
  settings.mapsInJar = true;
  settings.jarPath = "/p/viewer.jar";
  settings.midletName = "Karten";
  Save(settings);
  Open();
  EXPECT_EQ(controls_.Text(IDC_SOURCE_EDIT), "/m/Zoë.png");
  EXPECT_TRUE(controls_.IsChecked(IDC_MAPS_IN_JAR));
  for (int id : kJarControls) EXPECT_TRUE(controls_.IsEnabled(id)) << id;
  // Compares the whole record, so a field lost on the way through the controls and the store fails
  // the test.
  EXPECT_EQ(ExitAndLoad(), settings);
  EXPECT_TRUE(controls_.closed);
  EXPECT_TRUE(prompts_.warnings.empty());
}

TEST_F(MainDlgLogicTest, StoredValuesNotUsedAreNamedWhenTheDialogOpens) {
  std::filesystem::create_directories(dir_.path() / "config/Karvelo");
  // Written by hand, because SavedSettings has no way to hold a text as the width. The JAR path of
  // 260 letters is one over its limit.
  karvelo::testing::WriteText(dir_.File("config/Karvelo/settings.reg"),
                              "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n"
                              "\"TileWidth\"=\"512\"\n\"JARPath\"=\"" +
                                  std::string(260, 'j') + "\"\n\n");
  Open();
  EXPECT_EQ(controls_.Text(IDC_WIDTH_EDIT), "300");
  // Both values are named in one message, one line each, not in a box apiece.
  EXPECT_EQ(prompts_.warnings,
            std::vector<std::string>{
                "Some saved settings could not be used:\n"
                "\u2022 the value TileWidth is a REG_SZ value, not a REG_DWORD; 300 is used\n"
                "\u2022 the value JARPath is longer than 259 characters; the empty text is "
                "used"});
}

TEST_F(MainDlgLogicTest, NoSettingsFoundShowTheRecordsDefaults) {
  Open();
  EXPECT_EQ(controls_.Text(IDC_SOURCE_EDIT), "");
  EXPECT_EQ(controls_.Text(IDC_WIDTH_EDIT), "300");
  EXPECT_EQ(controls_.Text(IDC_HEIGHT_EDIT), "400");
  // Finding no settings is an ordinary first start and gives no warning.
  EXPECT_TRUE(prompts_.warnings.empty());
}

TEST_F(MainDlgLogicTest, ASaveThatFailsIsToldAndTheDialogStillCloses) {
  // A plain file where the store wants its folder makes the save fail.
  karvelo::testing::WriteText(dir_.File("config"), "a file where the folder should be");
  Open();
  EXPECT_TRUE(logic_->Exit());
  EXPECT_TRUE(controls_.closed);
  // The one warning comes from Exit; opening on the same blocked place gave none.
  ASSERT_EQ(prompts_.warnings.size(), 1u);
  // The system's words differ between systems.
  const std::string head =
      "The settings could not be saved: " + JoinPath(dir_.File("config"), "Karvelo") + ": ";
  // rfind from position 0 tests whether the text starts with the head; the next check wants some
  // reason from the system after it.
  EXPECT_EQ(prompts_.warnings[0].rfind(head, 0), 0u) << prompts_.warnings[0];
  EXPECT_GT(prompts_.warnings[0].size(), head.size());
}

// The exchange takes the height, then the width, then the box, and ends at the first edit
// that holds no whole number: what follows keeps its last value.
TEST_F(MainDlgLogicTest, ExchangeEndsAtTheFirstFieldThatIsNoWholeNumber) {
  struct Case {
    const char* height;
    const char* width;
    int32_t savedHeight, savedWidth, savedFlag;
    int focused;  // 0: no prompt
  };
  // For "150" with "7.5" the height is taken, the width is refused and stays 300, and the box is
  // never reached, so its flag stays 0 and the focus goes to the width. With "abc" as the height
  // nothing is taken at all: 400, 300 and 0. 4294967296 is 2 to the power of 32, too large for the
  // 32-bit field.
  const Case cases[] = {
      {"150", "77", 150, 77, 1, 0},
      // -3 is saved as it is, and loads as the default: no tile is narrower than 1.
      {" +150 ", "-3", 150, 300, 1, 0},
      {"abc", "77", 400, 300, 0, IDC_HEIGHT_EDIT},
      {"", "77", 400, 300, 0, IDC_HEIGHT_EDIT},
      {"150", "7.5", 150, 300, 0, IDC_WIDTH_EDIT},
      {"150", "4294967296", 150, 300, 0, IDC_WIDTH_EDIT},
      {"150", "+-3", 150, 300, 0, IDC_WIDTH_EDIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.height) + " / " + c.width);
    // Without this the fields not reached would show the values saved by the case before, not the
    // defaults 400 and 300.
    ForgetSettings();
    Open();
    controls_.SetText(IDC_HEIGHT_EDIT, c.height);
    controls_.SetText(IDC_WIDTH_EDIT, c.width);
    controls_.SetChecked(IDC_MAPS_IN_JAR, true);
    // Exit goes through even with a bad number in an edit: it warns, then saves what was collected
    // up to there.
    const SavedSettings saved = ExitAndLoad();
    EXPECT_EQ(saved.tileHeight, c.savedHeight);
    EXPECT_EQ(saved.tileWidth, c.savedWidth);
    EXPECT_EQ(saved.mapsInJar, c.savedFlag != 0);
    if (c.focused == 0) {
      EXPECT_TRUE(prompts_.warnings.empty());
    } else {
      EXPECT_EQ(prompts_.warnings, std::vector<std::string>{std::string(kNotAnInteger)});
      EXPECT_EQ(controls_.focused, c.focused);
    }
  }
}

TEST_F(MainDlgLogicTest, JarControlsFollowTheBoxAndAreCollectedWhileDisabled) {
  Open();
  // Set while the edit is still disabled; the path has to survive both switches of the box.
  controls_.SetText(IDC_JAR_EDIT, "/p/viewer.jar");
  controls_.SetChecked(IDC_MAPS_IN_JAR, true);
  // The fake box only records its state, so the click is reported separately, after the new state
  // is in place.
  logic_->MapsInJarClicked();
  for (int id : kJarControls) EXPECT_TRUE(controls_.IsEnabled(id)) << id;
  controls_.SetChecked(IDC_MAPS_IN_JAR, false);
  logic_->MapsInJarClicked();
  for (int id : kJarControls) EXPECT_FALSE(controls_.IsEnabled(id)) << id;
  SavedSettings collected;
  // Reads the controls into the record; the path is taken although its edit is disabled again, so
  // clearing the box does not lose it.
  logic_->CollectSettings(collected);
  EXPECT_EQ(collected.jarPath, "/p/viewer.jar");
  EXPECT_FALSE(collected.mapsInJar);
}

TEST_F(MainDlgLogicTest, OutputSuggestedBesideTheMap) {
  struct Case {
    const char* path;
    // A set of characters, any of which ends a folder part: a lone slash, or both slashes for
    // Windows paths.
    const char* separators;
    const char* suggested;
  };
  // The text up to the last separator is kept and "output" added. In D:/maps\sub/topo.jpg that
  // separator is the slash before topo.jpg, whichever kind came earlier. A bare file name has no
  // folder, so nothing is suggested.
  const Case cases[] = {
      {"/maps/topo.jpg", "/", "/maps/output"},
      {"topo.jpg", "/", ""},
      {"/topo.jpg", "/", "/output"},
      {"D:\\maps\\topo.jpg", "\\/", "D:\\maps\\output"},
      {"D:/maps\\sub/topo.jpg", "\\/", "D:/maps\\sub/output"},
      {"C:\\Users\\Zoë\\Karten\\nord.png", "\\/", "C:\\Users\\Zoë\\Karten\\output"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SuggestedOutput(c.path, c.separators), c.suggested) << c.path;
  }

  Open();
  controls_.SetText(IDC_OUTPUT_EDIT, "/elsewhere");
  // One answer for each of the three calls below, taken in this order.
  prompts_.fileAnswers = {std::nullopt, "topo2.jpg", "/maps/topo.jpg"};
  logic_->BrowseSource();  // cancelled: nothing changes
  EXPECT_EQ(controls_.Text(IDC_SOURCE_EDIT), "");
  logic_->BrowseSource();  // no folder part: the output edit stays
  EXPECT_EQ(controls_.Text(IDC_OUTPUT_EDIT), "/elsewhere");
  // A path with a folder does replace the output already entered.
  logic_->BrowseSource();
  EXPECT_EQ(controls_.Text(IDC_SOURCE_EDIT), "/maps/topo.jpg");
  EXPECT_EQ(controls_.Text(IDC_OUTPUT_EDIT), "/maps/output");
}

TEST_F(MainDlgLogicTest, FileDialogsOfferTheirFilters) {
  const auto patternsOf = [](const FileFilter& filter) {
    std::string all;
    // Each pattern ends in a space, so a search that includes the space finds whole patterns and
    // not the start of a longer one.
    for (const std::string& pattern : filter.front().patterns) all += pattern + " ";
    return all;
  };
  for (Metafiles metafiles : {Metafiles::kWmf, Metafiles::kWmfAndEmf}) {
    Open(metafiles);
    // All three boxes are cancelled; the fake logs the filter before it answers, so filters holds
    // source, calibration and JAR in that order.
    prompts_.fileAnswers = {std::nullopt, std::nullopt, std::nullopt};
    logic_->BrowseSource();
    logic_->BrowseCalibration();
    logic_->BrowseJar();
    ASSERT_EQ(prompts_.filters.size(), 3u);
    const FileFilter& source = prompts_.filters[0];
    EXPECT_EQ(source.front().name, "Map images");
    EXPECT_NE(patternsOf(source).find("*.wmf "), std::string::npos);
    EXPECT_EQ(patternsOf(source).find("*.emf ") != std::string::npos,
              metafiles == Metafiles::kWmfAndEmf);
    EXPECT_EQ(source[1].name, "Bitmap files");
    // patternsOf reads the first entry only, so the second one is wrapped in a filter of its own.
    const std::string bitmaps = " " + patternsOf({source[1]});
    for (const char* pattern : {"*.wbmp", "*.wmf", "*.png", "*.jpg"}) {
      EXPECT_NE(bitmaps.find(std::string(" ") + pattern + " "), std::string::npos) << pattern;
    }
    EXPECT_EQ(bitmaps.find(" *.emf ") != std::string::npos, metafiles == Metafiles::kWmfAndEmf);
    // Only what the image layer decodes, all of it in the first entry.
    const std::string decoded = " " + patternsOf({source.front()});
    // Starts after the combined entry and stops before the last, "All files", whose "*" is no
    // image pattern.
    for (size_t i = 1; i + 1 < source.size(); ++i) {
      for (const std::string& pattern : source[i].patterns) {
        EXPECT_NE(decoded.find(" " + pattern + " "), std::string::npos)
            << source[i].name << ": " << pattern;
      }
    }
    EXPECT_EQ(source.back().name, "All files");
    EXPECT_EQ(source.back().patterns, std::vector<std::string>{"*"});
    EXPECT_EQ(prompts_.filters[1].front().patterns, (std::vector<std::string>{"*.map", "*.gmi"}));
    EXPECT_EQ(prompts_.filters[2].front().patterns, std::vector<std::string>{"*.jar"});
  }

  prompts_.folderAnswers = {"/tiles/topo", std::nullopt};
  logic_->BrowseOutput();
  EXPECT_EQ(prompts_.folderTitles.front(), "Select Directory");
  EXPECT_EQ(controls_.Text(IDC_OUTPUT_EDIT), "/tiles/topo");
  // The second answer is a cancel and leaves the edit as it was.
  logic_->BrowseOutput();
  EXPECT_EQ(controls_.Text(IDC_OUTPUT_EDIT), "/tiles/topo");
}

TEST_F(MainDlgLogicTest, DroppedFilesGoWhereTheirKindBelongs) {
  struct Case {
    const char* path;
    int field;
  };
  // Upper and lower case make no difference to the ending. In /m.map/north the dot belongs to the
  // folder, so the file has no ending and goes to the source, as other kinds do.
  const Case cases[] = {{"/m/north.map", IDC_CALIBRATION_EDIT},
                        {"/m/north.GMI", IDC_CALIBRATION_EDIT},
                        {"/p/viewer.Jar", IDC_JAR_EDIT},
                        {"/m/north.png", IDC_SOURCE_EDIT},
                        {"/m.map/north", IDC_SOURCE_EDIT}};
  for (const Case& c : cases) {
    // A new dialog for each case, so a path left in the field by the case before cannot pass for
    // this one.
    Open();
    logic_->FileDropped(c.path);
    EXPECT_EQ(controls_.Text(c.field), c.path);
  }
}

// Nothing longer than its field gets in, and nothing is cut: a chosen path, a typed text or a
// text already too long at Start is refused with a message that names the field.
TEST_F(MainDlgLogicTest, TooLongTextsAreRefused) {
  // 260 characters with the slash, one too many; the next text has exactly 259.
  const std::string longPath = "/" + std::string(259, 'p');
  const std::string fitting = "/" + std::string(258, 'p');
  Open();

  prompts_.fileAnswers = {longPath};
  logic_->BrowseCalibration();
  EXPECT_EQ(controls_.Text(IDC_CALIBRATION_EDIT), "");
  ASSERT_EQ(prompts_.warnings.size(), 1u);
  EXPECT_NE(prompts_.warnings[0].find("\u201cCalibration file\u201d holds at most 259 characters"),
            std::string::npos);

  prompts_.folderAnswers = {longPath};
  logic_->BrowseOutput();
  EXPECT_EQ(controls_.Text(IDC_OUTPUT_EDIT), "");
  EXPECT_EQ(prompts_.warnings.size(), 2u);

  // Typed: taken back to the last text that fit. Characters count, not bytes.
  Type(IDC_SOURCE_EDIT, fitting);
  // One character more than fits. The text typed just before was accepted, and it is what the
  // logic puts back.
  Type(IDC_SOURCE_EDIT, fitting + "é");
  EXPECT_EQ(controls_.Text(IDC_SOURCE_EDIT), fitting);
  std::string name;
  for (int i = 0; i < 255; ++i) name += "é";  // 510 bytes
  Type(IDC_MIDLET_EDIT, name);
  EXPECT_EQ(controls_.Text(IDC_MIDLET_EDIT), name);
  Type(IDC_MIDLET_EDIT, name + "n");
  EXPECT_EQ(controls_.Text(IDC_MIDLET_EDIT), name);
  // Two refused choices and two refused typings; the accepted texts in between gave no warning.
  ASSERT_EQ(prompts_.warnings.size(), 4u);
  EXPECT_NE(prompts_.warnings[3].find("\u201cMIDlet name\u201d holds at most 255 characters"),
            std::string::npos);

  // A front end whose edits take any text: Start refuses it and points at the field.
  controls_.SetText(IDC_OUTPUT_EDIT, longPath);
  // The text was put in without TextChanged, so Start is the first to see it and has to check the
  // length itself.
  EXPECT_FALSE(logic_->Start(events_));
  EXPECT_FALSE(logic_->RunLive());
  EXPECT_EQ(controls_.focused, IDC_OUTPUT_EDIT);
  // The message gives the length found, 260 characters.
  EXPECT_NE(prompts_.warnings.back().find("but its text has 260"), std::string::npos);
}

TEST_F(MainDlgLogicTest, StartChecksBeforeAnyRun) {
  struct Case {
    const char* source;
    const char* output;
    const char* width;
    const char* height;
    const char* warning;  // empty: refused without a word
    int focused;
  };
  const std::string tooSmall(kTileTooSmall);
  // An empty source or output is refused silently. A width of 0 or a height of -1 is a whole
  // number but below the smallest tile, so it is named and its edit gets the focus.
  const Case cases[] = {
      {"", "/out", "300", "400", "", 0},
      {"/m/map.png", "", "300", "400", "", 0},
      {"/m/map.png", "/out", "0", "400", tooSmall.c_str(), IDC_WIDTH_EDIT},
      {"/m/map.png", "/out", "300", "-1", tooSmall.c_str(), IDC_HEIGHT_EDIT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.source) + "|" + c.output + "|" + c.width + "|" + c.height);
    Open();
    controls_.SetText(IDC_SOURCE_EDIT, c.source);
    controls_.SetText(IDC_OUTPUT_EDIT, c.output);
    controls_.SetText(IDC_WIDTH_EDIT, c.width);
    controls_.SetText(IDC_HEIGHT_EDIT, c.height);
    // Planted to show that Start clears the former outcome even when it then refuses.
    controls_.statusLine = "an earlier outcome";
    EXPECT_FALSE(logic_->Start(events_));
    EXPECT_FALSE(logic_->RunLive());
    EXPECT_TRUE(controls_.IsEnabled(IDC_START) && !controls_.IsEnabled(IDC_STOP));
    EXPECT_EQ(controls_.statusLine, "");
    if (*c.warning == '\0') {
      EXPECT_TRUE(prompts_.warnings.empty());
    } else {
      EXPECT_EQ(prompts_.warnings, std::vector<std::string>{c.warning});
      EXPECT_EQ(controls_.focused, c.focused);
    }
  }
}

TEST_F(MainDlgLogicTest, ExitIsRefusedWhileExitIsDisabled) {
  Open();
  // No run is live here, so the refusal comes from the button's state alone. A front end can still
  // call Exit by another way than the button.
  controls_.Enable(IDC_EXIT, false);
  EXPECT_FALSE(logic_->Exit());
  EXPECT_FALSE(controls_.closed);
  // A refused Exit saves nothing either.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "config"));
}

TEST_F(MainDlgLogicTest, RunFromStartToItsOutcome) {
  const std::string map = dir_.File("map.png");
  ASSERT_TRUE(karvelo::testing::WriteFixturePng(map, 64, 48));
  // Karvelo makes the output folder itself, under a name that is not ASCII.
  const std::string out = Utf8OfPath(dir_.path()) + "/Ausgabe \u00fc";
  Open();
  controls_.SetText(IDC_SOURCE_EDIT, map);
  controls_.SetText(IDC_OUTPUT_EDIT, out);
  // 64 by 48 pixels in tiles of 16 make 4 columns and 3 rows, the 12 tiles expected below.
  controls_.SetText(IDC_WIDTH_EDIT, "16");
  controls_.SetText(IDC_HEIGHT_EDIT, "16");
  ASSERT_TRUE(logic_->Start(events_));
  // The logic switches its own buttons; a second Start is refused while the run lives.
  EXPECT_TRUE(!controls_.IsEnabled(IDC_START) && !controls_.IsEnabled(IDC_EXIT) &&
              controls_.IsEnabled(IDC_STOP));
  // However fast the run is, these checks do not race with it: the logic learns of the end only
  // when the events are delivered.
  EXPECT_FALSE(logic_->Start(events_));
  EXPECT_FALSE(logic_->Exit());
  events_.DeliverUntilEnded(*logic_);
  EXPECT_FALSE(logic_->RunLive());
  EXPECT_TRUE(controls_.IsEnabled(IDC_START) && controls_.IsEnabled(IDC_EXIT) &&
              !controls_.IsEnabled(IDC_STOP));
  // The wait cursor showed while the source was opened, and is gone.
  EXPECT_EQ(controls_.waitCursorsShown, 1);
  EXPECT_FALSE(controls_.waitCursor);
  EXPECT_EQ(controls_.statusLine, "12 tiles (4 \u00d7 3) written to " + out);
  // A run without trouble is told in the status line alone, with no report box.
  EXPECT_TRUE(prompts_.reports.empty());
  EXPECT_TRUE(std::filesystem::exists(PathOfUtf8(out + "/map.set")));
  // Starting saves nothing.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "config"));
}

TEST_F(MainDlgLogicTest, FailedRunIsReported) {
  Open();
  controls_.SetText(IDC_SOURCE_EDIT, dir_.File("missing.png"));
  controls_.SetText(IDC_OUTPUT_EDIT, dir_.File("out"));
  // Start succeeds although the source is missing; that comes to light only within the run and is
  // told through its outcome.
  ASSERT_TRUE(logic_->Start(events_));
  events_.DeliverUntilEnded(*logic_);
  // The cursor has to go back even though the source never opened.
  EXPECT_FALSE(controls_.waitCursor);
  EXPECT_TRUE(controls_.IsEnabled(IDC_START) && !controls_.IsEnabled(IDC_STOP));
  ASSERT_EQ(prompts_.reports.size(), 1u);
  EXPECT_TRUE(prompts_.reports[0].failed);
  EXPECT_EQ(controls_.statusLine.rfind("The ", 0), 0u) << controls_.statusLine;
  EXPECT_NE(controls_.statusLine.find("missing.png"), std::string::npos);
}

TEST_F(MainDlgLogicTest, JobTheRunWouldRefuseIsRefusedAtStartInTheRunsWords) {
  const std::string map = dir_.File("map.png");
  ASSERT_TRUE(karvelo::testing::WriteFixturePng(map, 64, 48));
  // A folder with a calibration file's name: the path exists but is no regular file, which can be
  // told without running.
  std::filesystem::create_directories(dir_.path() / "folder.map");
  Open();
  controls_.SetText(IDC_SOURCE_EDIT, map);
  controls_.SetText(IDC_OUTPUT_EDIT, dir_.File("out"));
  controls_.SetText(IDC_CALIBRATION_EDIT, dir_.File("folder.map"));
  // Nothing will be posted after this refusal, so the test must not wait for events.
  EXPECT_FALSE(logic_->Start(events_));
  EXPECT_FALSE(logic_->RunLive());
  EXPECT_EQ(controls_.statusLine, "The run did not start: the calibration file '" +
                                      dir_.File("folder.map") + "' is not a regular file");
  ASSERT_EQ(prompts_.reports.size(), 1u);
  EXPECT_TRUE(prompts_.reports[0].failed);
  EXPECT_TRUE(controls_.IsEnabled(IDC_START) && controls_.IsEnabled(IDC_EXIT) &&
              !controls_.IsEnabled(IDC_STOP));
  // The refusal comes before anything is created, the output folder included.
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out"));
}

TEST_F(MainDlgLogicTest, StopEndsTheRunWithTheTilesMadeListed) {
  const std::string map = dir_.File("map.png");
  ASSERT_TRUE(karvelo::testing::WriteFixturePng(map, 64, 48));
  Open();
  controls_.SetText(IDC_SOURCE_EDIT, map);
  controls_.SetText(IDC_OUTPUT_EDIT, dir_.File("out"));
  // Tiles of one pixel make 64 × 48 = 3072 of them, enough work for the stop to arrive before the
  // end.
  controls_.SetText(IDC_WIDTH_EDIT, "1");
  controls_.SetText(IDC_HEIGHT_EDIT, "1");
  ASSERT_TRUE(logic_->Start(events_));
  // Stop only asks; the run still ends through its events, which are delivered next.
  logic_->Stop();
  events_.DeliverUntilEnded(*logic_);
  // How many tiles were made depends on timing, so only the start of the line is fixed.
  EXPECT_EQ(controls_.statusLine.rfind("Stopped after ", 0), 0u) << controls_.statusLine;
  EXPECT_TRUE(controls_.IsEnabled(IDC_START) && !controls_.IsEnabled(IDC_STOP));
  const auto list = karvelo::testing::ReadCrLfLines(dir_.File("out/map.set"));
  ASSERT_TRUE(list.ok);
  // Fewer lines than the 3072 tiles of a whole run prove that it was cut short.
  EXPECT_LT(list.lines.size(), 64u * 48u);
  // One line in the list for each file in the set folder, so the stopped run leaves no tile
  // unlisted and lists none that is missing.
  EXPECT_EQ(list.lines.size(), karvelo::testing::FileNamesIn(dir_.File("out/set")).size());
}

}  // namespace
}  // namespace karvelo::dialog::testing
