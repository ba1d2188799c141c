// The JAD beside the viewer JAR, as a whole run writes it beside the new JAR.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "run/job.h"
#include "support/file_size_limit.h"
#include "support/map_fixture.h"
#include "support/recording_events.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::FileNamesIn;
using testing::ReadBytes;
using testing::ReadText;
using testing::WriteBytes;
using testing::WriteText;

// A JAD as a phone's download page would serve it for the sample viewer JAR.
const std::string kSampleJad =
    "MIDlet-1: Demo Map Viewer, , demo.viewer.ViewerMidlet\r\n"
    "MIDlet-Jar-Size: 8147\r\n"
    "MIDlet-Jar-URL: viewer.jar\r\n"
    "MIDlet-Name: Demo Map Viewer\r\n"
    "MIDlet-Vendor: Karvelo sample data\r\n"
    "MIDlet-Version: 1.0.0\r\n"
    "MicroEdition-Configuration: CLDC-1.1\r\n"
    "MicroEdition-Profile: MIDP-2.0\r\n";

// The new JAR as unzip sees it, when unzip is there: "" when it tests whole.
std::string UnzipFaults(const std::string& path) {
  // A machine without unzip reports no faults, so the tests still pass there, on their other
  // checks alone.
  if (std::system("command -v unzip >/dev/null 2>&1") != 0) return "";
  // The path stands in single quotes for the shell, so it must not hold one itself. The output is
  // dropped, as the exit status alone decides.
  const std::string command = "unzip -tqq '" + path + "' >/dev/null 2>&1";
  return std::system(command.c_str()) == 0 ? "" : "unzip -t fails on " + path;
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. If stat fails, the
// test is marked as failed and the zeroed struct gives a size of 0.
uint64_t SizeOnDisk(const std::string& path) {
  struct stat status {};
  EXPECT_EQ(::stat(path.c_str(), &status), 0) << path;
  return static_cast<uint64_t>(status.st_size);
}

// A run of a one-tile map with the sample viewer JAR, copied to maps/<jarName>.
class JadRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "maps");
    job_.source = dir_.File("maps/north.png");
    ASSERT_TRUE(testing::WriteFixturePng(job_.source, 30, 40));
    job_.outputFolder = dir_.File("out");
    job_.tileWidth = 30;
    job_.tileHeight = 40;
    job_.colourDepth = 24;
    // Comes after the maps folder is made, as it writes the JAR there.
    UseViewer("viewer.jar");
  }

  // Replaces the whole JAR part of the job, with an empty MIDlet name. A test that wants a name
  // has to set it after this call, or it is lost.
  void UseViewer(const std::string& jarName) {
    job_.jar = JarPart{dir_.File("maps/" + jarName), ""};
    WriteBytes(job_.jar->viewerJar,
               ReadBytes(std::string(KARVELO_SOURCE_DIR) + "/data/sample/viewer.jar"));
  }

  RunOutcome Run() {
    testing::RecordingEvents events;
    // Never set, so these runs are not stopped; it outlives the call because the token is made
    // from it.
    std::atomic<bool> stop{false};
    return RunJob(job_, RunOptions{}, events, StopToken(stop));
  }

  std::string Out(const std::string& name) const { return JoinPath(job_.outputFolder, name); }

  testing::TempDir dir_;
  MapJob job_;
};

TEST_F(JadRunTest, TheNewJadGivesTheNewJarsSizeOnDiskAndItsName) {
  WriteText(dir_.File("maps/viewer.jad"), kSampleJad);
  // Renames the MIDlet: the expected JAD has North in MIDlet-Name, while the MIDlet-1 line keeps
  // the old title.
  job_.jar->midletName = "North";
  const RunOutcome outcome = Run();
  ASSERT_EQ(outcome.status, RunStatus::Completed);
  ASSERT_TRUE(outcome.jarBuilt);
  // The message is evaluated only when the check fails, which means there is a notice; front() is
  // not called on an empty vector.
  EXPECT_TRUE(outcome.notices.empty()) << outcome.notices.front();
  const uint64_t size = SizeOnDisk(Out("viewer.jar"));
  ASSERT_TRUE(outcome.jarSize.has_value());
  EXPECT_EQ(*outcome.jarSize, size);
  EXPECT_EQ(outcome.jadPath, Out("viewer.jad"));
  // The whole text is compared, so line order, CR LF ends and the untouched attributes count too.
  // Only the size, 8147 in the viewer's JAD, and the name differ from the original.
  EXPECT_EQ(ReadText(Out("viewer.jad")),
            "MIDlet-1: Demo Map Viewer, , demo.viewer.ViewerMidlet\r\n"
            "MIDlet-Jar-Size: " + std::to_string(size) + "\r\n"
            "MIDlet-Jar-URL: viewer.jar\r\n"
            "MIDlet-Name: North\r\n"
            "MIDlet-Vendor: Karvelo sample data\r\n"
            "MIDlet-Version: 1.0.0\r\n"
            "MicroEdition-Configuration: CLDC-1.1\r\n"
            "MicroEdition-Profile: MIDP-2.0\r\n");
  EXPECT_EQ(UnzipFaults(Out("viewer.jar")), "");
  EXPECT_EQ(ReadText(dir_.File("maps/viewer.jad")), kSampleJad) << "the viewer's JAD is kept";
}

