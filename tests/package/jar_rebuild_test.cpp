#include "package/jar_rebuild.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/jar_rebuild_fixture.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

using testing::FixtureEntry;
using testing::JarRebuildFixture;
using testing::ListTree;
using testing::ReadBytes;
using testing::ReadText;
using testing::WriteBytes;
using testing::WriteText;
using Strings = std::vector<std::string>;

const std::string kManifest =
    "Manifest-Version: 1.0\r\nMIDlet-Name: Map viewer\r\nMIDlet-Vendor: V\r\n";

class JarRebuild : public ::testing::Test, public JarRebuildFixture {};

TEST_F(JarRebuild, WorkedExampleGivesTheEntriesInOrderAndTheProgressRange) {
  MakeMap({"alps_0_0.png", "alps_300_0.png"}, "alps.map");
  WriteViewer({{"META-INF/", ""},
               {"META-INF/MANIFEST.MF", kManifest},
               {"a.class", "class bytes"},
               {"resources/", ""},
               {"resources/world.map", "old map"},
               {"resources/world.set", "old list"},
               {"resources/set/", ""},
               {"resources/set/world_0_0.png", "old tile"}});
  input.midletName = "Alps";

  EXPECT_TRUE(RunRebuild().ok);

  const testing::ZipLayout jar = NewJar();
  EXPECT_EQ(EntryNames(jar), (Strings{"META-INF/MANIFEST.MF", "a.class", "resources/world.set",
                                      "resources/world.map", "resources/set/alps_0_0.png",
                                      "resources/set/alps_300_0.png"}));
  EXPECT_EQ(Data(jar, 0), "Manifest-Version: 1.0\r\nMIDlet-Name: Alps\r\nMIDlet-Vendor: V\r\n");
  EXPECT_EQ(Data(jar, 1), "class bytes");
  EXPECT_EQ(Data(jar, 2), "alps_0_0.png\r\nalps_300_0.png\r\n");
  EXPECT_EQ(Data(jar, 3), "calibration of alps.map");
  EXPECT_EQ(Data(jar, 4), "tile alps_0_0.png");
  EXPECT_EQ(Data(jar, 5), "tile alps_300_0.png");

  EXPECT_EQ(progress.calls, (Strings{"range 12", "step 1", "pos 0"}));
  EXPECT_EQ(progress.steps, 12);
  EXPECT_EQ(status.texts, Strings{"Inserting maps into JAR"});
  EXPECT_EQ(ListTree(out),
            (Strings{"alps.set", "set", "set/alps_0_0.png", "set/alps_300_0.png", "viewer.jar"}))
      << "the temporary folder is gone";
}

TEST_F(JarRebuild, DropsTheBuiltInMapInAnyCaseAndKeepsEverythingElseAsItWas) {
  MakeMap({"alps_0_0.png"}, "alps.map");
  const std::string lfManifest = "Manifest-Version: 1.0\nMIDlet-Name: Map viewer\n";
  WriteViewer({{"META-INF/MANIFEST.MF", lfManifest},
               {"Resources/World.MAP", "x"},
               {"RESOURCES/WORLD.SET", "x"},
               {"resources/set/World_0_0.PNG", "x"},
               {"resources/set/world_0_1.png", "kept tile"},
               {"other/Manifest.Mf", "MIDlet-Name: Other\r\n"}});

  ASSERT_TRUE(RunRebuild().ok);
  testing::ZipLayout jar = NewJar();
  EXPECT_EQ(EntryNames(jar),
            (Strings{"META-INF/MANIFEST.MF", "resources/set/world_0_1.png", "other/Manifest.Mf",
                     "resources/world.set", "resources/world.map", "resources/set/alps_0_0.png"}));
  EXPECT_EQ(Data(jar, 0), lfManifest) << "no MIDlet name: the manifest keeps its bytes";
  EXPECT_EQ(Data(jar, 1), "kept tile");
  EXPECT_EQ(progress.calls.front(), "range 9");

  input.midletName = "Alps";
  ASSERT_TRUE(RunRebuild().ok);
  jar = NewJar();
  EXPECT_EQ(Data(jar, 0), "Manifest-Version: 1.0\r\nMIDlet-Name: Alps\r\n");
  EXPECT_EQ(Data(jar, 2), "MIDlet-Name: Alps\r\n") << "any manifest.mf, any folder, any case";
}

