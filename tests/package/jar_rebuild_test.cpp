/*
 * Runs whole JAR rebuilds in a temporary folder and inspects the result through its parsed
 * entries, the files left in the output folder, and the progress, warnings and notices reported. A
 * typical test calls MakeMap for the tile list, calibration and tiles, WriteViewer for the old
 * JAR, adjusts `input`, then calls RunRebuild and reads the archive through NewJar. The progress
 * record keeps growing over several runs, so tests that need a later run's figures reset it first.
 * A large group puts an earlier JAR at the final path and checks that a failed or stopped rebuild
 * leaves it untouched. Write failures are provoked in a child process with a file size limit.
 */
#include "package/jar_rebuild.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "support/file_size_limit.h"
#include "support/jar_rebuild_fixture.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

using testing::FailureText;

using testing::FixtureEntry;
using testing::JarRebuildFixture;
using testing::ListTree;
using testing::ReadBytes;
using testing::ReadText;
using testing::WriteBytes;
using testing::WriteText;
using Strings = std::vector<std::string>;

// The name line stands between two others, so a rewrite that moved it or lost a neighbour would
// show.
const std::string kManifest =
    "Manifest-Version: 1.0\r\nMIDlet-Name: Map viewer\r\nMIDlet-Vendor: V\r\n";

// The new JAR as unzip sees it, when unzip is there: "" when it tests whole.
std::string UnzipFaults(const std::string& path) {
  // Without unzip this returns "", so the check passes and the tests still run on such a machine.
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) return "";
  // The path is put between single quotes and so must not contain one itself.
  const std::string command = "unzip -tqq '" + path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? "" : "unzip -t fails on " + path;
}

// Where central record `index` of an unpatched archive starts.
size_t CentralRecordAt(const std::vector<uint8_t>& bytes, size_t index) {
  const testing::ZipLayout layout = testing::InspectZip(bytes);
  size_t at = layout.end.directoryOffset;
  for (size_t i = 0; i < index; ++i) {
    // A central record has 46 fixed bytes followed by name, extra field and comment, so the start
    // of record 2 is the directory's offset plus the full length of records 0 and 1.
    const testing::ZipCentralRecord& record = layout.centrals.at(i);
    at += 46 + record.name.size() + record.extra.size() + record.comment.size();
  }
  return at;
}

void PutLittle(std::vector<uint8_t>& bytes, size_t at, uint64_t value, int width) {
  // Writes the lowest byte first: 0x0102 with width 2 becomes 02 01. at() throws when a position
  // lies outside the archive, so a bad offset ends the test instead of damaging memory.
  for (int i = 0; i < width; ++i) bytes.at(at + i) = static_cast<uint8_t>(value >> (8 * i));
}

class JarRebuild : public ::testing::Test, public JarRebuildFixture {};

// The range of 12 is 8 viewer entries plus the tile list, the calibration and 2 tiles. Folder
// entries and the viewer's own map count although they are not carried over, so the bar reaches
// its end whatever is left out.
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
  // The tile list ends each line with CR LF, the last one too.
  EXPECT_EQ(Data(jar, 2), "alps_0_0.png\r\nalps_300_0.png\r\n");
  EXPECT_EQ(Data(jar, 3), "calibration of alps.map");
  EXPECT_EQ(Data(jar, 4), "tile alps_0_0.png");
  EXPECT_EQ(Data(jar, 5), "tile alps_300_0.png");

  // The range, the step width and the start position are set once at the beginning; the single
  // steps are counted apart from these calls.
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
  // 6 viewer entries, the list, the calibration and 1 tile make 9.
  EXPECT_EQ(progress.calls.front(), "range 9");

  input.midletName = "Alps";
  // The second run writes over the JAR made by the first one, with the same viewer and map.
  ASSERT_TRUE(RunRebuild().ok);
  jar = NewJar();
  // Applying a name rewrites the whole manifest with CR LF line ends, although the viewer's had
  // LF.
  EXPECT_EQ(Data(jar, 0), "Manifest-Version: 1.0\r\nMIDlet-Name: Alps\r\n");
  EXPECT_EQ(Data(jar, 2), "MIDlet-Name: Other\r\n") << "only META-INF/MANIFEST.MF is the manifest";
}

// Leading slashes and drive letters are removed, backslashes become slashes, and ".." cancels the
// folder before it but cannot climb above the root: "a/b/../../../../escaped4.txt" ends up as
// "escaped4.txt", not "a/b/escaped4.txt". Names with nothing left after this are skipped with a
// warning.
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
  // Lists the whole test folder, not just the output folder, so a file that escaped upwards would
  // be found too.
  const Strings before = ListTree(dir.path().string());

  const JarRebuildOutcome outcome = RunRebuild();
  ASSERT_TRUE(outcome.ok) << FailureText(outcome);
  const testing::ZipLayout jar = NewJar();
  // "/x/y" and "C:\x\y" clean to the same name; both are carried over, and the notice below
  // reports them.
  EXPECT_EQ(EntryNames(jar), (Strings{"x/y", "x/y", "a/b/c.txt", "escaped.txt", "etc/escaped2.txt",
                                      "escaped3.txt", "escaped4.txt", "resources/world.set"}));
  EXPECT_EQ(Data(jar, 2), "3");
  EXPECT_EQ(outcome.warnings.size(), 2u) << "'a/..' and '..' have no file name";
  EXPECT_EQ(outcome.notices,
            Strings{"the viewer JAR holds 'x/y' 2 times; each is carried over, and a phone may "
                    "read any of them"});
  Strings expected = before;
  expected.push_back("out/viewer.jar");
  // The new path was added at the end, and the comparison needs the sorted order of the listing.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(ListTree(dir.path().string()), expected) << "nothing but the new JAR was left anywhere";
}

