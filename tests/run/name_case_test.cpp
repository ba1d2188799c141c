// Outputs and inputs whose names differ only in letter case are one file on Windows and on the
// FAT card a map folder is copied to: such a run is refused before anything is written.
#include <gtest/gtest.h>
#ifndef _WIN32
#include <unistd.h>
#endif

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>

#include "fsutil/file_io.h"
#include "fsutil/utf8_path.h"
#include "run/job.h"
#include "support/map_fixture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::RecordingEvents;
using testing::WriteBytes;
using testing::WriteFixturePng;

// Starts RunJob with a small PNG whose calibration file, viewer JAR or own path is spelled to meet
// an output, and compares the refusal with the expected text. ExpectRefused lays down
// maps/Karte.png and plain settings, lets a callback change them, then checks for one failure in
// the Settings step and no recorded event. At builds the paths below root_, which SetUp must have
// filled, so job and expected reason share one spelling. A counter-case completes with ordinary
// names, and outside Windows a mounted FAT image repeats one clash on a real card file system.
class NameCaseTest : public ::testing::Test {
 protected:
  void SetUp() override { root_ = dir_.path(); }

  // The UTF-8 path of `name` ("maps/Karte.png") below the test's folder, with this system's
  // separators.
  std::string At(const std::string& name) const {
    // The reasons are compared as whole strings, so a separator of the wrong kind in `name` would
    // fail a correct refusal.
    return Utf8OfPath(root_ / PathOfUtf8(name).make_preferred());
  }

  // Cuts with `arrange` applied and expects the refusal `reason` with nothing made.
  void ExpectRefused(const std::function<void(MapJob&)>& arrange, const std::string& reason) {
    fs::create_directories(root_ / "maps");
    ASSERT_TRUE(WriteFixturePng(At("maps/Karte.png"), 40, 30));
    MapJob settings;
    settings.source = At("maps/Karte.png");
    settings.outputFolder = At("out");
    settings.colourDepth = 24;
    // Called once the fixture and the defaults are in place, so a case may rename or copy
    // maps/Karte.png and override any setting.
    arrange(settings);
    RecordingEvents events;
    const RunOutcome outcome = RunJob(settings, {}, events, {});
    EXPECT_EQ(outcome.status, RunStatus::Failed);
    // An assertion, because failures[0] is read next: with an empty list the helper has to return
    // here.
    ASSERT_EQ(outcome.failures.size(), 1u);
    EXPECT_EQ(outcome.failures[0].step, RunStep::Settings);
    EXPECT_EQ(outcome.failures[0].reason, reason);
    // A failed status would also fit a run that stopped halfway; the empty event list shows that
    // it had reported nothing yet.
    EXPECT_TRUE(events.events.empty()) << "refused after the run began";
  }

  fs::path root_;

 private:
  testing::TempDir dir_;
};