TEST_F(JarRebuild, CleansEntryNamesAndWritesNothingOutsideTheTemporaryFolder) {
  MakeMap({}, "");
  WriteViewer({{"/x/y", "1"},
               {"C:\\x\\y", "2"},
               {"a/b\\c.txt", "3"},
               {"../../escaped.txt", "4"},
               {"/etc/escaped2.txt", "5"},
               {"C:\\escaped3.txt", "6"},
               {"a/..", "7"},
               {"..", "8"},
               {"a/b/../../../../escaped4.txt", "9"}});
  const Strings before = ListTree(dir.path().string());

  const JarRebuildOutcome outcome = RunRebuild();
  ASSERT_TRUE(outcome.ok) << outcome.failure;
  const testing::ZipLayout jar = NewJar();
  EXPECT_EQ(EntryNames(jar), (Strings{"x/y", "x/y", "a/b/c.txt", "escaped.txt", "etc/escaped2.txt",
                                      "escaped3.txt", "escaped4.txt", "resources/world.set"}));
  EXPECT_EQ(Data(jar, 2), "3");
  EXPECT_EQ(outcome.warnings.size(), 2u) << "'a/..' and '..' have no file name";
  Strings expected = before;
  expected.push_back("out/viewer.jar");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListTree(dir.path().string()), expected) << "nothing but the new JAR was left anywhere";
}

TEST_F(JarRebuild, RefusesAViewerJarInTheOutputFolderHoweverItIsSpelled) {
  MakeMap({"alps_0_0.png"}, "alps.map");
  WriteViewer({{"a.class", "class bytes"}});
  const std::vector<uint8_t> original = ReadBytes(viewerPath);
  ASSERT_EQ(::rename(viewerPath.c_str(), NewJarPath().c_str()), 0);
  ASSERT_EQ(::symlink(out.c_str(), (dir.File("link")).c_str()), 0);
  ASSERT_EQ(::link(NewJarPath().c_str(), (dir.File("viewer/hard.jar")).c_str()), 0);
  ASSERT_EQ(
      ::rename((dir.File("viewer/hard.jar")).c_str(), (dir.File("viewer/viewer.jar")).c_str()), 0);

  for (const std::string& spelling :
       {NewJarPath(), out + "/./viewer.jar", dir.File("link/viewer.jar"),
        dir.File("viewer/../out/viewer.jar"), viewerPath}) {
    input.jarPath = spelling;
    const JarRebuildOutcome outcome = RunRebuild();
    EXPECT_FALSE(outcome.ok) << spelling;
    EXPECT_NE(outcome.failure.find("viewer JAR itself"), std::string::npos) << outcome.failure;
    EXPECT_EQ(ReadBytes(NewJarPath()), original) << spelling;
  }
  EXPECT_TRUE(progress.calls.empty());
  EXPECT_TRUE(status.texts.empty());
  EXPECT_EQ(ListTree(out), (Strings{"alps.set", "set", "set/alps_0_0.png", "viewer.jar"}));
}

TEST_F(JarRebuild, AViewerJarWithoutEntriesGivesTheNewMapOnly) {
  MakeMap({"alps_0_0.png"}, "alps.map");
  WriteViewer({});
  const JarRebuildOutcome outcome = RunRebuild();
  ASSERT_TRUE(outcome.ok) << outcome.failure;
  EXPECT_EQ(EntryNames(NewJar()),
            (Strings{"resources/world.set", "resources/world.map", "resources/set/alps_0_0.png"}));
  EXPECT_EQ(progress.calls.front(), "range 3");
  EXPECT_EQ(progress.steps, 3);
}

TEST_F(JarRebuild, CalibrationEntryNamesFollowTheCalibrationFileName) {
  WriteViewer({{"resources/world.gmi", "carried"}});
  MakeMap({"alps_0_0.png"}, "alps.gmi");
  ASSERT_TRUE(RunRebuild().ok);
  testing::ZipLayout jar = NewJar();
  EXPECT_EQ(EntryNames(jar),
            (Strings{"resources/world.set", "resources/world.gmi", "resources/set/alps_0_0.png"}))
      << "the viewer's entry of the same name gives way to the new calibration";
  EXPECT_EQ(Data(jar, 1), "calibration of alps.gmi");
  EXPECT_EQ(progress.calls.front(), "range 4") << "the left-out entry still counts";
  EXPECT_EQ(progress.steps, 4);

  MakeMap({"alps_0_0.png"}, "calib");  // no '.' in the name
  ASSERT_TRUE(RunRebuild().ok);
  EXPECT_EQ(EntryNames(NewJar())[2], "resources/world");

  ::mkdir((dir.File("maps.old")).c_str(), 0755);
  MakeMap({"alps_0_0.png"}, "maps.old/Calib.MAP");  // the folder's '.' does not count
  ASSERT_TRUE(RunRebuild().ok);
  EXPECT_EQ(EntryNames(NewJar())[2], "resources/world.MAP");

  progress = {};
  MakeMap({"alps_0_0.png"}, "");
  ASSERT_TRUE(RunRebuild().ok);
  EXPECT_EQ(EntryNames(NewJar()),
            (Strings{"resources/world.gmi", "resources/world.set", "resources/set/alps_0_0.png"}));
  EXPECT_EQ(progress.calls.front(), "range 4") << "the calibration slot counts without a file";
  EXPECT_EQ(progress.steps, 4);
}

