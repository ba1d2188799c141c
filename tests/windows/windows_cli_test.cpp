// karvelo-cli.exe under wine as a Windows user meets it: names that differ only in letter
// case, every path form, names Windows reserves, settings of the wrong type in the registry,
// text to a file, and Ctrl-C. Wine shows the Linux root as drive Z:. Skipped where the
// Windows build or wine is missing.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "support/map_fixture.h"
#include "support/temp_dir.h"
#include "windows/wine_run.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::kWine;
using testing::ReadText;
using testing::RunProgram;
using testing::WriteText;

const std::string kWindowsCli = KARVELO_WINDOWS_CLI;
const std::string kSample = std::string(KARVELO_SOURCE_DIR) + "/data/sample/";

// The Windows path of Linux path `path` ("/tmp/x" gives "Z:\tmp\x").
std::string OnZ(const std::string& path) {
  std::string windows = "Z:" + path;
  for (char& c : windows) c = c == '/' ? '\\' : c;
  return windows;
}

class WindowsCliTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { testing::UseTestWinePrefix(); }

  void SetUp() override {
    if (!fs::exists(kWindowsCli)) GTEST_SKIP() << "no Windows build at " << kWindowsCli;
    if (!fs::exists(kWine)) GTEST_SKIP() << "no wine at " << kWine;
    root_ = dir_.path().string();
    fs::create_directories(root_ + "/maps");
    fs::copy_file(kSample + "lakeland.png", root_ + "/maps/Karte.png");
    fs::copy_file(kSample + "lakeland.map", root_ + "/maps/Karte.map");
    fs::copy_file(kSample + "viewer.jar", root_ + "/maps/viewer.jar");
  }

  // Runs karvelo-cli.exe with `args` in the test's folder; its exit status, its output in
  // `output_`.
  int Cli(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {kWine, kWindowsCli};
    argv.insert(argv.end(), args.begin(), args.end());
    const std::string log = root_ + "/log";
    fs::remove(log);
    const int status = RunProgram(argv, root_, log);
    output_ = ReadText(log);
    return status;
  }

  testing::TempDir dir_;
  std::string root_;
  std::string output_;
};

TEST_F(WindowsCliTest, NamesDifferingOnlyInCaseAreRefusedBeforeCutting) {
  WriteText(root_ + "/maps/KARTE.SET", "calibration");
  WriteText(root_ + "/maps/Viewer.JAR", "calibration");
  const std::string out = OnZ(root_ + "/out");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"maps\\Karte.png", "-o", "out", "-c", "maps\\KARTE.SET"},
       "the tile list '" + out + "\\Karte.set' and the calibration copy '" + out +
           "\\KARTE.SET' would have the same name"},
      {{"maps\\Karte.png", "-o", "out", "-c", "maps\\Viewer.JAR", "--jar", "maps\\viewer.jar"},
       "the calibration copy '" + out + "\\Viewer.JAR' and the new JAR '" + out +
           "\\viewer.jar' would have the same name"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cli(c.args), 2) << output_;
    EXPECT_NE(output_.find(c.message), std::string::npos) << output_;
    EXPECT_FALSE(fs::exists(root_ + "/out"));
  }
}

