// --crs: the coordinate system of a source placed by a world file, over the .prj beside it;
// the summary names the calibration made, and a calibration warning leaves the exit status 0.
// Skipped without GDAL's tools, which make the sources.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/temp_dir.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;

const std::string kCli = std::string(KARVELO_BINARY_DIR) + "/src/cli/karvelo-cli";
const std::string kSample = std::string(KARVELO_SOURCE_DIR) + "/data/sample/lakeland.png";

struct Ran {
  int status = -1;
  std::string out;
  std::string err;
};

class CrsOptionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (Shell("command -v gdal_translate && command -v gdalsrsinfo").status != 0) {
      GTEST_SKIP() << "GDAL's tools (gdal-bin) are not installed";
    }
    const Ran made = Shell(
        "gdal_translate -q -of PNG -outsize 64 48 '" + kSample + "' map.png && "
        "printf '100\\n0\\n0\\n-100\\n450050\\n5199950\\n' > map.wld && "
        "gdalsrsinfo -o wkt1 EPSG:4326 > map.prj && gdalsrsinfo -o wkt2 EPSG:32633 > utm33.wkt");
    ASSERT_EQ(made.status, 0) << made.out << made.err;
  }

  // Runs `command` in the test's folder, with settings of its own and a UTF-8 locale.
  Ran Shell(const std::string& command) {
    const std::string folder = dir_.path().string();
    testing::WriteText(dir_.File("command.sh"), command + "\n");
    const int raw = std::system(("cd '" + folder + "' && XDG_CONFIG_HOME='" + folder +
                                 "/config' LC_ALL=C.UTF-8 sh command.sh >stdout 2>stderr")
                                    .c_str());
    Ran ran;
    ran.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    ran.out = ReadText(dir_.File("stdout"));
    ran.err = ReadText(dir_.File("stderr"));
    return ran;
  }

  Ran Cli(const std::string& arguments) { return Shell("'" + kCli + "' map.png -o out " + arguments); }

  testing::TempDir dir_;
};

TEST_F(CrsOptionTest, AWktFileGivenWinsOverThePrj) {
  const Ran ran = Cli("--crs utm33.wkt");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  const std::string map = dir_.File("out/map.map");
  EXPECT_EQ(ran.out, "1 tile (1 × 1) written to " + dir_.File("out") + "\ncalibration " + map +
                         " made from the source's georeferencing\n" +
                         "area N 46.91\u00b0\u201346.95\u00b0, E 14.34\u00b0\u201314.43\u00b0\n");
  EXPECT_NE(ReadText(map).find("Map Projection,(UTM) Universal Transverse Mercator,"),
            std::string::npos);
}

TEST_F(CrsOptionTest, AnEpsgCodeGivenWinsOverThePrj) {
  const Ran ran = Cli("--crs epsg:32633");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ReadText(dir_.File("out/map.map")).find("Point01,xy,0,0,in, deg,46,"),
            std::string::npos);
}

TEST_F(CrsOptionTest, ThePrjServesWithoutIt) {
  // The .prj says degrees, which six-figure eastings are not: a calibration warning, exit 0.
  const Ran ran = Cli("");
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "karvelo-cli: warning: no calibration was made from the georeferencing of '" +
                         dir_.File("map.wld") + "': pixel 0,0 lies outside what the coordinate "
                         "system covers\n");
  EXPECT_FALSE(fs::exists(dir_.File("out/map.map")));
}

TEST_F(CrsOptionTest, WhatIsNeitherAnEpsgCodeNorAFileIsAUsageError) {
  for (const char* given : {"EPSG:", "EPSG:12a", "''", "missing.wkt"}) {
    SCOPED_TRACE(given);
    const Ran ran = Cli(std::string("--crs ") + given);
    EXPECT_EQ(ran.status, 2);
    EXPECT_NE(ran.err.find("--crs"), std::string::npos) << ran.err;
    EXPECT_FALSE(fs::exists(dir_.File("out")));
  }
}

}  // namespace
}  // namespace karvelo
