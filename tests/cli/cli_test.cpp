// karvelo-cli end to end: the built program run on fixture maps.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "fsutil/folder_lock.h"
#include "fsutil/text_units.h"
#include "settings/file_backend.h"
#include "settings/settings_store.h"
#include "support/gif_builder.h"
#include "support/jar_fixture.h"
#include "support/map_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_inspect.h"

extern char** environ;

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::FileNamesIn;
using testing::ReadBytes;
using testing::ReadCrLfLines;
using testing::ReadPngRgb;
using testing::ReadText;
using testing::WriteBytes;
using testing::WriteFixturePng;
using testing::WriteText;

const std::string kCli = std::string(KARVELO_BINARY_DIR) + "/src/cli/karvelo-cli";

struct CliResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Starts karvelo-cli in `cwd` with stdout and stderr going to files in `capture`. With
// `fileSizeLimit`, every write past that many bytes of a file meets the limit (as `ulimit -f`
// sets it; the program must not die of SIGXFSZ): the program meets a failing file system
// whoever runs the test. With `closedStdout`, standard output is a pipe whose reader is gone.
pid_t Spawn(const std::vector<std::string>& args, const std::string& cwd,
            const std::string& capture, rlim_t fileSizeLimit = RLIM_INFINITY,
            bool closedStdout = false) {
  const std::string outPath = capture + "/stdout";
  const std::string errPath = capture + "/stderr";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(cwd.c_str()) != 0) ::_exit(126);
    if (fileSizeLimit != RLIM_INFINITY) {
      const rlimit limit{fileSizeLimit, fileSizeLimit};
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // The test's own dispositions must not reach the program: it sets its own.
    ::signal(SIGXFSZ, SIG_DFL);
    ::signal(SIGPIPE, SIG_DFL);
    if (!std::freopen(outPath.c_str(), "w", stdout) ||
        !std::freopen(errPath.c_str(), "w", stderr)) {
      ::_exit(126);
    }
    if (closedStdout) {
      int ends[2];
      if (::pipe(ends) != 0 || ::dup2(ends[1], 1) < 0) ::_exit(126);
      ::close(ends[0]);
      ::close(ends[1]);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(kCli.c_str()));
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(kCli.c_str(), argv.data());
    ::_exit(127);
  }
  return pid;
}

CliResult Finish(pid_t pid, const std::string& capture) {
  CliResult result;
  int status = 0;
  if (::waitpid(pid, &status, 0) == pid && WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  result.out = ReadText(capture + "/stdout");
  result.err = ReadText(capture + "/stderr");
  return result;
}

class CliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "maps");
    fs::create_directories(dir_.path() / "capture");
    source_ = dir_.File("maps/north.png");
    out_ = dir_.File("out");
    ASSERT_TRUE(WriteFixturePng(source_, 1000, 800));
    // The program and Save here use a settings file of the test's own, never the user's.
    if (const char* old = std::getenv("XDG_CONFIG_HOME")) oldConfig_ = old;
    ::setenv("XDG_CONFIG_HOME", dir_.File("config").c_str(), 1);
    // The texts as a UTF-8 terminal shows them, whatever locale the tests run in.
    if (const char* old = std::getenv("LC_ALL")) oldLocale_ = old;
    ::setenv("LC_ALL", "C.UTF-8", 1);
  }

  void TearDown() override {
    oldConfig_ ? ::setenv("XDG_CONFIG_HOME", oldConfig_->c_str(), 1)
               : ::unsetenv("XDG_CONFIG_HOME");
    oldLocale_ ? ::setenv("LC_ALL", oldLocale_->c_str(), 1) : ::unsetenv("LC_ALL");
  }

  // Saves `settings` where the program finds them.
  void Save(const SavedSettings& settings) {
    SettingsStore store(std::make_unique<FileBackend>(dir_.File("config")));
    ASSERT_TRUE(store.Save(settings).ok());
  }

  CliResult Run(const std::vector<std::string>& args) {
    return Finish(Spawn(args, dir_.path().string(), dir_.File("capture")), dir_.File("capture"));
  }

  testing::TempDir dir_;
  std::string source_;
  std::string out_;
  std::optional<std::string> oldConfig_;
  std::optional<std::string> oldLocale_;
};