TEST_F(WindowsCliTest, EveryPathFormReachesItsFolder) {
  // Wine finds \\server\share in the prefix's dosdevices/unc/server/share.
  const fs::path unc = fs::path(getenv("WINEPREFIX")) / "dosdevices" / "unc" / "karvelo-test";
  fs::create_directories(unc);
  const fs::path share = unc / ("share" + std::to_string(getpid()));
  fs::remove(share);
  fs::create_directory_symlink(root_, share);
  const std::string server = "\\\\karvelo-test\\" + share.filename().string();
  const std::string z = OnZ(root_);
  const struct {
    std::string source;
    std::string output;
    std::string folder;   // where the tiles land, below the test's folder
    std::string printed;  // the output folder as the summary names it
  } cases[] = {
      {z + "\\maps\\Karte.png", z + "\\a", "a", z + "\\a"},
      {"Z:" + root_ + "/maps/Karte.png", "Z:" + root_ + "/b", "b", z + "\\b"},
      {z + "/maps\\Karte.png", z + "/c\\", "c", z + "\\c"},
      {root_ + "/maps/Karte.png", root_ + "\\d", "d", z + "\\d"},  // rooted: the current drive
      {"Z:maps\\Karte.png", "Z:e", "e", z + "\\e"},                // the drive's current folder
      {"\\\\?\\" + z + "\\maps\\Karte.png", "\\\\?\\" + z + "\\f", "f", "\\\\?\\" + z + "\\f"},
      {server + "\\maps\\Karte.png", server + "\\g", "g", server + "\\g"},
      {"\\\\?\\UNC\\karvelo-test\\" + share.filename().string() + "\\maps\\Karte.png",
       "\\\\?\\UNC\\karvelo-test\\" + share.filename().string() + "\\h", "h",
       "\\\\?\\UNC\\karvelo-test\\" + share.filename().string() + "\\h"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    EXPECT_EQ(Cli({c.source, "-o", c.output, "-c", server + "\\maps\\Karte.map", "--tile-width",
                   "500", "--tile-height", "400", "--depth", "24"}),
              0)
        << output_;
    EXPECT_TRUE(fs::exists(root_ + "/" + c.folder + "/set/Karte_0_0.png")) << output_;
    EXPECT_TRUE(fs::exists(root_ + "/" + c.folder + "/Karte.map")) << output_;
    EXPECT_NE(output_.find("written to " + c.printed + "\n"), std::string::npos) << output_;
  }
  fs::remove(share);
  // Another server goes where wine keeps that server's shares, never to a folder of the
  // current drive named like it.
  const fs::path other = unc.parent_path() / ("other-" + std::to_string(getpid()));
  EXPECT_EQ(
      Cli({"maps\\Karte.png", "-o", "\\\\other-" + std::to_string(getpid()) + "\\share\\maps"}), 0)
      << output_;
  EXPECT_TRUE(fs::exists(other / "share" / "maps" / "Karte.set")) << output_;
  EXPECT_FALSE(fs::exists("/other-" + std::to_string(getpid())));
  fs::remove_all(other);
}

TEST_F(WindowsCliTest, ReservedNamesAreRefusedBeforeAnythingIsMade) {
  const struct {
    std::vector<std::string> args;
    std::string rule;
  } cases[] = {
      {{"maps\\Karte.png", "-o", "out\\con"}, "'con' is reserved for a device on Windows"},
      {{"maps\\Karte.png", "-o", "out\\NUL.maps\\x"}, "'NUL.maps' is reserved for a device"},
      {{"maps\\Karte.png", "-o", "out\\lpt1"}, "'lpt1' is reserved for a device"},
      {{"maps\\Karte.png", "-o", "out\\maps."}, "'maps.' ends in a dot"},
      {{"maps\\Karte.png", "-o", "out\\maps "}, "'maps ' ends in a space"},
      {{"maps\\Karte.png", "-o", "out", "--jar", "maps\\com1.jar"},
       "'com1.jar' is reserved for a device"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Cli(c.args), 2) << c.rule << "\n" << output_;
    EXPECT_NE(output_.find(c.rule), std::string::npos) << output_;
    EXPECT_FALSE(fs::exists(root_ + "/out")) << c.rule;
  }
}

TEST_F(WindowsCliTest, RegistryValuesAreReadByTheirType) {
  const auto reg = [&](std::vector<std::string> args) {
    args.insert(args.begin(), {kWine, "reg"});
    return RunProgram(args, root_, root_ + "/reg.log");
  };
  const std::string key = "HKCU\\Software\\Karvelo";
  reg({"delete", key, "/f"});  // may be missing: its status is not looked at
  ASSERT_EQ(reg({"add", key, "/v", "TileWidth", "/t", "REG_SZ", "/d", "512", "/f"}), 0);
  ASSERT_EQ(reg({"add", key, "/v", "TileHeight", "/t", "REG_DWORD", "/d", "0", "/f"}), 0);
  ASSERT_EQ(reg({"add", key, "/v", "TileColorDepth", "/t", "REG_DWORD", "/d", "24", "/f"}), 0);
  ASSERT_EQ(reg({"add", key, "/v", "SrcPath", "/t", "REG_EXPAND_SZ", "/d",
                 "%KARVELO_TEST_MAPS%\\Karte.png", "/f"}),
            0);
  ASSERT_EQ(reg({"add", key, "/v", "OutPath", "/t", "REG_SZ", "/d", OnZ(root_ + "/out"), "/f"}), 0);
  setenv("KARVELO_TEST_MAPS", OnZ(root_ + "/maps").c_str(), 1);
  const int status = Cli({"--from-settings"});
  unsetenv("KARVELO_TEST_MAPS");
  reg({"delete", key, "/f"});
  EXPECT_EQ(status, 0) << output_;
  EXPECT_NE(output_.find("the value TileWidth is a REG_SZ value, not a REG_DWORD; 300 is used"),
            std::string::npos)
      << output_;
  EXPECT_NE(output_.find("the value TileHeight is 0, not at least 1; 400 is used"),
            std::string::npos)
      << output_;
  // 1000 × 800 in tiles of 300 × 400: 4 × 2.
  EXPECT_NE(output_.find("8 tiles (4 \u00d7 2) written to " + OnZ(root_ + "/out")),
            std::string::npos)
      << output_;
  EXPECT_TRUE(fs::exists(root_ + "/out/set/Karte_900_400.png"));
}

// Ctrl-C reaches a program under wine as SIGINT. The first stops the run before its next
// tile, a second ends the program at once: both end with exit status 130.
TEST_F(WindowsCliTest, CtrlCTwiceEndsWith130) {
  ASSERT_TRUE(testing::WriteFixturePng(root_ + "/maps/big.png", 6000, 6000));
  const std::string log = root_ + "/log";
  std::vector<std::string> argv = {kWine,          kWindowsCli, "maps\\big.png", "-o", "out",
                                   "--tile-width", "16",        "--tile-height", "16"};
  std::vector<char*> args;
  for (std::string& arg : argv) args.push_back(arg.data());
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addchdir_np(&actions, root_.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT, 0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  // Until the grid is reached: tiles appear.
  for (int i = 0; i < 600 && !fs::exists(root_ + "/out/set/big_0_0.png"); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Back to back: the second arrives while the first is being answered, which ended the
  // program with status 0.
  kill(pid, SIGINT);
  kill(pid, SIGINT);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status)) << ReadText(log);
  EXPECT_EQ(WEXITSTATUS(status), 130) << ReadText(log);
}

TEST_F(WindowsCliTest, TextToAFileIsUtf8) {
  fs::create_directories(root_ + "/K\u00e4se");
  fs::copy_file(root_ + "/maps/Karte.png", root_ + "/K\u00e4se/K\u00e4rtchen.png");
  EXPECT_EQ(Cli({"K\u00e4se\\K\u00e4rtchen.png", "-o", "K\u00e4se\\out", "--tile-width", "500",
                 "--tile-height", "400"}),
            0)
      << output_;
  EXPECT_EQ(output_, "4 tiles (2 \u00d7 2) written to " + OnZ(root_ + "/K\u00e4se/out") + "\n");
}

}  // namespace
}  // namespace karvelo