TEST_F(JadRunTest, FindsTheJadOrSaysWhyNoneWasWritten) {
  // The first line has 19 bytes with its line end, which with 70000 more makes the 70019 named in
  // the notice, above the limit of 65536.
  const std::string big = "MIDlet-Jar-Size: 1\n" + std::string(70000, '#');
  // In each case the run completes and the JAR is built; a JAD that is missing or unusable costs
  // only the new JAD. The notices must match exactly, so a case with an empty list also shows that
  // nothing was said.
  struct Case {
    const char* what;
    std::string jarName;
    std::string jadName;  // empty: no JAD
    std::string jad;
    std::string midletName;
    std::vector<std::string> notices;  // "<jad>" stands for the viewer's JAD's path
    bool written;
  } cases[] = {
      {"no JAD", "viewer.jar", "", "", "", {}, false},
      {"upper-case JAD beside a lower-case JAR", "viewer.jar", "viewer.JAD", kSampleJad, "", {},
       true},
      {"the JAR's letter case first", "VIEWER.JAR", "VIEWER.JAD", kSampleJad, "", {}, true},
      {"a version that is not the manifest's", "viewer.jar", "viewer.jad",
       "MIDlet-Name: Demo Map Viewer\nMIDlet-Version: 1.2\nMIDlet-Vendor: Karvelo sample data\n"
       "MIDlet-Jar-URL: viewer.jar\nMIDlet-Jar-Size: 1\n",
       "",
       {"viewer.jad gives MIDlet-Version '1.2', the JAR's manifest '1.0.0'; phones refuse such "
        "a pair"},
       true},
      {"the old name against a renamed manifest, no size", "viewer.jar", "viewer.jad",
       "MIDlet-Name: Demo Map Viewer\nMIDlet-Version: 1.0.0\nMIDlet-Vendor: Karvelo sample data\n"
       "MIDlet-Jar-URL: http://example.org/viewer.jar\n",
       "North",
       {"viewer.jad has no MIDlet-Jar-Size; the new viewer.jad gives it"},
       true},
      {"garbage", "viewer.jar", "viewer.jad", std::string("\x89PNG\r\n\x1a\n", 8), "",
       {"the viewer's JAD '<jad>' is not used: it is not UTF-8 text; no new JAD was written"},
       false},
      {"too large", "viewer.jar", "viewer.jad", big, "",
       {"the viewer's JAD '<jad>' is not used: it holds 70019 bytes; a JAD may hold at most "
        "65536; no new JAD was written"},
       false},
  };
  for (const Case& c : cases) {
    // Both folders are cleared so that a JAD from the case before is neither found beside the JAR
    // nor counted among the output files.
    fs::remove_all(dir_.path() / "maps");
    fs::remove_all(job_.outputFolder);
    fs::create_directories(dir_.path() / "maps");
    // The source lies in the maps folder too and was removed with it.
    ASSERT_TRUE(testing::WriteFixturePng(job_.source, 30, 40));
    UseViewer(c.jarName);
    // Set after UseViewer, which resets it.
    job_.jar->midletName = c.midletName;
    const std::string viewerJad = c.jadName.empty() ? "" : dir_.File("maps/" + c.jadName);
    if (!viewerJad.empty()) WriteText(viewerJad, c.jad);

    const RunOutcome outcome = Run();
    EXPECT_EQ(outcome.status, RunStatus::Completed) << c.what;
    std::vector<std::string> notices;
    // Taken by value, as the path in it is replaced below.
    for (std::string notice : outcome.notices) {
      // The temporary folder's path changes from run to run, so it is swapped for the fixed mark
      // used in the table. The test for an empty path matters: find("") matches at 0, which would
      // put the mark in front of every notice in the case without a JAD.
      if (const size_t at = notice.find(viewerJad); !viewerJad.empty() && at != std::string::npos) {
        notice.replace(at, viewerJad.size(), "<jad>");
      }
      notices.push_back(notice);
    }
    EXPECT_EQ(notices, c.notices) << c.what;
    ASSERT_TRUE(outcome.jarSize.has_value()) << c.what;
    EXPECT_EQ(*outcome.jarSize, SizeOnDisk(Out(c.jarName))) << c.what;
    std::vector<std::string> files = {"north.set", c.jarName};
    // The new JAD keeps the letter case of the viewer's: viewer.JAD stays viewer.JAD, even beside
    // viewer.jar.
    if (c.written) files.push_back(c.jadName);
    // Needed because upper case sorts first: VIEWER.JAR comes before north.set, which comes before
    // viewer.jar.
    std::sort(files.begin(), files.end());
    EXPECT_EQ(FileNamesIn(job_.outputFolder), files) << c.what;
    EXPECT_EQ(outcome.jadPath, c.written ? Out(c.jadName) : "") << c.what;
    if (c.written) {
      // Holds whether the viewer's JAD gave another size, such as 1, or none at all.
      EXPECT_NE(ReadText(Out(c.jadName)).find("MIDlet-Jar-Size: " +
                                              std::to_string(*outcome.jarSize)),
                std::string::npos)
          << c.what;
    }
  }
}