TEST_F(CliTest, HelpListsEveryOptionWithItsDefaultInPlainWords) {
  const CliResult r = Run({"--help"});
  EXPECT_EQ(r.exitCode, 0);
  // The phrases wherever the lines break.
  std::string words;
  for (char c : r.out) {
    if (c == '\n') c = ' ';
    if (c != ' ' || words.empty() || words.back() != ' ') words += c;
  }
  for (const char* text :
       {"SOURCE", "-o, --output DIR", "-c, --calibration FILE", "--tile-width N",
        "(default: 300)", "--tile-height N", "(default: 400)", "--depth DEPTH", "(default: 8)",
        "original, 4, 5, 6, 8 or 24", "--jar VIEWER.jar", "--midlet-name NAME",
        "--from-settings", "--threads N", "from 0 to 1024", "--max-memory MB",
        "(default: 512)", "-q, --quiet", "-h, --help", "--version"}) {
    EXPECT_NE(words.find(text), std::string::npos) << text << "\n" << r.out;
  }
  // Not a terminal: 80 columns, broken between words only. The settings file's path (here a
  // long scratch folder) is one word and may stand alone past them.
  size_t longest = 0;
  for (size_t start = 0, end; start < r.out.size(); start = end + 1) {
    end = std::min(r.out.find('\n', start), r.out.size());
    const std::string line = r.out.substr(start, end - start);
    if (line.find("settings.reg") == std::string::npos) longest = std::max(longest, line.size());
    EXPECT_TRUE(line.empty() || line.back() != ' ') << "'" << line << "'";
  }
  EXPECT_LE(longest, 80u) << r.out;
  EXPECT_GT(longest, 70u) << r.out;
  for (const std::string words : {"--threads N", "--max-memory MB"}) {
    EXPECT_NE(r.out.find(words), std::string::npos) << r.out;
  }
  // No option library's own notation.
  for (const char* notation : {"Positionals", ":UINT", "=0", "[0 - 1024]", "-h,--help", "TEXT"}) {
    EXPECT_EQ(r.out.find(notation), std::string::npos) << notation << "\n" << r.out;
  }
  const CliResult version = Run({"--version"});
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out.rfind("karvelo-cli 0.", 0), 0u) << version.out;
  EXPECT_EQ(std::count(version.out.begin(), version.out.end(), '\n'), 1) << version.out;
}

// Misspelt options, stray words and a bare call: named, with the nearest option and a pointer
// to --help.
TEST_F(CliTest, WrongWordsAreAnsweredWithTheNearestOption) {
  const struct {
    std::vector<std::string> args;
    std::string line;
  } cases[] = {
      {{}, "karvelo-cli: no map given; the least to say is 'karvelo-cli SOURCE --output DIR'"},
      {{"maps/north.png", "-o", "out", "--dept", "8"},
       "karvelo-cli: unknown option '--dept'; did you mean --depth?"},
      {{"maps/north.png", "-o", "out", "--tile-widht=8"},
       "karvelo-cli: unknown option '--tile-widht=8'; did you mean --tile-width?"},
      {{"maps/north.png", "--ouptut", "out"},
       "karvelo-cli: unknown option '--ouptut'; did you mean --output?"},
      {{"maps/north.png", "-o", "out", "--max", "8"},
       "karvelo-cli: unknown option '--max'; did you mean --max-memory?"},
      {{"maps/north.png", "-o", "out", "--colour-mode"},
       "karvelo-cli: unknown option '--colour-mode'"},
      {{"maps/north.png", "-x"}, "karvelo-cli: unknown option '-x'"},
      {{"maps/north.png", "-o"}, "karvelo-cli: --output needs a value"},
      {{"maps/north.png", "-o", "out", "--quiet=yes"}, "karvelo-cli: --quiet takes no value"},
      {{"maps/north.png", "maps/south.png", "-o", "out"},
       "karvelo-cli: one map at a time: 'maps/south.png' follows the source 'maps/north.png'"},
  };
  for (const auto& c : cases) {
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.line;
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
    EXPECT_NE(r.err.find("\nRun 'karvelo-cli --help' for the options.\n"), std::string::npos)
        << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 2) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_FALSE(fs::exists(out_)) << c.line;
  }
  // The forms an option may take, and "--" before a source that starts with "-".
  fs::copy_file(source_, dir_.File("maps/-odd.png"));
  const CliResult forms =
      Run({"-qo", "out", "--depth=24", "--tile-width=500", "--tile-height", "800", "--",
           "maps/-odd.png"});
  ASSERT_EQ(forms.exitCode, 0) << forms.err;
  EXPECT_EQ(forms.out, "");  // -q
  EXPECT_EQ(ReadCrLfLines(out_ + "/-odd.set").lines,
            (std::vector<std::string>{"-odd_0_0.png", "-odd_500_0.png"}));
}