// Building a new JAR over the viewer JAR would destroy the input, so the two must be recognised as
// the same file by more than their path text.
TEST_F(JarRebuild, RefusesAViewerJarInTheOutputFolderHoweverItIsSpelled) {
  MakeMap({"alps_0_0.png"}, "alps.map");
  WriteViewer({{"a.class", "class bytes"}});
  const std::vector<uint8_t> original = ReadBytes(viewerPath);
  // Moves the viewer JAR to the place where the new JAR would go.
  ASSERT_EQ(::rename(viewerPath.c_str(), NewJarPath().c_str()), 0);
  // A symbolic link to the output folder gives a path to the same file that shares no folder name
  // with it.
  ASSERT_EQ(::symlink(out.c_str(), (dir.File("link")).c_str()), 0);
  // A hard link outside the output folder, renamed below to viewer/viewer.jar. Its path leads to
  // another folder with no link on the way, so resolving paths alone would not reveal that it is
  // the same file.
  ASSERT_EQ(::link(NewJarPath().c_str(), (dir.File("viewer/hard.jar")).c_str()), 0);
  ASSERT_EQ(
      ::rename((dir.File("viewer/hard.jar")).c_str(), (dir.File("viewer/viewer.jar")).c_str()), 0);

  for (const std::string& spelling :
       {NewJarPath(), out + "/./viewer.jar", dir.File("link/viewer.jar"),
        dir.File("viewer/../out/viewer.jar"), viewerPath}) {
    input.jarPath = spelling;
    const JarRebuildOutcome outcome = RunRebuild();
    EXPECT_FALSE(outcome.ok) << spelling;
    EXPECT_NE(FailureText(outcome).find("viewer JAR itself"), std::string::npos)
        << FailureText(outcome);
    // Compared after every attempt, because the viewer's bytes would be lost if even one spelling
    // got through.
    EXPECT_EQ(ReadBytes(NewJarPath()), original) << spelling;
  }
  // The refusal comes before any progress or status text is shown.
  EXPECT_TRUE(progress.calls.empty());
  EXPECT_TRUE(status.texts.empty());
  EXPECT_EQ(ListTree(out), (Strings{"alps.set", "set", "set/alps_0_0.png", "viewer.jar"}));
}

TEST_F(JarRebuild, AViewerJarWithoutEntriesGivesTheNewMapOnly) {
  MakeMap({"alps_0_0.png"}, "alps.map");
  WriteViewer({});
  const JarRebuildOutcome outcome = RunRebuild();
  ASSERT_TRUE(outcome.ok) << FailureText(outcome);
  EXPECT_EQ(EntryNames(NewJar()),
            (Strings{"resources/world.set", "resources/world.map", "resources/set/alps_0_0.png"}));
  // No viewer entry, the list, the calibration and 1 tile: the range of 3 shows that an empty
  // archive is valid input and not a failure.
  EXPECT_EQ(progress.calls.front(), "range 3");
  EXPECT_EQ(progress.steps, 3);
}

// The entry is named "resources/world" plus the extension of the calibration file, taken from the
// last '.' of the file name and kept in its letter case. A viewer entry is dropped only if it has
// that same name, so "world.gmi" gives way to "alps.gmi" but is carried over when the new file is
// "calib".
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
  // Index 2, because the viewer's world.gmi is carried over again and stands before the list.
  EXPECT_EQ(EntryNames(NewJar())[2], "resources/world");

  ::mkdir((dir.File("maps.old")).c_str(), 0755);
  MakeMap({"alps_0_0.png"}, "maps.old/Calib.MAP");  // the folder's '.' does not count
  ASSERT_TRUE(RunRebuild().ok);
  EXPECT_EQ(EntryNames(NewJar())[2], "resources/world.MAP");

  // Earlier runs left their calls in the record, and front() would otherwise still show the first
  // run's range.
  progress = {};
  MakeMap({"alps_0_0.png"}, "");
  ASSERT_TRUE(RunRebuild().ok);
  EXPECT_EQ(EntryNames(NewJar()),
            (Strings{"resources/world.gmi", "resources/world.set", "resources/set/alps_0_0.png"}));
  // 1 viewer entry, the list, the empty calibration slot and 1 tile.
  EXPECT_EQ(progress.calls.front(), "range 4") << "the calibration slot counts without a file";
  EXPECT_EQ(progress.steps, 4);
}