TEST_F(NameCaseTest, NamesDifferingOnlyInCaseAreRefusedBeforeCutting) {
  const struct {
    const char* what;
    std::function<void(MapJob&)> arrange;
    std::string reason;
  } cases[] = {
      {"calibration file named like the list",
       [&](MapJob& s) {
         // The list is named after the source (Karte.png gives Karte.set) while the copy keeps the
         // calibration file's own name, so both would land in out/ as one name.
         WriteBytes(At("maps/KARTE.SET"), {'c'});
         s.calibration = At("maps/KARTE.SET");
       },
       "the tile list '" + At("out/Karte.set") + "' and the calibration copy '" +
           At("out/KARTE.SET") + "' would have the same name"},
      {"viewer JAR named like the calibration file",
       [&](MapJob& s) {
         // The two inputs lie in different folders and do not meet there; the clash arises when
         // both go to out/ under their own names.
         WriteBytes(At("maps/Viewer.JAR"), {'c'});
         WriteBytes(At("viewer.jar"), {'P', 'K'});
         s.calibration = At("maps/Viewer.JAR");
         s.jar = JarPart{At("viewer.jar"), ""};
       },
       "the calibration copy '" + At("out/Viewer.JAR") + "' and the new JAR '" +
           At("out/viewer.jar") + "' would have the same name"},
      {"calibration file named like the tile folder",
       [&](MapJob& s) {
         // A file against a folder: the differing kinds do not keep the names apart.
         WriteBytes(At("maps/SET"), {'c'});
         s.calibration = At("maps/SET");
       },
       "the tile folder '" + At("out/set") + "' and the calibration copy '" + At("out/SET") +
           "' would have the same name"},
      {"non-ASCII letters fold too",
       [&](MapJob& s) {
         fs::rename(PathOfUtf8(At("maps/Karte.png")), PathOfUtf8(At("maps/Käse.png")));
         s.source = At("maps/Käse.png");
         // Written under an ASCII name and then renamed through PathOfUtf8, so WriteBytes is not
         // handed the non-ASCII name.
         WriteBytes(At("maps/calibration"), {'c'});
         fs::rename(PathOfUtf8(At("maps/calibration")), PathOfUtf8(At("maps/KÄSE.SET")));
         s.calibration = At("maps/KÄSE.SET");
       },
       "the tile list '" + At("out/Käse.set") + "' and the calibration copy '" +
           At("out/KÄSE.SET") + "' would have the same name"},
      {"source in the output folder where the list goes",
       [&](MapJob& s) {
         // Here the source itself lies in the output folder. Its base KARTE gives the list
         // KARTE.set, which differs from KARTE.SET in the extension alone, and writing it would
         // destroy the input.
         fs::create_directories(root_ / "out");
         fs::copy_file(At("maps/Karte.png"), At("out/KARTE.SET"));
         s.source = At("out/KARTE.SET");
       },
       "the tile list '" + At("out/KARTE.set") + "' would replace the source '" +
           At("out/KARTE.SET") + "'"},
      {"viewer JAR in the output folder",
       [&](MapJob& s) {
         // The calibration file already lies where its copy would go, yet its name still counts
         // against the new JAR's.
         fs::create_directories(root_ / "out");
         WriteBytes(At("out/VIEWER.jar"), {'P', 'K'});
         WriteBytes(At("Viewer.jar"), {'P', 'K'});
         s.jar = JarPart{At("Viewer.jar"), ""};
         s.calibration = At("out/VIEWER.jar");
       },
       "the calibration copy '" + At("out/VIEWER.jar") + "' and the new JAR '" +
           At("out/Viewer.jar") + "' would have the same name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Cases leave inputs behind, such as out/KARTE.SET; each starts from empty folders so that its
    // refusal comes from its own files.
    fs::remove_all(root_ / "out");
    fs::remove_all(root_ / "maps");
    ExpectRefused(c.arrange, c.reason);
  }
}

TEST_F(NameCaseTest, InputAmongTheTilesInAnotherCaseIsRefused) {
  // The output folder exists beforehand with the input inside its tile folder, so the check has to
  // cover tile names as well as the files directly in out/.
  fs::create_directories(root_ / "out" / "set");
  WriteBytes(At("out/set/KARTE_0_0.PNG"), {'c'});
  ExpectRefused([&](MapJob& s) { s.calibration = At("out/set/KARTE_0_0.PNG"); },
                "a tile of this run would replace the calibration file '" +
                    At("out/set/KARTE_0_0.PNG") + "'");
}

TEST_F(NameCaseTest, NamesOfDifferentFilesStillPass) {
  fs::create_directories(root_ / "maps");
  ASSERT_TRUE(WriteFixturePng(At("maps/Karte.png"), 40, 30));
  // Shares the base name with the list, but Karte.map and Karte.set still differ once case is
  // folded, so the rule must let them through.
  WriteBytes(At("maps/Karte.map"), {'c'});
  MapJob settings;
  settings.source = At("maps/Karte.png");
  settings.outputFolder = At("out");
  settings.calibration = At("maps/Karte.map");
  settings.colourDepth = 24;
  RecordingEvents events;
  EXPECT_EQ(RunJob(settings, {}, events, {}).status, RunStatus::Completed);
  EXPECT_TRUE(fs::exists(root_ / "out" / "Karte.set"));
  EXPECT_TRUE(fs::exists(root_ / "out" / "Karte.map"));
}

#ifndef _WIN32
// A FAT file system, as on a phone's memory card, mounted from an image for the test's life.
// Needs root, mkfs.vfat, a loop device and the kernel's vfat: without them the test skips
// itself (the suite runs as an ordinary user when started as root; a container may lack
// vfat), and the table above stands for the rule.
class FatImage {
 public:
  // Failed commands are not reported here: mounted_ stays false, and the caller has to ask
  // mounted() before using path().
  explicit FatImage(const fs::path& folder) : image_(folder / "card.img"), mount_(folder / "card") {
    if (::geteuid() != 0) return;
    fs::create_directories(mount_);
    const std::string make = "truncate -s 8M '" + image_.string() + "' && mkfs.vfat '" +
                             image_.string() + "' >/dev/null 2>&1 && mount -o loop '" +
                             image_.string() + "' '" + mount_.string() + "' 2>/dev/null";
    // The commands are joined by &&, so a zero status means that the image was made, formatted and
    // mounted.
    mounted_ = std::system(make.c_str()) == 0;
  }
  ~FatImage() {
    // Skipped when nothing was mounted, as there is then no mount of this object's to undo.
    if (mounted_) std::system(("umount '" + mount_.string() + "'").c_str());
  }
  bool mounted() const { return mounted_; }
  const fs::path& path() const { return mount_; }

 private:
  fs::path image_;
  fs::path mount_;
  bool mounted_ = false;
};

TEST_F(NameCaseTest, OnAFatCardTheRefusedNamesAreOneFile) {
  // A local of the test body, so it is unmounted before the fixture's dir_, which holds the mount
  // point, is destroyed.
  const FatImage card(root_);
  if (!card.mounted()) {
    GTEST_SKIP() << "no FAT image could be mounted (needs root, mkfs.vfat and vfat in the kernel)";
  }
  // The file system agrees with the rule: two spellings, one file.
  WriteBytes((card.path() / "Karte.set").string(), {'l'});
  ASSERT_TRUE(fs::exists(card.path() / "KARTE.SET"));
  fs::remove(card.path() / "Karte.set");

  fs::create_directories(root_ / "maps");
  ASSERT_TRUE(WriteFixturePng(At("maps/Karte.png"), 40, 30));
  WriteBytes(At("maps/KARTE.SET"), {'c'});
  MapJob settings;
  settings.source = At("maps/Karte.png");
  // Only the output is on the card; the inputs stay in the ordinary temporary folder.
  settings.outputFolder = (card.path() / "out").string();
  settings.calibration = At("maps/KARTE.SET");
  settings.colourDepth = 24;
  RecordingEvents events;
  const RunOutcome outcome = RunJob(settings, {}, events, {});
  EXPECT_EQ(outcome.status, RunStatus::Failed);
  ASSERT_EQ(outcome.failures.size(), 1u);
  EXPECT_EQ(outcome.failures[0].step, RunStep::Settings);
  // Not even the output folder may be created by a refused run.
  EXPECT_FALSE(fs::exists(card.path() / "out"));
}
#endif

}  // namespace
}  // namespace karvelo