TEST_F(CliTest, CutsTheMapWithRelativePathsMadeAbsolute) {
  WriteBytes(dir_.File("maps/north.map"), {'c', 'a', 'l', '\r', '\n'});
  const CliResult r = Run(
      {"maps/north.png", "--output", "out", "--calibration", "maps/north.map", "--depth", "24"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // A calibration named .map that is not one is copied with a note.
  const std::string note = "calibration 'north.map' is not an OziExplorer map file (its first "
                           "line does not name the format); it is copied as it is";
  EXPECT_EQ(r.out, "8 tiles (4 × 2) written to " + out_ + "\nwarning: " + note + "\n");
  EXPECT_EQ(r.err, "karvelo-cli: warning: " + note + "\n");  // not a terminal: no progress bar
  const auto list = ReadCrLfLines(out_ + "/north.set");
  EXPECT_EQ(list.lines,
            (std::vector<std::string>{"north_0_0.png", "north_300_0.png", "north_600_0.png",
                                      "north_900_0.png", "north_0_400.png", "north_300_400.png",
                                      "north_600_400.png", "north_900_400.png"}));
  const auto last = ReadPngRgb(out_ + "/set/north_900_400.png");
  EXPECT_EQ(std::pair(last.width, last.height), std::pair(100u, 400u));
  EXPECT_EQ(ReadBytes(out_ + "/north.map"), ReadBytes(dir_.File("maps/north.map")));
}

TEST_F(CliTest, OptionsReachTheRun) {
  const CliResult r = Run({source_, "-o", out_, "--tile-width", "500", "--tile-height", "800",
                           "--depth", "24", "--threads", "3", "--quiet"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "");  // --quiet: no summary
  EXPECT_EQ(ReadCrLfLines(out_ + "/north.set").lines,
            (std::vector<std::string>{"north_0_0.png", "north_500_0.png"}));
  const auto tile = ReadPngRgb(out_ + "/set/north_500_0.png");
  ASSERT_TRUE(tile.ok);
  EXPECT_EQ(tile.At(7, 9), testing::FixturePixel(507, 9));
}

// An interlaced GIF is decoded whole: 2000 x 1000 at 8 bits needs about 2 MB.
TEST_F(CliTest, MaxMemoryRefusesAPictureDecodedWholeBeyondItAndRaisingItLetsItThrough) {
  testing::GifDesc gif;
  gif.screenWidth = 2000;
  gif.screenHeight = 1000;
  for (uint32_t i = 0; i < 256; ++i) {
    gif.globalPalette.push_back({static_cast<uint8_t>(i), 0, static_cast<uint8_t>(255 - i)});
  }
  testing::GifFrame frame;
  frame.width = 2000;
  frame.height = 1000;
  frame.interlaced = true;
  for (uint32_t i = 0; i < 2000u * 1000u; ++i)
    frame.indices.push_back(static_cast<uint8_t>(i % 251));
  gif.frames.push_back(frame);
  const std::string source = dir_.File("maps/east.gif");
  WriteBytes(source, testing::BuildGif(gif));

  const CliResult refused = Run({source, "-o", out_, "--max-memory", "1"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_EQ(refused.err, "karvelo-cli: source '" + source +
                             "': gif: the picture needs 2 MB decoded whole; the memory budget "
                             "is 1 MB (raise it with --max-memory)\n");
  EXPECT_EQ(FileNamesIn(out_ + "/set").size(), 0u);

  const CliResult raised = Run({source, "-o", out_, "--max-memory", "8", "--quiet"});
  ASSERT_EQ(raised.exitCode, 0) << raised.err;
  EXPECT_EQ(FileNamesIn(out_ + "/set").size(), 21u);  // 7 × 3 tiles
}

TEST_F(CliTest, UsageErrorsExitWithTwoAndTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string message;
    long lines = 1;  // a missing settings file adds a warning
  };
  const std::string longName(270, 'n');
  // Files the run would read only after cutting: refused before anything is written.
  WriteText(dir_.File("maps/text.jar"), "not a zip archive, though long enough to hold one's end");
  WriteText(dir_.File("maps/locked.map"), "calibration");
  WriteText(dir_.File("maps/NORTH.SET"), "calibration named like the tile list");
  ::chmod(dir_.File("maps/locked.map").c_str(), 0);
  const bool root = ::geteuid() == 0;  // reads whatever the mode says
  const std::string maps = dir_.File("maps");
  std::vector<Case> cases = {
      {{"maps/north.png", "-o", "out", "--tile-width", "0"}, "--tile-width must be at least 1"},
      {{"maps/north.png", "-o", "out", "--tile-height", "0"}, "--tile-height must be at least 1"},
      {{"maps/north.png", "-o", "out", "--depth", "7"},
       "--depth must be original, 4, 5, 6, 8 or 24"},
      {{"maps/north.png", "-o", "out", "--midlet-name", "X"}, "--jar"},
      {{"maps/north.png", "-o", "out", "--jar", "v.jar", "--midlet-name", std::string(256, 'm')},
       "at most 255"},
      {{"maps/north.png", "-o", "out", "--jar", "v.jar", "--midlet-name", "A\nB"}, "line break"},
      {{"maps/north.png", "-o", "out/" + longName}, "at most 259"},
      {{"maps/north.png", "-o", "out", "-c", "maps/NORTH.SET"},
       "the tile list '" + out_ + "/north.set' and the calibration copy '" + out_ +
           "/NORTH.SET' would have the same name"},
      {{"maps/north.png"}, "--output is required"},
      {{"-o", "out"}, "SOURCE is required"},
      {{"-o", "out", "--from-settings"}, "SOURCE is required (the settings hold none)", 2},
      {{"maps/north.png", "-o", "out", "--tile-width", "many"},
       "--tile-width must be a whole number, at least 1, not 'many'"},
      {{"maps/north.png", "-o", "out", "--tile-height", "99999999999"},
       "--tile-height must be at most 2147483647, not 99999999999"},
      {{"maps/north.png", "-o", "out", "--threads", "-1"},
       "--threads must be from 0 to 1024, not -1"},
      {{"maps/north.png", "-o", "out", "--max-memory", "0"},
       "--max-memory must be from 1 to 16777216, not 0"},
      {{"maps/north.png", "-o", "out", "-c", "maps/missing.map"},
       "--calibration '" + maps + "/missing.map' does not exist"},
      {{"maps/north.png", "-o", "out", "-c", "maps"},
       "--calibration '" + maps + "' is not a regular file"},
      {{"maps/north.png", "-o", "out", "--jar", "maps/missing.jar"},
       "--jar '" + maps + "/missing.jar' does not exist"},
      {{"maps/north.png", "-o", "out", "--jar", "maps/text.jar"},
       "--jar '" + maps + "/text.jar' is not a zip archive"},
      {{"maps/north.png", "-o", "out", "--jar", "/dev/null"},
       "--jar '/dev/null' is not a regular file"},
      // Found before cutting, not after it.
      {{"maps/north.png", "-o", "out", "-c", "maps/set"},
       "the tile folder '" + out_ + "/set' and the calibration copy '" + out_ + "/set'"},
      {{"maps/north.png", "-o", "out", "--jar", "maps/set"},
       "the tile folder '" + out_ + "/set' and the new JAR '" + out_ + "/set'"},
      {{"maps/north.png", "-o", "out", "-c", "maps/huge.map"},
       "the calibration file '" + maps + "/huge.map' is 4294967296 bytes long; at most 1 MiB"},
  };
  // A calibration file copied into set would fill it; a viewer JAR must look like one.
  fs::copy_file(std::string(KARVELO_SOURCE_DIR) + "/data/sample/viewer.jar", maps + "/set");
  {
    std::ofstream huge(maps + "/huge.map", std::ios::binary);
  }
  fs::resize_file(maps + "/huge.map", uintmax_t{4} << 30);  // sparse: no disk taken
  if (!root) {
    cases.push_back({{"maps/north.png", "-o", "out", "-c", "maps/locked.map"},
                     "--calibration '" + maps + "/locked.map' cannot be read: Permission denied"});
  }
  for (const Case& c : cases) {
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    EXPECT_EQ(r.err.rfind("karvelo-cli: ", 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), c.lines) << r.err;
    EXPECT_FALSE(fs::exists(out_)) << c.message;
  }
}

// Path limits count characters: 180 Cyrillic letters are 360 bytes of UTF-8, but fewer than
// the 259 characters a path may have.
TEST_F(CliTest, PathLimitsCountCharactersNotBytes) {
  std::string letters;
  for (int i = 0; i < 60; ++i) letters += "\u0436";
  const std::string out = dir_.File(letters + "/" + letters + "/" + letters);
  ASSERT_LT(TextCharacters(out), 259u);
  ASSERT_GT(out.size(), 259u);
  const CliResult r = Run({"maps/north.png", "-o", out, "--quiet"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_TRUE(fs::exists(out + "/north.set"));
  // One name of 130 letters is 260 bytes, more than the file system takes: the refusal names
  // the path's length.
  std::string name;
  for (int i = 0; i < 130; ++i) name += "\u0436";
  const std::string tooLong = dir_.File(name);
  const CliResult refused = Run({"maps/north.png", "-o", tooLong, "--quiet"});
  EXPECT_EQ(refused.exitCode, 1);
  EXPECT_NE(refused.err.find("File name too long (the path is " +
                             std::to_string(TextCharacters(tooLong)) + " characters long)"),
            std::string::npos)
      << refused.err;
}

TEST_F(CliTest, EachFailureIsOneClearLine) {
  std::vector<uint8_t> badPng = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  badPng.resize(64, 0);
  WriteBytes(dir_.File("maps/bad.png"), badPng);
  WriteBytes(dir_.File("file"), {'x'});
  ASSERT_TRUE(WriteFixturePng(dir_.File("maps/small.png"), 100, 100));
  WriteBytes(dir_.File("maps/damaged.jar"),
             {'P', 'K', 5, 6, 0, 0, 0, 0, 1, 0, 1, 0, 46, 0, 0, 0, 0, 1, 0, 0, 0, 0});
  struct Case {
    std::vector<std::string> args;
    std::string line;
    bool summary;  // the grid was reached, so the tiles are on disk
  };
  const Case cases[] = {
      // Its signature passes the check before cutting; its header does not.
      {{"maps/bad.png", "-o", "out"}, "karvelo-cli: source '" + dir_.File("maps/bad.png") + "': ",
       false},
      {{"maps/north.png", "-o", "file/out"},
       "karvelo-cli: cannot make output folder '" + dir_.File("file/out") + "': Not a directory\n",
       false},
      // The end record is there, the central directory it points to is not: only the JAR
      // step finds out, after the map was cut.
      {{"maps/small.png", "-o", "out", "--jar", "maps/damaged.jar"},
       "karvelo-cli: JAR step failed: ",
       true},
  };
  for (const Case& c : cases) {
    fs::remove_all(out_);
    const CliResult r = Run(c.args);
    EXPECT_EQ(r.exitCode, 1) << c.line;
    EXPECT_EQ(r.err.rfind(c.line, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
    EXPECT_EQ(r.out == "1 tile (1 × 1) written to " + out_ + "\n", c.summary) << r.out;
  }
}

// A source that cannot be cut is refused before any folder is made: exit 2, one line naming
// the file and why, nothing on disk.
TEST_F(CliTest, SourceThatCannotBeCutMakesNothing) {
  WriteText(dir_.File("maps/notes.png"), "a text file, though named like a picture\n");
  WriteText(dir_.File("maps/empty.png"), "");
  fs::copy_file(source_, dir_.File("maps/locked.png"));
  ::chmod(dir_.File("maps/locked.png").c_str(), 0);
  const std::string maps = dir_.File("maps");
  std::vector<std::pair<std::string, std::string>> cases = {
      {"maps/missing.png", maps + "/missing.png' does not exist"},
      {"maps/empty.png", maps + "/empty.png' is empty"},
      {"maps/notes.png", maps + "/notes.png' is not a picture in a format Karvelo reads"},
      {"maps", maps + "' is not a regular file"},
      {"/dev/null", "/dev/null' is not a regular file"},
  };
  if (::geteuid() != 0) {  // root reads whatever the mode says
    cases.emplace_back("maps/locked.png", maps + "/locked.png' cannot be read: Permission denied");
  }
  for (const auto& [source, reason] : cases) {
    for (const bool fromSettings : {false, true}) {
      std::vector<std::string> args = {source, "-o", "out"};
      if (fromSettings) {
        SavedSettings saved;
        saved.srcPath = source == "/dev/null" ? source : dir_.File(source);
        saved.outPath = out_;
        Save(saved);
        args = {"--from-settings"};
      }
      const CliResult r = Run(args);
      EXPECT_EQ(r.exitCode, 2) << source;
      EXPECT_EQ(r.err, "karvelo-cli: source '" + reason +
                           (fromSettings ? " (from the settings)" : "") + "\n");
      EXPECT_EQ(r.out, "");
      EXPECT_FALSE(fs::exists(out_)) << source;
    }
  }
}

// What the calibration tells: the area and its warnings after the summary's first line, the
// warnings on stderr too, in the locale's signs; the copy as it was and the exit status 0.
TEST_F(CliTest, CalibrationWarningsAndAreaFollowTheSummary) {
  // Only the sizes take the terminal's sign: the file's name is shown as it is.
  const std::string calibration = dir_.File("maps/nord×.map");
  fs::copy_file(std::string(KARVELO_TEST_DATA) + "/calibration/north-2000x1600.map", calibration);
  for (const auto& [locale, times, area] :
       {std::tuple{"C.UTF-8", "×", "N 61.16°–61.25°, E 24.50°–24.70°"},
        std::tuple{"C", "x", "N 61.16deg-61.25deg, E 24.50deg-24.70deg"}}) {
    ::setenv("LC_ALL", locale, 1);
    const CliResult r = Run({source_, "-o", out_, "-c", calibration});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const std::string warning = "calibration 'nord×.map' was made for an image of 2000 " +
                                std::string(times) + " 1600 pixels; the source has 1000 " +
                                times + " 800";
    EXPECT_EQ(r.out, "8 tiles (4 " + std::string(times) + " 2) written to " + out_ +
                         "\narea " + area + "\nwarning: " + warning + "\n");
    EXPECT_EQ(r.err, "karvelo-cli: warning: " + warning + "\n");
    EXPECT_EQ(ReadBytes(out_ + "/nord×.map"), ReadBytes(calibration));
  }
}

// The summary's sign for the grid follows the locale's character set.
TEST_F(CliTest, SummaryWritesTheLocalesSign) {
  for (const auto& [locale, line] :
       {std::pair{"C.UTF-8", "8 tiles (4 × 2) written to "}, std::pair{"C", "8 tiles (4 x 2) written to "},
        std::pair{"POSIX", "8 tiles (4 x 2) written to "}}) {
    ::setenv("LC_ALL", locale, 1);
    const CliResult r = Run({source_, "-o", out_});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, line + out_ + "\n") << locale;
  }
}

// Every tile, list line and JAR of a run that meets a full file system: the run ends at once,
// failed, with the system's reason; the list names exactly the whole tiles on disk; an earlier
// JAR stays until a whole new one replaces it; the viewer JAR is only read.
TEST_F(CliTest, FullFileSystemEndsTheRunAndLeavesTheFolderConsistent) {
  const std::string viewer = std::string(KARVELO_SOURCE_DIR) + "/data/sample/viewer.jar";
  const auto viewerBytes = ReadBytes(viewer);
  const std::vector<std::string> map = {"maps/north.png", "-o", "out", "--depth", "24"};
  // The sizes of a run that has room: each case's limit lies between two of them.
  ASSERT_EQ(Run({"maps/north.png", "-o", "out", "--depth", "24", "--jar", viewer}).exitCode, 0);
  uintmax_t smallestTile = UINTMAX_MAX;
  uintmax_t largestTile = 0;
  for (const std::string& name : FileNamesIn(out_ + "/set")) {
    const uintmax_t size = fs::file_size(out_ + "/set/" + name);
    smallestTile = std::min(smallestTile, size);
    largestTile = std::max(largestTile, size);
  }
  const uintmax_t jarSize = fs::file_size(out_ + "/viewer.jar");
  ASSERT_LT(largestTile + 4096, jarSize);

  struct Case {
    const char* what;
    std::vector<std::string> args;
    rlim_t limit;
  };
  const std::vector<std::string> tinyTiles = {
      "maps/north.png", "-o", "out", "--depth", "24", "--tile-width", "4", "--tile-height", "4"};
  const Case cases[] = {
      {"tiles", map, static_cast<rlim_t>(smallestTile + largestTile) / 2},
      {"list", tinyTiles, 2000},  // each tile fits; the list outgrows the limit
      {"jar",
       {"maps/north.png", "-o", "out", "--depth", "24", "--jar", viewer},
       static_cast<rlim_t>(largestTile + 4096)},
  };
  const std::vector<unsigned char> earlierJar = {'e', 'a', 'r', 'l', 'i', 'e', 'r'};
  for (const Case& c : cases) {
    for (const char* threads : {"1", "2", "4"}) {
      SCOPED_TRACE(std::string(c.what) + ", threads " + threads);
      fs::remove_all(out_);
      fs::create_directories(out_);
      WriteBytes(out_ + "/viewer.jar", earlierJar);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {"--threads", threads});
      const std::string capture = dir_.File("capture");
      const CliResult r = Finish(Spawn(args, dir_.path().string(), capture, c.limit), capture);
      EXPECT_EQ(r.exitCode, 1) << r.err;
      EXPECT_NE(r.err.find(": File too large\n"), std::string::npos) << r.err;

      const auto list = ReadCrLfLines(out_ + "/north.set");
      ASSERT_TRUE(list.ok) << "the list ends in a cut line";
      std::vector<std::string> listed = list.lines;
      std::sort(listed.begin(), listed.end());
      EXPECT_EQ(FileNamesIn(out_ + "/set"), listed) << "list and tiles differ";
      for (const std::string& name : listed) {
        EXPECT_TRUE(ReadPngRgb(out_ + "/set/" + name).ok) << name;
      }
      EXPECT_EQ(ReadBytes(out_ + "/viewer.jar"), earlierJar);
      EXPECT_EQ(ReadBytes(viewer), viewerBytes);
      // No temporary file and no working folder stays.
      EXPECT_EQ(FileNamesIn(out_), (std::vector<std::string>{"north.set", "viewer.jar"}));
      EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 3);
    }
  }
}

// Every refusal before cutting exits 2: a second run into a folder that a run is writing into
// too.
TEST_F(CliTest, SecondRunIntoAFolderBeingWrittenExitsWithTwo) {
  fs::create_directories(out_);
  FolderLock otherRun;
  ASSERT_TRUE(otherRun.Acquire(out_));
  const CliResult r = Run({"maps/north.png", "-o", "out"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "karvelo-cli: another run is writing into the output folder '" + out_ + "'\n");
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(std::distance(fs::directory_iterator(out_), fs::directory_iterator()), 0);
}

// The summary is lost on a closed standard output; the run is not.
TEST_F(CliTest, ClosedStandardOutputLeavesTheExitStatusOfACompleteRun) {
  const std::string capture = dir_.File("capture");
  const CliResult r = Finish(Spawn({"maps/north.png", "-o", "out", "--depth", "24"},
                                   dir_.path().string(), capture, RLIM_INFINITY, true),
                             capture);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(ReadCrLfLines(out_ + "/north.set").lines.size(), 8u);
}

TEST_F(CliTest, RebuildsTheViewerJarOrSaysWhyNot) {
  const std::string viewer = std::string(KARVELO_SOURCE_DIR) + "/data/sample/viewer.jar";
  CliResult r = Run(
      {"maps/north.png", "-o", "out", "--jar", viewer, "--midlet-name", "North", "--depth", "24"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out, "8 tiles (4 × 2) written to " + out_ + "; JAR " + out_ + "/viewer.jar (" +
                       std::to_string(fs::file_size(out_ + "/viewer.jar")) + " bytes)\n");
  const testing::ZipLayout jar = testing::InspectZip(testing::ReadBytes(out_ + "/viewer.jar"));
  ASSERT_EQ(jar.error, "");
  std::vector<std::string> names;
  for (const testing::ZipCentralRecord& record : jar.centrals) names.push_back(record.name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "META-INF/MANIFEST.MF", "demo/viewer/ViewerMidlet.class",
                       "demo/viewer/MapCanvas.class", "resources/about.txt", "resources/world.set",
                       "resources/set/north_0_0.png", "resources/set/north_300_0.png",
                       "resources/set/north_600_0.png", "resources/set/north_900_0.png",
                       "resources/set/north_0_400.png", "resources/set/north_300_400.png",
                       "resources/set/north_600_400.png", "resources/set/north_900_400.png"}));
  bool inflated = false;
  const std::string manifest = testing::InflateRaw(jar.locals.at(0).data, inflated);
  EXPECT_NE(manifest.find("\r\nMIDlet-Name: North\r\n"), std::string::npos) << manifest;

  // A JAD beside the viewer gets a new one beside the new JAR, named in the summary; one that
  // disagrees with the manifest is a warning that leaves the exit status alone.
  fs::copy_file(viewer, dir_.File("maps/viewer.jar"));
  testing::WriteText(dir_.File("maps/viewer.jad"),
                     "MIDlet-Name: Demo Map Viewer\nMIDlet-Vendor: Karvelo sample data\n"
                     "MIDlet-Version: 0.9\nMIDlet-Jar-URL: viewer.jar\nMIDlet-Jar-Size: 1\n");
  r = Run({"maps/north.png", "-o", "out", "--jar", "maps/viewer.jar", "--depth", "24"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "karvelo-cli: warning: viewer.jad gives MIDlet-Version '0.9', the JAR's "
                   "manifest '1.0.0'; phones refuse such a pair\n");
  const std::string size = std::to_string(fs::file_size(out_ + "/viewer.jar"));
  EXPECT_EQ(r.out, "8 tiles (4 × 2) written to " + out_ + "; JAR " + out_ + "/viewer.jar (" +
                       size + " bytes); JAD " + out_ + "/viewer.jad\n");
  EXPECT_NE(testing::ReadText(out_ + "/viewer.jad").find("\nMIDlet-Jar-Size: " + size + "\n"),
            std::string::npos);

  // A name held twice is carried with a warning, the output whole; a MIDlet name that has no
  // manifest to go into fails the JAR step.
  const std::string twice = dir_.File("twice.jar");
  ASSERT_TRUE(testing::WriteFixtureJar(twice, {{"META-INF/MANIFEST.MF", "MIDlet-Name: V\r\n"},
                                               {"a.class", "1"},
                                               {"a.class", "2"}}));
  r = Run({"maps/north.png", "-o", "out", "--jar", twice, "--midlet-name", "North", "-q"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.err, "karvelo-cli: warning: the viewer JAR holds 'a.class' 2 times; each is carried "
                   "over, and a phone may read any of them\n");
  const std::string bare = dir_.File("bare.jar");
  ASSERT_TRUE(testing::WriteFixtureJar(bare, {{"a.class", "1"}}));
  r = Run({"maps/north.png", "-o", "out", "--jar", bare, "--midlet-name", "North", "-q"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.err, "karvelo-cli: JAR step failed: the viewer JAR has no manifest "
                   "(META-INF/MANIFEST.MF) to take the MIDlet name 'North'\n");
  EXPECT_FALSE(fs::exists(out_ + "/bare.jar"));

  // The viewer JAR inside the output folder would be replaced by its own rebuild: refused
  // before cutting.
  fs::copy_file(viewer, out_ + "/viewer.jar", fs::copy_options::overwrite_existing);
  r = Run({"maps/north.png", "-o", "out", "--jar", "out/viewer.jar", "--depth", "24"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err, "karvelo-cli: the new JAR '" + out_ +
                       "/viewer.jar' would replace the viewer JAR '" + out_ + "/viewer.jar'\n");
  EXPECT_EQ(ReadBytes(out_ + "/viewer.jar"), ReadBytes(viewer));
}

TEST_F(CliTest, InterruptTerminateAndHangupStopBeforeTheNextTile) {
  // 1 × 1 tiles: far more tiles than the run makes before the signal arrives.
  ASSERT_TRUE(WriteFixturePng(source_, 300, 300));
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    SCOPED_TRACE(signal);
    fs::remove_all(out_);
    const std::string capture = dir_.File("capture");
    const pid_t pid = Spawn(
        {"maps/north.png", "-o", "out", "--tile-width", "1", "--tile-height", "1", "--depth", "24"},
        dir_.path().string(), capture);
    ASSERT_GT(pid, 0);
    // Signal once the grid has begun, that is once the list names a tile.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
      std::error_code error;
      const auto size = fs::file_size(out_ + "/north.set", error);
      if (!error && size > 0) break;
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, WNOHANG), 0) << ReadText(capture + "/stderr");
      ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the run never reached its grid";
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(::kill(pid, signal), 0);
    const CliResult r = Finish(pid, capture);
    EXPECT_EQ(r.exitCode, 130) << r.err;
    const auto list = ReadCrLfLines(out_ + "/north.set");
    ASSERT_TRUE(list.ok);
    const size_t made = list.lines.size();
    EXPECT_GT(made, 0u);
    EXPECT_LT(made, 90000u);
    EXPECT_EQ(FileNamesIn(out_ + "/set").size(), made);
    EXPECT_EQ(r.out, "stopped: " + std::to_string(made) +
                         " of 90000 tiles (300 × 300) written to " + out_ + "\n");
  }
}

TEST_F(CliTest, FromSettingsTakesWhatNoOptionGives) {
  const std::string viewer = std::string(KARVELO_SOURCE_DIR) + "/data/sample/viewer.jar";
  const std::string store = dir_.File("config/Karvelo/settings.reg");
  WriteBytes(dir_.File("maps/north.map"), {'c', 'a', 'l'});
  SavedSettings saved;
  saved.srcPath = source_;
  saved.outPath = out_;
  saved.calibrPath = dir_.File("maps/north.map");
  saved.tileWidth = 500;
  saved.tileHeight = 800;
  saved.tileColorDepth = 24;
  saved.mapsInJar = true;
  saved.jarPath = viewer;
  saved.midletName = "Saved Name";
  Save(saved);
  ASSERT_TRUE(fs::exists(store));

  // The help says where the settings are.
  CliResult r = Run({"--help"});
  EXPECT_NE(r.out.find(store), std::string::npos) << r.out;

  r = Run({"--from-settings"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::string note = "calibration 'north.map' is not an OziExplorer map file (its first "
                           "line does not name the format); it is copied as it is";
  EXPECT_EQ(r.err, "karvelo-cli: warning: " + note + "\n");
  EXPECT_EQ(r.out, "2 tiles (2 × 1) written to " + out_ + "; JAR " + out_ + "/viewer.jar (" +
                       std::to_string(fs::file_size(out_ + "/viewer.jar")) + " bytes)\n" +
                       "warning: " + note + "\n");
  EXPECT_EQ(ReadBytes(out_ + "/north.map"), ReadBytes(saved.calibrPath));
  const testing::ZipLayout jar = testing::InspectZip(testing::ReadBytes(out_ + "/viewer.jar"));
  ASSERT_EQ(jar.error, "");
  bool inflated = false;
  const std::string manifest = testing::InflateRaw(jar.locals.at(0).data, inflated);
  EXPECT_NE(manifest.find("\r\nMIDlet-Name: Saved Name\r\n"), std::string::npos) << manifest;

  // Options given win; an empty --jar turns the saved JAR off. The settings stay as they were.
  const std::string before = ReadText(store);
  r = Run({"--from-settings", "-o", "other", "--tile-width", "1000", "--jar", ""});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(r.out,
            "1 tile (1 × 1) written to " + dir_.File("other") + "\nwarning: " + note + "\n");
  EXPECT_FALSE(fs::exists(dir_.File("other/viewer.jar")));
  EXPECT_EQ(ReadText(store), before);

  // Without --from-settings nothing is taken from them.
  r = Run({"-o", "out"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_EQ(r.err.rfind("karvelo-cli: SOURCE is required\n", 0), 0u) << r.err;

  // A saved choice the command line cannot take is refused, naming where it came from.
  saved.tileColorDepth = 16;
  Save(saved);
  r = Run({"--from-settings"});
  EXPECT_EQ(r.exitCode, 2);
  EXPECT_NE(r.err.find("not 16 (from the settings)"), std::string::npos) << r.err;

  // A saved text too long for its field is refused with its length, not taken for missing.
  saved.tileColorDepth = 24;
  const struct {
    std::string SavedSettings::*field;
    size_t length;
    std::string message;
  } overlong[] = {
      {&SavedSettings::srcPath, 300, "SOURCE in the settings (SrcPath) is 300 characters long"},
      {&SavedSettings::calibrPath, 260,
       "--calibration in the settings (CalibrPath) is 260 characters"},
      {&SavedSettings::midletName, 256,
       "--midlet-name in the settings (MidletName) is 256 characters"},
  };
  for (const auto& c : overlong) {
    SavedSettings edited = saved;
    edited.*c.field = "/" + std::string(c.length - 1, 'x');
    Save(edited);
    r = Run({"--from-settings"});
    EXPECT_EQ(r.exitCode, 2) << c.message;
    EXPECT_EQ(r.err.rfind("karvelo-cli: " + c.message, 0), 0u) << r.err;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
  }
}

TEST_F(CliTest, FromSettingsWarnsOfSettingsItCannotRead) {
  const std::string store = dir_.File("config/Karvelo/settings.reg");
  const struct {
    std::optional<std::string> file;
    std::string why;
  } cases[] = {
      {std::nullopt, "No such file or directory"},
      {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n\"TileWidth\"=word:1\n\n",
       "line 4: unknown value type"},
  };
  for (const auto& c : cases) {
    if (c.file) {
      fs::create_directories(dir_.File("config/Karvelo"));
      WriteText(store, *c.file);
    }
    fs::remove_all(out_);
    const CliResult r = Run({"maps/north.png", "-o", "out", "--from-settings", "--depth", "24"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "karvelo-cli: warning: cannot read the settings '" + store + "': " + c.why +
                         "; using the defaults\n");
    EXPECT_EQ(r.out, "8 tiles (4 × 2) written to " + out_ + "\n");  // the default 300 × 400
    if (c.file) {
      EXPECT_EQ(ReadText(store), *c.file);  // a load never writes
    }
  }
}

}  // namespace
}  // namespace karvelo