TEST_F(JarRebuild, ReplacesAFileAtTheNewJarPathAndLeavesAUsersTmpFolderAlone) {
  MakeMap({"alps_0_0.png"}, "alps.map");
  WriteViewer({{"a.class", "x"}});
  // Far longer than the new JAR, so old bytes would remain at the end if the file were overwritten
  // in place without being cut.
  WriteText(NewJarPath(), std::string(100000, 'j'));
  ::mkdir((out + "/tmp").c_str(), 0755);
  // The file has the same name as a viewer entry, so unpacking into an existing "tmp" folder would
  // overwrite it.
  WriteText(out + "/tmp/a.class", "the user's own file");

  ASSERT_TRUE(RunRebuild().ok);
  EXPECT_EQ(EntryNames(NewJar()).front(), "a.class");
  const std::vector<uint8_t> kept = ReadBytes(out + "/tmp/a.class");
  EXPECT_EQ(std::string(kept.begin(), kept.end()), "the user's own file");
  // The user's folder is still there and no other temporary folder was left beside it.
  EXPECT_EQ(ListTree(out),
            (Strings{"alps.set", "set", "set/alps_0_0.png", "tmp", "tmp/a.class", "viewer.jar"}));
}

TEST_F(JarRebuild, FailsCleanlyOnArchivesItCannotRead) {
  MakeMap({"alps_0_0.png"}, "alps.map");
  WriteViewer({{"a.class", std::string(5000, 'c')}, {"b.class", "b"}});
  // The two cut archives below are made from this valid one, so the cut is the only thing that
  // keeps them from being read.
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
    EXPECT_NE(FailureText(outcome).find("viewer JAR"), std::string::npos) << FailureText(outcome);
    // The listing has no viewer.jar: a viewer that cannot be read leaves not even an empty new JAR
    // behind.
    EXPECT_EQ(ListTree(out), (Strings{"alps.set", "set", "set/alps_0_0.png"})) << c.what;
  }
  input.jarPath = dir.File("missing.jar");
  EXPECT_FALSE(RunRebuild().ok);
  input.jarPath = dir.path().string();
  EXPECT_FALSE(RunRebuild().ok) << "a folder";
  // Holds for all the runs above, as the record was not reset between them.
  EXPECT_TRUE(progress.calls.empty());
}

TEST_F(JarRebuild, CarriesADamagedEntryWithWhatCouldBeReadAndSaysSo) {
  MakeMap({}, "");
  WriteViewer({{"a.class", std::string(20000, 'c') + "tail"}, {"b.class", "b"}});
  std::vector<uint8_t> bytes = ReadBytes(viewerPath);
  // The local header takes 30 bytes plus 7 for the name, so the data cannot start before byte 37.
  // Flipping the bits here leaves the headers and the directory readable and harms just this
  // entry.
  bytes[60] ^= 0xFF;  // inside a.class's deflate data
  WriteText(viewerPath, std::string(bytes.begin(), bytes.end()));

  const JarRebuildOutcome outcome = RunRebuild();
  // One damaged class does not stop the rebuild. The entry stays in the new JAR under its name and
  // the warning tells the user; the manifest is held to a stricter rule in a later test.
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
  // The tile list itself still goes in; only the entry of the absent tile is left out.
  EXPECT_EQ(EntryNames(NewJar()), (Strings{"resources/world.set", "resources/world.map",
                                           "resources/set/alps_300_0.png"}));
  ASSERT_EQ(outcome.warnings.size(), 1u);
  EXPECT_NE(outcome.warnings[0].find("alps_0_0.png"), std::string::npos);
  // The list, the calibration and 2 tiles: the missing tile still takes its step, so the bar
  // reaches the end.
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
  // Both refusals come before the status text that announces the work.
  EXPECT_TRUE(status.texts.empty());
}

// A rebuilt JAR can serve as the viewer of the next run, so entries that the new map will write
// again must be dropped first. Here the names are compared exactly after cleaning: the backslash
// spelling of alps_0_0.png is dropped, while ALPS_300_0.png counts as another name and stays.
TEST_F(JarRebuild, ARebuiltJarRebuildsWithoutDuplicateNamesAndHoldsTheNewMap) {
  MakeMap({"alps_0_0.png", "alps_300_0.png"}, "alps.gmi");
  WriteViewer({{"META-INF/MANIFEST.MF", kManifest},
               {"a.class", "class bytes"},
               {"resources\\set\\alps_0_0.png", "written as resources/set/alps_0_0.png"},
               {"resources/set/ALPS_300_0.png", "another name: kept"}});
  ASSERT_TRUE(RunRebuild().ok);
  // The rebuilt JAR is the next run's viewer; that run cut new tiles and calibration.
  ASSERT_EQ(::rename(NewJarPath().c_str(), viewerPath.c_str()), 0);
  // The new contents show whether an entry comes from this run or was carried over from the
  // earlier JAR.
  WriteText(tilePaths[0], "new tile 0");
  WriteText(tilePaths[1], "new tile 300");
  WriteText(calibrationPath, "new calibration");
  progress = {};

  const JarRebuildOutcome outcome = RunRebuild();
  ASSERT_TRUE(outcome.ok) << FailureText(outcome);
  EXPECT_TRUE(outcome.warnings.empty());
  const testing::ZipLayout jar = NewJar();
  const Strings names = EntryNames(jar);
  EXPECT_EQ(names, (Strings{"META-INF/MANIFEST.MF", "a.class", "resources/set/ALPS_300_0.png",
                            "resources/world.set", "resources/world.gmi",
                            "resources/set/alps_0_0.png", "resources/set/alps_300_0.png"}));
  // A set keeps each name once, so equal sizes mean that there are no duplicates.
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), names.size());
  EXPECT_EQ(Data(jar, 4), "new calibration");
  EXPECT_EQ(Data(jar, 5), "new tile 0");
  EXPECT_EQ(Data(jar, 6), "new tile 300");
  // 7 entries from the rebuilt JAR, 2 for list and calibration, 2 tiles.
  EXPECT_EQ(progress.range, 7 + 2 + 2) << "every viewer entry counts, left out or not";
  EXPECT_EQ(progress.steps, 11);
}