TEST_F(JarRebuild, ReplacesAFileAtTheNewJarPathAndLeavesAUsersTmpFolderAlone) {
  MakeMap({"alps_0_0.png"}, "alps.map");
  WriteViewer({{"a.class", "x"}});
  WriteText(NewJarPath(), std::string(100000, 'j'));
  ::mkdir((out + "/tmp").c_str(), 0755);
  WriteText(out + "/tmp/a.class", "the user's own file");

  ASSERT_TRUE(RunRebuild().ok);
  EXPECT_EQ(EntryNames(NewJar()).front(), "a.class");
  const std::vector<uint8_t> kept = ReadBytes(out + "/tmp/a.class");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's own file");
  EXPECT_EQ(ListTree(out),
            (Strings{"alps.set", "set", "set/alps_0_0.png", "tmp", "tmp/a.class", "viewer.jar"}));
}

TEST_F(JarRebuild, FailsCleanlyOnArchivesItCannotRead) {
  MakeMap({"alps_0_0.png"}, "alps.map");
  WriteViewer({{"a.class", std::string(5000, 'c')}, {"b.class", "b"}});
  const std::vector<uint8_t> valid = ReadBytes(viewerPath);

  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"not a zip at all", "this is not a zip archive"},
      {"empty file", ""},
      {"cut in the middle", std::string(valid.begin(), valid.begin() + valid.size() / 2)},
      {"end record cut", std::string(valid.begin(), valid.end() - 10)},
  };
  for (const auto& c : cases) {
    WriteText(viewerPath, c.bytes);
    const JarRebuildOutcome outcome = RunRebuild();
    EXPECT_FALSE(outcome.ok) << c.what;
    EXPECT_NE(outcome.failure.find("viewer JAR"), std::string::npos) << outcome.failure;
    EXPECT_EQ(ListTree(out), (Strings{"alps.set", "set", "set/alps_0_0.png"})) << c.what;
  }
  input.jarPath = dir.File("missing.jar");
  EXPECT_FALSE(RunRebuild().ok);
  input.jarPath = dir.path().string();
  EXPECT_FALSE(RunRebuild().ok) << "a folder";
  EXPECT_TRUE(progress.calls.empty());
}

TEST_F(JarRebuild, CarriesADamagedEntryWithWhatCouldBeReadAndSaysSo) {
  MakeMap({}, "");
  WriteViewer({{"a.class", std::string(20000, 'c') + "tail"}, {"b.class", "b"}});
  std::vector<uint8_t> bytes = ReadBytes(viewerPath);
  bytes[60] ^= 0xFF;  // inside a.class's deflate data
  WriteText(viewerPath, std::string(bytes.begin(), bytes.end()));

  const JarRebuildOutcome outcome = RunRebuild();
  ASSERT_TRUE(outcome.ok);
  ASSERT_FALSE(outcome.warnings.empty());
  EXPECT_NE(outcome.warnings.front().find("a.class"), std::string::npos);
  EXPECT_EQ(EntryNames(NewJar()), (Strings{"a.class", "b.class", "resources/world.set"}));
}

TEST_F(JarRebuild, AMissingMapFileIsLeftOutWithAWarning) {
  MakeMap({"alps_0_0.png", "alps_300_0.png"}, "alps.map");
  ::unlink((out + "/set/alps_0_0.png").c_str());
  WriteViewer({});
  const JarRebuildOutcome outcome = RunRebuild();
  ASSERT_TRUE(outcome.ok);
  EXPECT_EQ(EntryNames(NewJar()), (Strings{"resources/world.set", "resources/world.map",
                                           "resources/set/alps_300_0.png"}));
  ASSERT_EQ(outcome.warnings.size(), 1u);
  EXPECT_NE(outcome.warnings[0].find("alps_0_0.png"), std::string::npos);
  EXPECT_EQ(progress.steps, 4);
}