// A calibration file named like the JAD is the map's: the JAD does not replace its copy.
TEST_F(JadRunTest, TheCalibrationCopyIsNotReplacedByTheJad) {
  WriteText(dir_.File("maps/viewer.jad"), kSampleJad);
  fs::create_directories(dir_.path() / "cal");
  // The name differs from viewer.jad in letter case alone, and still counts as the same file in
  // the output folder. It comes from a folder of its own, so the viewer's JAD stays beside the
  // JAR.
  WriteText(dir_.File("cal/Viewer.JAD"), "calibration");
  job_.calibration = dir_.File("cal/Viewer.JAD");
  const RunOutcome outcome = Run();
  // The clash is told as a notice and does not fail the run.
  EXPECT_EQ(outcome.status, RunStatus::Completed);
  EXPECT_EQ(outcome.notices,
            std::vector<std::string>{"the viewer's JAD '" + dir_.File("maps/viewer.jad") +
                                     "' would replace the calibration file copied as '" +
                                     Out("Viewer.JAD") + "'; no new JAD was written"});
  EXPECT_EQ(ReadText(Out("Viewer.JAD")), "calibration");
  EXPECT_EQ(outcome.jadPath, "");
}

// The run's failure, as "<step> <path>: <reason>".
std::string Failure(const RunOutcome& outcome) {
  // Any count but one comes back as text such as "0 failures", so the comparison fails with a
  // readable message and front() is not called on an empty list.
  if (outcome.failures.size() != 1) return std::to_string(outcome.failures.size()) + " failures";
  const RunFailure& failure = outcome.failures.front();
  return std::string(testing::StepName(failure.step)) + " " + failure.path + ": " + failure.reason;
}

// A JAD that cannot be written (a folder in its place; a disk full for it, as a file-size
// limit the JAR fits and the JAD does not) fails the JAR step naming the new JAD; the new JAR
// stays whole, and nothing temporary is left.
TEST_F(JadRunTest, AJadThatCannotBeWrittenFailsTheJarStepAndLeavesTheNewJar) {
  WriteText(dir_.File("maps/viewer.jad"), kSampleJad);
  // Made before the run, so the output folder exists already and a folder sits where the new JAD
  // should go.
  fs::create_directories(Out("viewer.jad"));
  RunOutcome outcome = Run();
  EXPECT_EQ(outcome.status, RunStatus::Failed);
  EXPECT_EQ(Failure(outcome), "Jar " + Out("viewer.jad") + ": cannot write the new JAD '" +
                                  Out("viewer.jad") + "': " + ErrnoText(EISDIR));
  // The run has failed, yet the JAR was finished before the JAD was tried, so it is reported as
  // built.
  EXPECT_TRUE(outcome.jarBuilt);
  EXPECT_EQ(outcome.jadPath, "");
  EXPECT_EQ(UnzipFaults(Out("viewer.jar")), "");
  // FileNamesIn gives files and not folders, so neither the set folder nor the one named
  // viewer.jad appears here; a temporary file left behind would.
  EXPECT_EQ(FileNamesIn(job_.outputFolder), (std::vector<std::string>{"north.set", "viewer.jar"}));

  // The folder is empty, so remove takes it away. Left in place, it would make the second run fail
  // with EISDIR again and not reach the size limit.
  fs::remove(Out("viewer.jad"));
  std::string padded = kSampleJad;
  // Each added line has 101 to 103 bytes, so the loop ends a little above 40000: over the 30000
  // limit set below, but under the 65536 a JAD may hold, so it is read and used.
  for (int i = 0; padded.size() < 40000; ++i) {
    padded += "X-Pad-" + std::to_string(i) + ": " + std::string(90, 'p') + "\r\n";
  }
  WriteText(dir_.File("maps/viewer.jad"), padded);
  const std::string report = testing::InChildWithFileSizeLimit(30000, [&] {
    const RunOutcome limited = Run();
    // The findings are returned as one string, with the flag first; to_string turns true into 1,
    // hence the "1 Jar" expected below.
    return std::to_string(limited.jarBuilt) + " " + Failure(limited);
  });
  EXPECT_EQ(report, "1 Jar " + Out("viewer.jad") + ": cannot write the new JAD '" +
                        Out("viewer.jad") + "': " + ErrnoText(EFBIG));
  // Shows that the JAR fitted under the limit, so the failure came from the JAD alone.
  EXPECT_LT(SizeOnDisk(Out("viewer.jar")), 30000u);
  EXPECT_EQ(UnzipFaults(Out("viewer.jar")), "");
  EXPECT_EQ(FileNamesIn(job_.outputFolder), (std::vector<std::string>{"north.set", "viewer.jar"}));
}

}  // namespace
}  // namespace karvelo