// Each case leaves an earlier JAR at the final name and ends without a new one.
class JarRebuildKeepsTheEarlierJar : public JarRebuild {
 protected:
  // Call it after the map and viewer files are written, since it records the viewer's bytes and
  // the folder listing as the state to expect later. Tests that loop over cases call it again each
  // time, because a case that succeeds replaces the earlier JAR.
  void PutEarlierJar() {
    WriteText(NewJarPath(), "the earlier JAR");
    viewerBytes = ReadBytes(viewerPath);
    before = ListTree(out);
  }
  // Checks the earlier JAR's content, the viewer's bytes and the folder listing, so a stray
  // temporary file fails the test even if the JAR itself is unharmed.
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
  // The third field is false, so the entries are stored without compression.
  for (int i = 0; i < 70000; ++i) entries.push_back({"c/" + std::to_string(i), "x", false});
  WriteViewer(entries);
  PutEarlierJar();

  const JarRebuildOutcome outcome = RunRebuild();
  EXPECT_FALSE(outcome.ok);
  EXPECT_FALSE(outcome.stopped);
  // 70000 viewer entries, the tile list and 1 tile. The count is 2 larger than the viewer's, so
  // the map's entries are included before the limit is applied.
  EXPECT_NE(FailureText(outcome).find("70002 entries"), std::string::npos) << FailureText(outcome);
  EXPECT_NE(FailureText(outcome).find("at most 65535"), std::string::npos) << FailureText(outcome);
  ExpectEarlierJarKept("70000 viewer entries");
}

// An entry that would expand past what a viewer holds rules the JAR out before anything is
// extracted; entries that merely pack well are carried over.
TEST_F(JarRebuildKeepsTheEarlierJar, WhenAViewerEntryWouldExpandTooFar) {
  // A fixed seed gives the same noise on every run. Random bytes hardly deflate, so this entry is
  // as large as the zeros but has a ratio near 1.
  std::mt19937 random(7);
  std::string noise(2 << 20, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  const struct {
    const char* what;
    FixtureEntry entry;
    // Stands for a header that promises more than the data holds; the real entry is a few bytes
    // long.
    uint32_t declaredSize;  // patched into the central record when not 0
    // Two rules show in the rows: an entry may hold at most 64 MB, and a large entry may not
    // expand too many times over. The 512 KB of zeros pack about as tightly as the 2 MB yet are
    // carried over, so the ratio alone does not rule an entry out.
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
      // The tested entry is the second one, so its record starts after the 46 fixed bytes and the
      // variable parts of the first.
      const size_t second = layout.end.directoryOffset + 46 + first.name.size() +
                            first.extra.size() + first.comment.size();
      // The uncompressed size stands at offset 24 of a central record. The local header keeps the
      // true size, so a refusal must come from the size in the directory.
      for (int i = 0; i < 4; ++i) bytes[second + 24 + i] = uint8_t(c.declaredSize >> (8 * i));
      WriteText(viewerPath, std::string(bytes.begin(), bytes.end()));
    }
    PutEarlierJar();

    const JarRebuildOutcome outcome = RunRebuild();
    if (*c.failure == '\0') {
      EXPECT_TRUE(outcome.ok) << c.what << ": " << FailureText(outcome);
      // a.class, the tested entry, the tile list and 1 tile.
      EXPECT_EQ(EntryNames(NewJar()).size(), 4u) << c.what;
    } else {
      EXPECT_FALSE(outcome.ok) << c.what;
      EXPECT_NE(FailureText(outcome).find(c.failure), std::string::npos)
          << c.what << ": " << FailureText(outcome);
      ExpectEarlierJarKept(c.what);
    }
  }
}