TEST_F(JarRebuild, RefusesAnOutputFolderItCannotUse) {
  MakeMap({}, "");
  WriteViewer({});
  input.outPath = "";
  EXPECT_FALSE(RunRebuild().ok);
  WriteText(dir.File("file"), "x");
  input.outPath = dir.File("file");  // a path through a regular file fails for root too
  EXPECT_FALSE(RunRebuild().ok);
  EXPECT_TRUE(status.texts.empty());
}

TEST_F(JarRebuild, ARebuiltJarRebuildsWithoutDuplicateNamesAndHoldsTheNewMap) {
  MakeMap({"alps_0_0.png", "alps_300_0.png"}, "alps.gmi");
  WriteViewer({{"META-INF/MANIFEST.MF", kManifest},
               {"a.class", "class bytes"},
               {"resources\\set\\alps_0_0.png", "written as resources/set/alps_0_0.png"},
               {"resources/set/ALPS_300_0.png", "another name: kept"}});
  ASSERT_TRUE(RunRebuild().ok);
  // The rebuilt JAR is the next run's viewer; that run cut new tiles and calibration.
  ASSERT_EQ(::rename(NewJarPath().c_str(), viewerPath.c_str()), 0);
  WriteText(tilePaths[0], "new tile 0");
  WriteText(tilePaths[1], "new tile 300");
  WriteText(calibrationPath, "new calibration");
  progress = {};

  const JarRebuildOutcome outcome = RunRebuild();
  ASSERT_TRUE(outcome.ok) << outcome.failure;
  EXPECT_TRUE(outcome.warnings.empty());
  const testing::ZipLayout jar = NewJar();
  const Strings names = EntryNames(jar);
  EXPECT_EQ(names, (Strings{"META-INF/MANIFEST.MF", "a.class", "resources/set/ALPS_300_0.png",
                            "resources/world.set", "resources/world.gmi",
                            "resources/set/alps_0_0.png", "resources/set/alps_300_0.png"}));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(Data(jar, 4), "new calibration");
  EXPECT_EQ(Data(jar, 5), "new tile 0");
  EXPECT_EQ(Data(jar, 6), "new tile 300");
  EXPECT_EQ(progress.range, 7 + 2 + 2) << "every viewer entry counts, left out or not";
  EXPECT_EQ(progress.steps, 11);
}

// Each case leaves an earlier JAR at the final name and ends without a new one.
class JarRebuildKeepsTheEarlierJar : public JarRebuild {
 protected:
  void PutEarlierJar() {
    WriteText(NewJarPath(), "the earlier JAR");
    viewerBytes = ReadBytes(viewerPath);
    before = ListTree(out);
  }
  void ExpectEarlierJarKept(const std::string& what) {
    EXPECT_EQ(ReadText(NewJarPath()), "the earlier JAR") << what;
    EXPECT_EQ(ReadBytes(viewerPath), viewerBytes) << what;
    EXPECT_EQ(ListTree(out), before) << what << ": no temporary JAR or folder left";
  }
  std::vector<uint8_t> viewerBytes;
  Strings before;
};

TEST_F(JarRebuildKeepsTheEarlierJar, WhenTheViewerJarHoldsMoreEntriesThanAJarCan) {
  MakeMap({"alps_0_0.png"}, "");
  std::vector<FixtureEntry> entries;
  entries.reserve(70000);
  for (int i = 0; i < 70000; ++i) entries.push_back({"c/" + std::to_string(i), "x", false});
  WriteViewer(entries);
  PutEarlierJar();

  const JarRebuildOutcome outcome = RunRebuild();
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_NE(outcome.failure.find("70002 entries"), std::string::npos) << outcome.failure;
  EXPECT_NE(outcome.failure.find("at most 65535"), std::string::npos) << outcome.failure;
  ExpectEarlierJarKept("70000 viewer entries");
}

