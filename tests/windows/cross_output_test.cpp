// karvelo-cli.exe under wine makes the same map as the Linux karvelo-cli: tiles and tile list
// byte for byte, the JAR byte for byte except the file times its entries carry, for one source
// of every raster format at every depth. Skipped where the Windows build or wine is missing
// (scripts/build-windows.sh makes the one, and installs the other).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "support/jpeg_builder.h"
#include "support/map_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_inspect.h"
#include "windows/wine_run.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::FileNamesIn;
using testing::kWine;
using testing::ReadBytes;
using testing::RunProgram;

const std::string kLinuxCli = std::string(KARVELO_BINARY_DIR) + "/src/cli/karvelo-cli";
const std::string kWindowsCli = KARVELO_WINDOWS_CLI;
const std::string kCorpus = std::string(KARVELO_TEST_DATA) + "/decoders/";
const std::string kSample = std::string(KARVELO_SOURCE_DIR) + "/data/sample/";

const std::vector<std::string> kDepths = {"original", "4", "5", "6", "8", "24"};

class CrossBuildTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::UseTestWinePrefix(); }

  void SetUp() override {
    if (!fs::exists(kWindowsCli)) GTEST_SKIP() << "no Windows build at " << kWindowsCli;
    if (!fs::exists(kWine)) GTEST_SKIP() << "no wine at " << kWine;
    log_ = dir_.File("log");
  }

  // Cuts `source` with both programs into linux/<name> and windows/<name>; a fatal failure
  // (with the programs' output) when either fails.
  void CutWithBoth(const std::string& source, const std::string& name,
                   const std::vector<std::string>& options) {
    for (const auto& [program, folder] :
         {std::pair{std::vector<std::string>{kLinuxCli}, std::string("linux")},
          std::pair{std::vector<std::string>{kWine, kWindowsCli}, std::string("windows")}}) {
      std::vector<std::string> argv = program;
      argv.insert(argv.end(), {source, "-o", dir_.File(folder + "/" + name), "-q"});
      argv.insert(argv.end(), options.begin(), options.end());
      ASSERT_EQ(RunProgram(argv, dir_.path().string(), log_), 0)
          << folder << " " << name << ":\n" << testing::ReadText(log_);
    }
  }

  // Every file of the two outputs (the JAR left out) is the same, byte for byte.
  void ExpectSameFiles(const std::string& name) {
    const std::string linux = dir_.File("linux/" + name);
    const std::string windows = dir_.File("windows/" + name);
    for (const std::string& folder : {std::string(), std::string("/set")}) {
      const std::vector<std::string> names = FileNamesIn(linux + folder);
      EXPECT_EQ(FileNamesIn(windows + folder), names) << name << folder;
      for (const std::string& file : names) {
        if (file.ends_with(".jar")) continue;
        EXPECT_TRUE(ReadBytes(linux + folder + "/" + file) ==
                    ReadBytes(windows + folder + "/" + file))
            << name << folder << "/" << file << " differs";
      }
    }
    EXPECT_FALSE(FileNamesIn(linux + "/set").empty()) << name << ": no tiles";
  }

  testing::TempDir dir_;
  std::string log_;
};

class CrossOutputTest : public CrossBuildTest,
                        public ::testing::WithParamInterface<std::string> {};

TEST_P(CrossOutputTest, TilesAndListAreTheSameAtEveryDepth) {
  const std::string source = GetParam();
  for (const std::string& depth : kDepths) {
    const std::string name = fs::path(source).stem().string() + "-" + depth;
    CutWithBoth(source, name, {"--tile-width", "8", "--tile-height", "6", "--depth", depth});
    if (HasFatalFailure()) return;
    ExpectSameFiles(name);
  }
}

// One source of every raster format the decoders read.
INSTANTIATE_TEST_SUITE_P(
    EveryFormat, CrossOutputTest,
    ::testing::Values(kCorpus + "im_colour_rgb24.bmp", kCorpus + "pbm_colour_pal8.bmp",
                      kCorpus + "im_blocks.jpg", kCorpus + "im_blocks_progressive.jpg",
                      kCorpus + "pil_rgba.png", kCorpus + "im_colour_lzw.tif",
                      kCorpus + "tool_blocks_jpeg.tif", kCorpus + "im_colour.gif",
                      kCorpus + "pbm_colour_rgb.tga", kCorpus + "im_colour.pcx",
                      kCorpus + "im_colour.ico", kCorpus + "im_mono.wbmp"),
    [](const ::testing::TestParamInfo<std::string>& info) {
      std::string name = fs::path(info.param).filename().string();
      for (char& c : name) c = std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
      return name;
    });