// Only a.class is carried from this viewer: the folder entry is skipped, and the other two give
// way to the new map. With the list and the tile that makes 3 entries, one more than the first
// case allows and exactly what the last one does.
TEST_F(JarRebuildKeepsTheEarlierJar, WhenTheMapDoesNotFitTheLimits) {
  MakeMap({"alps_0_0.png"}, "");
  WriteViewer({{"META-INF/", ""},
               {"a.class", "class bytes"},
               {"resources/world.set", "left out"},
               {"resources/set/alps_0_0.png", "left out"}});
  // 5000 bytes against the limit of 2000 in the second case. The tile is refused although its one
  // repeated letter would pack into far fewer bytes.
  WriteText(tilePaths[0], std::string(5000, 't'));
  PutEarlierJar();

  const struct {
    const char* what;
    // The first number bounds the archive's bytes, the second its entries.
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
      EXPECT_TRUE(outcome.ok) << c.what << ": " << FailureText(outcome);
      EXPECT_EQ(EntryNames(NewJar()),
                (Strings{"a.class", "resources/world.set", "resources/set/alps_0_0.png"}));
      continue;
    }
    EXPECT_FALSE(outcome.ok) << c.what;
    EXPECT_NE(FailureText(outcome).find(c.failure), std::string::npos) << FailureText(outcome);
    ExpectEarlierJarKept(c.what);
  }
}

// The end record's count is checked against the central directory, never trusted alone: a
// directory that holds more is read whole (with a warning), one that holds less or breaks off
// is refused. Before, a count of 0 gave a JAR without the viewer's manifest and classes.
TEST_F(JarRebuildKeepsTheEarlierJar, WhenTheEndRecordDisagreesWithTheDirectory) {
  MakeMap({"alps_0_0.png"}, "");
  input.midletName = "Alps";
  WriteViewer({{"META-INF/MANIFEST.MF", kManifest}, {"a.class", "class"}, {"b.class", "b"}});
  const std::vector<uint8_t> valid = ReadBytes(viewerPath);
  // The end record is 22 bytes long without a comment, so it starts that far from the end.
  const size_t end = valid.size() - 22;  // no archive comment
  const size_t second = CentralRecordAt(valid, 1);
  const struct {
    const char* what;
    // end + 8 holds two 16-bit counts side by side, the entries on this disk and in total; values
    // such as 2 | (2u << 16) set both in one write. end + 12 is the size of the directory.
    size_t at;
    uint64_t value;
    // 0 marks the case that lowers the stored number by one instead of writing `value`.
    int width;
    const char* message;  // the warning when carried, the failure when refused
    bool refused;
  } cases[] = {
      {"counts 0", end + 8, 0, 4, "counts 0 entries, its central directory holds 3", false},
      {"counts 2", end + 8, 2 | (2u << 16), 4, "counts 2 entries, its central directory holds 3",
       false},
      {"counts 4", end + 8, 4 | (4u << 16), 4, "end record counts 4 entries, its central "
       "directory holds 3", true},
      {"second record broken", second, 0x99999999u, 4, "breaks off after 1 of its records", true},
      {"directory one byte short", end + 12, 0, 0, "breaks off after 0 of its records", true},
  };
  for (const auto& c : cases) {
    // Each case changes a fresh copy, so the changes do not add up.
    std::vector<uint8_t> bytes = valid;
    if (c.width > 0) {
      PutLittle(bytes, c.at, c.value, c.width);
    } else {
      PutLittle(bytes, c.at, testing::Little32(&bytes[c.at]) - 1, 4);
    }
    WriteBytes(viewerPath, bytes);
    // Follows the write of the changed viewer, whose bytes it records for the later comparison.
    PutEarlierJar();
    const JarRebuildOutcome outcome = RunRebuild();
    if (c.refused) {
      EXPECT_FALSE(outcome.ok) << c.what;
      EXPECT_NE(FailureText(outcome).find(c.message), std::string::npos) << FailureText(outcome);
      ExpectEarlierJarKept(c.what);
      continue;
    }
    ASSERT_TRUE(outcome.ok) << c.what << ": " << FailureText(outcome);
    // A count that is too low goes to the notices and not to the warnings, because all three
    // entries were still read and carried over.
    EXPECT_TRUE(outcome.warnings.empty()) << c.what << ": nothing was left out";
    ASSERT_EQ(outcome.notices.size(), 1u) << c.what;
    EXPECT_NE(outcome.notices[0].find(c.message), std::string::npos) << outcome.notices[0];
    const testing::ZipLayout jar = NewJar();
    EXPECT_EQ(EntryNames(jar), (Strings{"META-INF/MANIFEST.MF", "a.class", "b.class",
                                        "resources/world.set", "resources/set/alps_0_0.png"}))
        << c.what;
    // The new name shows that the manifest was found and rewritten although the end record's count
    // did not cover it.
    EXPECT_EQ(Data(jar, 0), "Manifest-Version: 1.0\r\nMIDlet-Name: Alps\r\nMIDlet-Vendor: V\r\n");
    EXPECT_EQ(UnzipFaults(NewJarPath()), "");
  }
}