// An entry that would expand past what a viewer holds rules the JAR out before anything is
// extracted; entries that merely pack well are carried over.
TEST_F(JarRebuildKeepsTheEarlierJar, WhenAViewerEntryWouldExpandTooFar) {
  std::mt19937 random(7);
  std::string noise(2 << 20, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  const struct {
    const char* what;
    FixtureEntry entry;
    uint32_t declaredSize;  // patched into the central record when not 0
    const char* failure;    // empty: carried over
  } cases[] = {
      {"2 MB of zeros, deflated", {"zeros.bin", std::string(2 << 20, '\0')}, 0,
       "'zeros.bin' would expand 1"},
      {"512 KB of zeros, deflated", {"small.bin", std::string(512 << 10, '\0')}, 0, ""},
      {"2 MB of zeros, stored", {"stored.bin", std::string(2 << 20, '\0'), false}, 0, ""},
      {"2 MB of noise, deflated", {"noise.bin", noise}, 0, ""},
      {"declares 4 GiB - 1", {"huge.bin", "small really", false}, 0xFFFFFFFFu,
       "'huge.bin' would expand to 4096 MB; an entry may hold at most 64 MB"},
      {"declares 65 MB", {"big.bin", std::string(65 << 20, 'a'), false}, 0,
       "'big.bin' would expand to 65 MB"},
  };
  for (const auto& c : cases) {
    MakeMap({"alps_0_0.png"}, "");
    WriteViewer({{"a.class", "a"}, c.entry});
    if (c.declaredSize != 0) {
      std::vector<uint8_t> bytes = ReadBytes(viewerPath);
      const testing::ZipLayout layout = testing::InspectZip(bytes);
      ASSERT_EQ(layout.error, "") << c.what;
      const testing::ZipCentralRecord& first = layout.centrals.at(0);
      const size_t second = layout.end.directoryOffset + 46 + first.name.size() +
                            first.extra.size() + first.comment.size();
      for (int i = 0; i < 4; ++i) bytes[second + 24 + i] = uint8_t(c.declaredSize >> (8 * i));
      WriteText(viewerPath, std::string(bytes.begin(), bytes.end()));
    }
    PutEarlierJar();

    const JarRebuildOutcome outcome = RunRebuild();
    if (*c.failure == '\0') {
      EXPECT_TRUE(outcome.ok) << c.what << ": " << outcome.failure;
      EXPECT_EQ(EntryNames(NewJar()).size(), 4u) << c.what;
    } else {
      EXPECT_FALSE(outcome.ok) << c.what;
      EXPECT_NE(outcome.failure.find(c.failure), std::string::npos)
          << c.what << ": " << outcome.failure;
      ExpectEarlierJarKept(c.what);
    }
  }
}

TEST_F(JarRebuildKeepsTheEarlierJar, WhenTheMapDoesNotFitTheLimits) {
  MakeMap({"alps_0_0.png"}, "");
  WriteViewer({{"META-INF/", ""},
               {"a.class", "class bytes"},
               {"resources/world.set", "left out"},
               {"resources/set/alps_0_0.png", "left out"}});
  WriteText(tilePaths[0], std::string(5000, 't'));
  PutEarlierJar();

  const struct {
    const char* what;
    ArchiveLimits limits;
    const char* failure;  // empty: the map fits
  } cases[] = {
      {"one entry too many", {0xFFFFFFFEu, 2}, "would hold 3 entries; a JAR without ZIP64"},
      {"a tile past the offset limit", {2000, 0xFFFF}, "cannot take 'resources/set/alps_0_0.png'"},
      {"exactly full", {0xFFFFFFFEu, 3}, ""},  // last: it replaces the earlier JAR
  };
  for (const auto& c : cases) {
    input.limits = c.limits;
    const JarRebuildOutcome outcome = RunRebuild();
    if (*c.failure == '\0') {
      EXPECT_TRUE(outcome.ok) << c.what << ": " << outcome.failure;
      EXPECT_EQ(EntryNames(NewJar()),
                (Strings{"a.class", "resources/world.set", "resources/set/alps_0_0.png"}));
      continue;
    }
    EXPECT_FALSE(outcome.ok) << c.what;
    EXPECT_NE(outcome.failure.find(c.failure), std::string::npos) << outcome.failure;
    ExpectEarlierJarKept(c.what);
  }
}

// Runs the rebuild in a child whose files may not grow past `sizeLimit` bytes (writes past it
// fail with EFBIG) and returns its outcome as "ok", "stopped" or "failed: <failure>".
std::string RebuildWithFileSizeLimit(JarRebuildFixture& fixture, rlim_t sizeLimit) {
  int channel[2];
  if (::pipe(channel) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(channel[0]);
    ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    limit.rlim_cur = sizeLimit;
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(1);
    const JarRebuildOutcome outcome = fixture.RunRebuild();
    const std::string report = outcome.ok        ? "ok"
                               : outcome.stopped ? "stopped"
                                                 : "failed: " + outcome.failure;
    const bool sent =
        ::write(channel[1], report.data(), report.size()) == static_cast<ssize_t>(report.size());
    ::_exit(sent ? 0 : 1);
  }
  ::close(channel[1]);
  std::string report;
  char chunk[1024];
  ssize_t got = 0;
  while ((got = ::read(channel[0], chunk, sizeof chunk)) > 0) report.append(chunk, got);
  ::close(channel[0]);
  int status = -1;
  if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
      WEXITSTATUS(status) != 0) {
    return "child did not report: " + report;
  }
  return report;
}