// The same archive but for the times its entries carry: headers, names, attributes,
// compressed data and the directory.
void ExpectSameJarButTimes(const std::string& a, const std::string& b) {
  const testing::ZipLayout left = testing::InspectZip(ReadBytes(a));
  const testing::ZipLayout right = testing::InspectZip(ReadBytes(b));
  ASSERT_EQ(left.error, "");
  ASSERT_EQ(right.error, "");
  ASSERT_EQ(left.locals.size(), right.locals.size());
  for (size_t i = 0; i < left.locals.size(); ++i) {
    const auto& l = left.locals[i];
    const auto& r = right.locals[i];
    EXPECT_EQ(l.name, r.name);
    EXPECT_EQ(l.offset, r.offset) << l.name;
    EXPECT_EQ(l.flags, r.flags) << l.name;
    EXPECT_EQ(l.method, r.method) << l.name;
    EXPECT_EQ(l.crc, r.crc) << l.name;
    EXPECT_EQ(l.compressedSize, r.compressedSize) << l.name;
    EXPECT_EQ(l.extra.size(), r.extra.size()) << l.name;
    EXPECT_TRUE(l.data == r.data) << l.name;
  }
  ASSERT_EQ(left.centrals.size(), right.centrals.size());
  for (size_t i = 0; i < left.centrals.size(); ++i) {
    const auto& l = left.centrals[i];
    const auto& r = right.centrals[i];
    EXPECT_EQ(l.name, r.name);
    EXPECT_EQ(l.versionMadeBy, r.versionMadeBy) << l.name;
    EXPECT_EQ(l.externalAttributes, r.externalAttributes) << l.name;
    EXPECT_EQ(l.localHeaderOffset, r.localHeaderOffset) << l.name;
    EXPECT_EQ(l.comment, r.comment) << l.name;
  }
  EXPECT_EQ(left.end.directorySize, right.end.directorySize);
  EXPECT_EQ(left.end.directoryOffset, right.end.directoryOffset);
}

TEST_F(CrossBuildTest, SampleMapWithCalibrationAndJarIsTheSame) {
  for (const std::string& depth : kDepths) {
    const std::string name = "lakeland-" + depth;
    CutWithBoth(kSample + "lakeland.png", name,
                {"-c", kSample + "lakeland.map", "--jar", kSample + "viewer.jar", "--midlet-name",
                 "Lake Map", "--depth", depth});
    if (HasFatalFailure()) return;
    ExpectSameFiles(name);
    ExpectSameJarButTimes(dir_.File("linux/" + name + "/viewer.jar"),
                          dir_.File("windows/" + name + "/viewer.jar"));
  }
}

// A GeoTIFF (made by GDAL's gdal_translate: the sample in WGS 84 / UTM zone 32N) gives the same
// output, the calibration file (.map) both runs make from its GeoKeys included, byte for byte.
TEST_F(CrossBuildTest, GeoTiffSourceGivesTheSameCalibration) {
  const std::string translate = "/usr/bin/gdal_translate";
  if (!fs::exists(translate)) GTEST_SKIP() << "no " << translate;
  const std::string source = dir_.File("lakeland-utm.tif");
  ASSERT_EQ(RunProgram({translate, "-q", "-of", "GTiff", "-a_srs", "EPSG:32632", "-a_ullr",
                        "691000", "5335000", "693000", "5333400", kSample + "lakeland.png", source},
                       dir_.path().string(), log_),
            0)
      << testing::ReadText(log_);
  for (const std::string depth : {"original", "8"}) {
    const std::string name = std::string("geotiff-") + depth;
    CutWithBoth(source, name, {"--depth", depth});
    if (HasFatalFailure()) return;
    ExpectSameFiles(name);
    // ExpectSameFiles compares every file by name and bytes; the calibration files once more by
    // name, so that a .map that only one program writes is named as such.
    std::vector<std::string> maps[2];
    for (int side = 0; side < 2; ++side) {
      for (const std::string& file :
           FileNamesIn(dir_.File((side ? "windows/" : "linux/") + name))) {
        if (file.ends_with(".map")) maps[side].push_back(file);
      }
    }
    EXPECT_EQ(maps[0], std::vector<std::string>{"lakeland-utm.map"}) << name;
    EXPECT_EQ(maps[1], maps[0]) << name << ": the .map files differ";
  }
}

// A photograph-like JPEG large enough for every decoder path (blocks, upsampling, colour
// conversion) to matter.
TEST_F(CrossBuildTest, LargeJpegIsTheSame) {
  constexpr uint32_t kWidth = 640;
  constexpr uint32_t kHeight = 480;
  testing::Bytes samples;
  samples.reserve(size_t{kWidth} * kHeight * 3);
  for (uint32_t y = 0; y < kHeight; ++y) {
    for (uint32_t x = 0; x < kWidth; ++x) {
      const testing::FixtureRgb pixel = testing::FixturePixel(x, y);
      samples.insert(samples.end(), {pixel.r, pixel.g, pixel.b});
    }
  }
  const std::string source = dir_.File("photo.jpg");
  testing::WriteBytes(source, testing::EncodeJpeg(samples, kWidth, kHeight, {}));
  for (const std::string depth : {"8", "24"}) {
    CutWithBoth(source, std::string("photo-") + depth, {"--depth", depth});
    if (HasFatalFailure()) return;
    ExpectSameFiles(std::string("photo-") + depth);
  }
}

// A folder and a file named outside ASCII reach the Windows program whole, through its wide
// command line, and come out as the same tiles under the same names.
TEST_F(CrossBuildTest, NonAsciiFolderAndFileNames) {
  const fs::path folder = dir_.path() / "Zoë" / "Karten";
  fs::create_directories(folder);
  fs::copy_file(kSample + "lakeland.png", folder / "Käse.png");
  CutWithBoth((folder / "Käse.png").string(), "Zoë-Karten", {});
  if (HasFatalFailure()) return;
  ExpectSameFiles("Zoë-Karten");
  const std::vector<std::string> tiles = FileNamesIn(dir_.File("windows/Zoë-Karten/set"));
  ASSERT_FALSE(tiles.empty());
  EXPECT_EQ(tiles.front(), "Käse_0_0.png");
  EXPECT_TRUE(fs::exists(dir_.path() / "windows" / "Zoë-Karten" / "Käse.set"));
}

}  // namespace
}  // namespace karvelo