// Asked for a MIDlet name, the rebuild gives it or fails: the header is found in any letter
// case, added when missing, and a viewer without a manifest is refused before anything is
// written. Only META-INF/MANIFEST.MF is the manifest.
TEST_F(JarRebuildKeepsTheEarlierJar, UnlessTheMidletNameIsApplied) {
  MakeMap({"alps_0_0.png"}, "");
  input.midletName = "Alps";
  const struct {
    const char* what;
    std::vector<FixtureEntry> entries;
    // In the "no header" row the name goes to the end of the main section, before the blank line.
    // After that line it would belong to the section of a.class and not to the suite.
    const char* manifest;  // the new JAR's first entry; null: refused
  } cases[] = {
      {"header in lower case", {{"META-INF/MANIFEST.MF", "midlet-name: Map viewer\r\n"}},
       "MIDlet-Name: Alps\r\n"},
      {"no header", {{"META-INF/MANIFEST.MF", "Manifest-Version: 1.0\r\n\r\nName: a.class\r\n"}},
       "Manifest-Version: 1.0\r\nMIDlet-Name: Alps\r\n\r\nName: a.class\r\n"},
      {"a name cleaned into the manifest's", {{"/META-INF/MANIFEST.MF", "MIDlet-Name: V\r\n"}},
       "MIDlet-Name: Alps\r\n"},
      {"no manifest", {{"a.class", "x"}}, nullptr},
      {"manifests elsewhere are no manifest",
       {{"meta-inf/manifest.mf", "MIDlet-Name: V\r\n"}, {"x/META-INF/MANIFEST.MF", "x"}},
       nullptr},
  };
  for (const auto& c : cases) {
    WriteViewer(c.entries);
    PutEarlierJar();
    const JarRebuildOutcome outcome = RunRebuild();
    if (c.manifest == nullptr) {
      EXPECT_FALSE(outcome.ok) << c.what;
      // The whole sentence is compared, so it must name both the missing file and the name that
      // could not be given.
      EXPECT_EQ(FailureText(outcome),
                "the viewer JAR has no manifest (META-INF/MANIFEST.MF) to take the MIDlet name "
                "'Alps'");
      ExpectEarlierJarKept(c.what);
      continue;
    }
    ASSERT_TRUE(outcome.ok) << c.what << ": " << FailureText(outcome);
    const testing::ZipLayout jar = NewJar();
    // Also holds for "/META-INF/MANIFEST.MF", whose cleaned name makes it the manifest.
    EXPECT_EQ(EntryNames(jar).front(), "META-INF/MANIFEST.MF") << c.what;
    EXPECT_EQ(Data(jar, 0), c.manifest) << c.what;
  }
}

// Other entries that fail part-way are carried with what could be read; the manifest is not:
// a JAR with part of its manifest is no MIDlet suite.
TEST_F(JarRebuildKeepsTheEarlierJar, WhenTheManifestIsDamaged) {
  // No MIDlet name is set in this test, so the refusal does not depend on a rewrite being asked
  // for.
  MakeMap({}, "");
  WriteViewer({{"META-INF/MANIFEST.MF", "MIDlet-Name: V\r\n" + std::string(20000, 'm')},
               {"a.class", "a"}});
  std::vector<uint8_t> bytes = ReadBytes(viewerPath);
  // The name has 20 bytes, so the data cannot start before byte 50.
  bytes[80] ^= 0xFF;  // inside the manifest's deflate data
  WriteBytes(viewerPath, bytes);
  PutEarlierJar();
  const JarRebuildOutcome outcome = RunRebuild();
  EXPECT_FALSE(outcome.ok);
  // rfind with position 0 matches only at the start of the text; what follows "entry data" is left
  // open.
  EXPECT_EQ(FailureText(outcome).rfind("the viewer JAR's manifest 'META-INF/MANIFEST.MF' cannot be "
                                       "read: entry data",
                                       0),
            0u)
      << FailureText(outcome);
  ExpectEarlierJarKept("damaged manifest");
}

// Names are counted after cleaning, so "/b.class" is the second "b.class", while "A.class" differs
// in case and is no repeat. The notices follow the order in which the names first appear, and the
// entries keep their places.
TEST_F(JarRebuild, WarnsOfNamesTheViewerJarHoldsMoreThanOnce) {
  MakeMap({}, "");
  WriteViewer({{"a.class", "1"}, {"b.class", "2"}, {"a.class", "3"}, {"/b.class", "4"},
               {"a.class", "5"}, {"A.class", "another name"}});
  const JarRebuildOutcome outcome = RunRebuild();
  ASSERT_TRUE(outcome.ok) << FailureText(outcome);
  EXPECT_TRUE(outcome.warnings.empty());
  EXPECT_EQ(outcome.notices,
            (Strings{"the viewer JAR holds 'a.class' 3 times; each is carried over, and a phone "
                     "may read any of them",
                     "the viewer JAR holds 'b.class' 2 times; each is carried over, and a phone "
                     "may read any of them"}));
  EXPECT_EQ(EntryNames(NewJar()), (Strings{"a.class", "b.class", "a.class", "b.class", "a.class",
                                           "A.class", "resources/world.set"}));
}