TEST_F(JarRebuildKeepsTheEarlierJar, WhenAWriteFailsPartWayOrAtTheVeryEnd) {
  MakeMap({"alps_0_0.png"}, "alps.map");
  WriteViewer({{"META-INF/MANIFEST.MF", kManifest}, {"a.class", "class bytes"}});
  std::vector<unsigned char> noise(256 * 1024);  // does not deflate: the JAR is as large
  std::mt19937 random(7);
  for (unsigned char& byte : noise) byte = static_cast<unsigned char>(random());
  WriteBytes(tilePaths[0], noise);
  // A whole rebuild tells how large the JAR is; it stays as the earlier JAR.
  ASSERT_TRUE(RunRebuild().ok);
  const std::vector<uint8_t> earlier = ReadBytes(NewJarPath());
  const Strings listing = ListTree(out);

  for (const rlim_t sizeLimit :
       {static_cast<rlim_t>(earlier.size() / 2), static_cast<rlim_t>(earlier.size() - 1)}) {
    const std::string report = RebuildWithFileSizeLimit(*this, sizeLimit);
    EXPECT_EQ(report.rfind("failed: ", 0), 0u) << report;
    EXPECT_NE(report.find("File too large"), std::string::npos) << report;
    EXPECT_EQ(ReadBytes(NewJarPath()), earlier) << sizeLimit;
    EXPECT_EQ(ListTree(out), listing) << sizeLimit << ": no temporary JAR or folder left";
  }
  EXPECT_EQ(RebuildWithFileSizeLimit(*this, earlier.size()), "ok") << "the limit itself fits";
}

TEST_F(JarRebuildKeepsTheEarlierJar, WhenAStopIsRequested) {
  MakeMap({"alps_0_0.png", "alps_300_0.png"}, "alps.map");
  WriteViewer({{"META-INF/", ""}, {"META-INF/MANIFEST.MF", kManifest}, {"a.class", "x"}});
  PutEarlierJar();
  // Asked before each of 3 viewer entries, the tile list, the calibration and 2 tiles.
  for (const int stopAfter : {0, 2, 3, 4, 6}) {
    int asked = 0;
    input.stopRequested = [&] { return asked++ >= stopAfter; };
    const JarRebuildOutcome outcome = RunRebuild();
    EXPECT_TRUE(outcome.stopped) << stopAfter;
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(outcome.failure, "");
    EXPECT_EQ(asked, stopAfter + 1) << "the rebuild ends at once";
    ExpectEarlierJarKept("stop after " + std::to_string(stopAfter));
  }
  int asked = 0;
  input.stopRequested = [&] { return asked++ >= 7; };
  const JarRebuildOutcome outcome = RunRebuild();
  EXPECT_TRUE(outcome.ok) << outcome.failure;
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(asked, 7);
}

TEST_F(JarRebuild, ALinkAtTheNewJarNameIsReplacedNotWrittenThrough) {
  MakeMap({"alps_0_0.png"}, "");
  WriteViewer({{"a.class", "x"}});
  const std::string userFile = dir.File("user.txt");
  WriteText(userFile, "the user's file");
  const std::string missing = dir.File("missing.txt");

  for (const std::string& target : {userFile, missing}) {
    ASSERT_EQ(::symlink(target.c_str(), NewJarPath().c_str()), 0);
    const JarRebuildOutcome outcome = RunRebuild();
    ASSERT_TRUE(outcome.ok) << outcome.failure;
    struct stat st {};
    ASSERT_EQ(::lstat(NewJarPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << target << ": the link itself was replaced";
    EXPECT_EQ(EntryNames(NewJar()).front(), "a.class");
    ASSERT_EQ(::unlink(NewJarPath().c_str()), 0);
  }
  EXPECT_EQ(ReadText(userFile), "the user's file");
  EXPECT_FALSE(std::filesystem::exists(missing)) << "nothing was made through a dangling link";
}

}  // namespace
}  // namespace karvelo