// The viewer's entries together may expand only so far, checked on their declared sizes
// before anything is extracted. Before, 100 entries of 63 MB each (an 8.6 MB JAR) were
// inflated to 6.3 GB.
TEST_F(JarRebuildKeepsTheEarlierJar, WhenTheViewerEntriesWouldExpandTooFarTogether) {
  MakeMap({"alps_0_0.png"}, "");
  std::mt19937 random(11);
  std::string noise(400 << 10, '\0');
  for (char& byte : noise) byte = static_cast<char>(random());
  std::vector<FixtureEntry> entries;
  // Nine is the smallest number that passes the bound: 9 x 63 MB is 567 MB, while 8 would give 504
  // MB and fit within 512 MB.
  for (int i = 0; i < 9; ++i) entries.push_back({"big" + std::to_string(i), noise, false});
  WriteViewer(entries);
  // Each stored entry now declares 63 MB: 161-fold, within what one entry may do.
  std::vector<uint8_t> bytes = ReadBytes(viewerPath);
  for (size_t i = 0; i < entries.size(); ++i) {
    // Offset 24 is the uncompressed size. The patch leaves the name, extra and comment lengths
    // alone, so the start of the next record is still found correctly.
    PutLittle(bytes, CentralRecordAt(bytes, i) + 24, uint64_t{63} << 20, 4);
  }
  WriteBytes(viewerPath, bytes);
  PutEarlierJar();
  JarRebuildOutcome outcome = RunRebuild();
  EXPECT_FALSE(outcome.ok);
  EXPECT_EQ(FailureText(outcome),
            "the viewer JAR's entries would expand to 567 MB together; a viewer JAR may expand to "
            "at most 512 MB");
  EXPECT_TRUE(progress.calls.empty()) << "refused before the first entry";
  ExpectEarlierJarKept("9 x 63 MB");

  // Entries that are what they declare, about a lowered bound.
  WriteViewer({entries[0], entries[1], entries[2]});
  PutEarlierJar();
  // 3 x 409600 is 1228800 bytes, shown as 1.2 MB, against a bound of 1048576, shown as 1.0 MB.
  input.maxViewerExpansion = 1 << 20;
  outcome = RunRebuild();
  EXPECT_EQ(FailureText(outcome),
            "the viewer JAR's entries would expand to 1.2 MB together; a viewer JAR may expand to "
            "at most 1.0 MB");
  ExpectEarlierJarKept("3 x 400 KB over 1 MB");
  // Exactly the sum of the three entries, which is still allowed.
  input.maxViewerExpansion = 3 * noise.size();
  outcome = RunRebuild();
  EXPECT_TRUE(outcome.ok) << FailureText(outcome);
  // 3 viewer entries, the tile list and 1 tile.
  EXPECT_EQ(EntryNames(NewJar()).size(), 5u);
}

// The rebuild's outcome in a child whose files may not grow past `sizeLimit` bytes: "ok",
// "stopped" or "failed: <failure>".
std::string RebuildWithFileSizeLimit(JarRebuildFixture& fixture, rlim_t sizeLimit) {
  // The limit holds only in the child, so the test itself can go on writing files. What the child
  // leaves on disk is visible here, but its outcome comes back only as the returned string.
  return testing::InChildWithFileSizeLimit(sizeLimit, [&] {
    const JarRebuildOutcome outcome = fixture.RunRebuild();
    return outcome.ok ? "ok" : outcome.stopped ? "stopped" : "failed: " + FailureText(outcome);
  });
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
  // This real JAR takes the place of the short text that PutEarlierJar would write, as its exact
  // size is needed for the limits.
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
  // Also shows that a rebuild from the same input comes out no larger than before; otherwise the
  // limits above would not hit the points they are meant for.
  EXPECT_EQ(RebuildWithFileSizeLimit(*this, earlier.size()), "ok") << "the limit itself fits";
}

// The manifest rewrite's writes are checked like the JAR's: one that fails (here a file-size
// limit, as a full disk) fails the JAR step naming the manifest, and the JAR an earlier
// rebuild made at the same place stays as it was.
TEST_F(JarRebuild, KeepsTheEarlierJarWhenTheManifestRewriteCannotWrite) {
  MakeMap({"alps_0_0.png"}, "");
  std::string manifest = "Manifest-Version: 1.0\r\nMIDlet-Name: V\r\n";
  for (int i = 0; i < 3000; ++i) {
    // Starting at 100000 keeps the number at six digits for all 3000 lines, so the keys are
    // distinct and equally long.
    const std::string key = "X-Line-" + std::to_string(100000 + i) + ": ";
    // Each line has 100 bytes before its line end. A manifest line may hold 72, so the rewrite
    // folds it once, adding CR LF and a blank: 3 bytes for each of 3000 lines, 9000 together.
    manifest += key + std::string(100 - key.size(), 'a') + "\r\n";  // folded: 3 bytes more
  }
  WriteViewer({{"META-INF/MANIFEST.MF", manifest}, {"a.class", "x"}});
  input.midletName = "Alps";
  ASSERT_TRUE(RunRebuild().ok);
  const std::vector<uint8_t> earlier = ReadBytes(NewJarPath());
  ASSERT_EQ(UnzipFaults(NewJarPath()), "");
  const Strings listing = ListTree(out);

  // The copy of the manifest fits the limit; the rewrite, 9000 bytes longer, does not.
  input.midletName = "Alpen";
  // The limit lies 1000 bytes above the manifest's size, between the plain copy and the rewritten
  // one.
  const std::string report = testing::InChildWithFileSizeLimit(manifest.size() + 1000, [&] {
    const JarRebuildOutcome outcome = RunRebuild();
    if (!outcome.failure) return std::string(outcome.ok ? "ok" : "stopped");
    const Error& error = outcome.failure->error;
    // Only a string comes back from the child, so stage, path and system error number are appended
    // to the words and compared together.
    return FailureText(outcome) + "\n" + std::to_string(static_cast<int>(outcome.failure->stage)) +
           " " + error.path + " " + std::to_string(error.systemError);
  });
  // The path of the temporary manifest in the output folder; a failed rewrite is reported under
  // this name.
  const std::string copy = out + "/tmp/MANIFEST.MF";
  EXPECT_EQ(report,
            "cannot give the manifest META-INF/MANIFEST.MF the MIDlet name: cannot write '" + copy +
                "': " + ErrnoText(EFBIG) + "\n" +
                std::to_string(static_cast<int>(JarStage::kNameWrite)) + " " + copy + " " +
                std::to_string(EFBIG));
  EXPECT_EQ(ReadBytes(NewJarPath()), earlier) << "the earlier JAR is whole and unchanged";
  EXPECT_EQ(ListTree(out), listing) << "no temporary JAR, manifest or folder left";
  // 10000 bytes of room cover the 9000 that folding adds, so the same rebuild succeeds. That shows
  // the limit was the only cause of the failure above.
  EXPECT_EQ(testing::InChildWithFileSizeLimit(manifest.size() + 10000,
                                              [&] { return RunRebuild().ok ? "ok" : "failed"; }),
            "ok");
  EXPECT_EQ(UnzipFaults(NewJarPath()), "");
}

TEST_F(JarRebuildKeepsTheEarlierJar, WhenAStopIsRequested) {
  MakeMap({"alps_0_0.png", "alps_300_0.png"}, "alps.map");
  WriteViewer({{"META-INF/", ""}, {"META-INF/MANIFEST.MF", kManifest}, {"a.class", "x"}});
  PutEarlierJar();
  // Asked before each of 3 viewer entries, the tile list, the calibration and 2 tiles.
  for (const int stopAfter : {0, 2, 3, 4, 6}) {
    int asked = 0;
    // The answer is no for the first stopAfter questions and yes from then on. The lambda refers
    // to variables of this loop round, so it must be replaced before a rebuild runs outside it.
    input.stopRequested = [&] { return asked++ >= stopAfter; };
    const JarRebuildOutcome outcome = RunRebuild();
    EXPECT_TRUE(outcome.stopped) << stopAfter;
    EXPECT_FALSE(outcome.ok);
    // A stop is an outcome of its own: neither success nor failure, and there is no error to
    // describe.
    EXPECT_FALSE(outcome.failure.has_value());
    // One question more than the refused ones: after the first yes nothing further is asked.
    EXPECT_EQ(asked, stopAfter + 1) << "the rebuild ends at once";
    ExpectEarlierJarKept("stop after " + std::to_string(stopAfter));
  }
  int asked = 0;
  // The answer would turn to yes at the eighth question. Exactly 7 are asked, one for each entry,
  // so nothing is asked once the last tile has begun and the rebuild completes.
  input.stopRequested = [&] { return asked++ >= 7; };
  const JarRebuildOutcome outcome = RunRebuild();
  EXPECT_TRUE(outcome.ok) << FailureText(outcome);
  EXPECT_FALSE(outcome.stopped);
  EXPECT_EQ(asked, 7);
}

TEST_F(JarRebuild, ALinkAtTheNewJarNameIsReplacedNotWrittenThrough) {
  MakeMap({"alps_0_0.png"}, "");
  WriteViewer({{"a.class", "x"}});
  const std::string userFile = dir.File("user.txt");
  WriteText(userFile, "the user's file");
  const std::string missing = dir.File("missing.txt");

  // One link points to an existing file, which could be overwritten, the other to a missing one,
  // which could be created.
  for (const std::string& target : {userFile, missing}) {
    ASSERT_EQ(::symlink(target.c_str(), NewJarPath().c_str()), 0);
    const JarRebuildOutcome outcome = RunRebuild();
    ASSERT_TRUE(outcome.ok) << FailureText(outcome);
    struct stat st {};
    // lstat looks at the link itself; stat would follow it and report a regular file even if the
    // link were still there.
    ASSERT_EQ(::lstat(NewJarPath().c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << target << ": the link itself was replaced";
    EXPECT_EQ(EntryNames(NewJar()).front(), "a.class");
    // Clears the place for the next round, since symlink fails when the name is already taken.
    ASSERT_EQ(::unlink(NewJarPath().c_str()), 0);
  }
  EXPECT_EQ(ReadText(userFile), "the user's file");
  EXPECT_FALSE(std::filesystem::exists(missing)) << "nothing was made through a dangling link";
}

}  // namespace
}  // namespace karvelo
