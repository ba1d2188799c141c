#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <filesystem>
#include <ostream>

#include "cli/input_files.h"
#include "fsutil/path_parts.h"
#include "fsutil/utf8_path.h"
#include "settings/settings_store.h"
#include "tiling/tile_choices.h"

namespace karvelo::cli {
namespace {

constexpr const char* kProgram = "karvelo-cli";

struct Usage {
  std::string message;
};

// Checks one path field: not empty when required, absolute, within the record's limit.
std::optional<Usage> TakePath(const char* what, const std::string& given, bool required,
                              std::string& field) {
  if (given.empty()) {
    if (required) return Usage{std::string(what) + " must not be empty"};
    field.clear();
    return std::nullopt;
  }
  field = AbsolutePath(given);
  if (field.size() > kMaxPathChars) {
    return Usage{std::string(what) + ": '" + field + "' is " + std::to_string(field.size()) +
                 " bytes long; at most " + std::to_string(kMaxPathChars) + " are allowed"};
  }
  return std::nullopt;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(PathOfUtf8(path), error);
  if (error) absolute = PathOfUtf8(path);
  std::filesystem::path result;
  for (const std::filesystem::path& part : absolute) {
    if (part == "." || part.empty()) continue;
    result /= part;
  }
  std::string text = Utf8OfPath(result);
  // A trailing separator says nothing more; the run joins names itself. The root keeps its
  // own ("/", "C:\\").
  const size_t root = Utf8OfPath(result.root_path()).size();
  while (text.size() > std::max<size_t>(root, 1) && IsPathSeparator(text.back())) text.pop_back();
  return text;
}

std::optional<CliRequest> ParseCommandLine(int argc, const char* const* argv, std::ostream& out,
                                           std::ostream& err, int& exitCode) {
  const JobSettings initial;
  std::string source;
  std::string output;
  std::string calibration;
  int32_t tileWidth = initial.TileWidth;
  int32_t tileHeight = initial.TileHeight;
  std::string depth = std::to_string(initial.TileColorDepth);
  std::string jar;
  std::string midletName;
  bool fromSettings = false;
  bool quiet = false;
  unsigned threads = 0;
  uint64_t maxMemoryMb = DecodeControl::kDefaultMemoryBudget >> 20;

  CLI::App app{
      "Cuts a map image into PNG tiles for the phone map viewer: writes the tiles to "
      "DIR/set, the tile list DIR/<name>.set, a copy of the calibration file and, with "
      "--jar, a rebuilt viewer JAR with the map inside.",
      kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + KARVELO_VERSION);
  // The same options everywhere: on Windows CLI11 would take "/x" for an option, and a path
  // such as "/maps/north.png" with it.
  app.allow_windows_style_options(false);
  // SOURCE and --output are required, but --from-settings may supply them: checked below.
  CLI::Option* sourceOption =
      app.add_option("SOURCE", source,
                     "Map image (BMP, JPEG, PNG, GIF, TIFF, TGA, PCX, ICO, WBMP, WMF); required "
                     "unless --from-settings finds one")
          ->type_name("FILE");
  CLI::Option* outputOption =
      app.add_option("-o,--output", output,
                     "Output folder (made when missing); required unless --from-settings "
                     "finds one")
          ->type_name("DIR");
  CLI::Option* calibrationOption =
      app.add_option("-c,--calibration", calibration,
                     "Calibration file copied into the output folder (default: none)")
          ->type_name("FILE");
  CLI::Option* widthOption =
      app.add_option("--tile-width", tileWidth, "Tile width in pixels, at least 1")
          ->capture_default_str()
          ->type_name("N");
  CLI::Option* heightOption =
      app.add_option("--tile-height", tileHeight, "Tile height in pixels, at least 1")
          ->capture_default_str()
          ->type_name("N");
  CLI::Option* depthOption =
      app.add_option("--depth", depth,
                     "Tile colour depth: " + DepthChoiceNames("|", "|") + " bits per pixel")
          ->capture_default_str()
          ->type_name("DEPTH");
  CLI::Option* jarOption =
      app.add_option("--jar", jar,
                     "Viewer JAR to rebuild with the map inside, written to the output folder "
                     "(default: none, no JAR; an empty VIEWER.jar: no JAR, whatever the "
                     "settings hold)")
          ->type_name("VIEWER.jar");
  CLI::Option* midletNameOption =
      app.add_option("--midlet-name", midletName,
                     "New MIDlet name for the rebuilt JAR's manifest (default: keep the name)")
          ->type_name("NAME");
  const std::string store = SettingsLocation();
  app.add_flag("--from-settings", fromSettings,
               "Take the source, output folder, calibration file, tile size, depth and JAR "
               "choice (path and MIDlet name) that the dialog saved in " +
                   (store.empty() ? std::string("the settings file") : "'" + store + "'") +
                   " where no option gives them");
  app.add_option("--threads", threads,
                 "Threads that lower and save tiles while the next ones are cut; 1 does every "
                 "step in turn on one thread (default: 0, one per core)")
      ->check(CLI::Range(0u, 1024u))
      ->capture_default_str()
      ->type_name("N");
  app.add_option("--max-memory", maxMemoryMb,
                 "Memory budget in MB: the most a picture decoded whole (progressive JPEG, "
                 "interlaced PNG and GIF, ICO, WBMP, WMF) may take, and four times the most one "
                 "band of rows may take; larger pictures are refused before decoding")
      ->check(CLI::Range(uint64_t{1}, uint64_t{1} << 24))
      ->capture_default_str()
      ->type_name("MB");
  app.add_flag("-q,--quiet", quiet, "No progress bar and no summary; errors and warnings only");
  app.footer(
      "Exit status: 0 completed, 1 failed or output incomplete, 2 usage error, 130 stopped (Ctrl-C "
      "stops before the "
      "next tile; a second Ctrl-C ends at once).");

  try {
    app.parse(argc, argv);
  } catch (const CLI::Success& e) {
    exitCode = app.exit(e, out, err);
    return std::nullopt;
  } catch (const CLI::ParseError& e) {
    err << kProgram << ": " << e.what() << "\n"
        << "Run '" << kProgram << " --help' for the options.\n";
    exitCode = kExitUsage;
    return std::nullopt;
  }

  auto refuse = [&](const std::string& message) {
    err << kProgram << ": " << message << "\n";
    exitCode = kExitUsage;
    return std::nullopt;
  };

  // What no option gives comes from the saved settings with --from-settings, otherwise from a
  // fresh record (whose texts are empty).
  JobSettings saved;
  std::vector<OverlongSetting> overlong;
  if (fromSettings) {
    if (const std::string problem = SettingsProblem(); !problem.empty()) {
      err << kProgram << ": warning: cannot read the settings '" << store << "': " << problem
          << "; using the defaults\n";
    }
    LoadSettings(saved, &overlong);
  }
  // A saved text too long for its field loads as empty; one that the run would take is refused
  // with its length rather than taken for missing.
  const auto overlongProblem = [&](const char* what,
                                   const char* valueName) -> std::optional<Usage> {
    for (const OverlongSetting& value : overlong) {
      if (value.name != valueName) continue;
      return Usage{std::string(what) + " in the settings (" + value.name + ") is " +
                   std::to_string(value.length) + " bytes long; at most " +
                   std::to_string(value.limit) + " are allowed"};
    }
    return std::nullopt;
  };
  const auto given = [](const CLI::Option* option) { return option->count() > 0; };
  const std::string fromStore = " (from the settings)";
  const std::string savedJar = saved.MapsInJAR != 0 ? saved.JARPath : std::string();

  CliRequest request;
  JobSettings& settings = request.settings;
  request.quiet = quiet;
  request.threads = threads;
  request.maxMemoryMb = maxMemoryMb;
  const struct {
    const char* what;
    const char* valueName;  // in the settings
    const CLI::Option* option;
    const std::string& given;
    const std::string& saved;
    bool required;
    bool readAtEnd;  // read only after the map is cut
    std::string& field;
  } paths[] = {
      {"SOURCE", "SrcPath", sourceOption, source, saved.SrcPath, true, false, settings.SrcPath},
      {"--output", "OutPath", outputOption, output, saved.OutPath, true, false, settings.OutPath},
      {"--calibration", "CalibrPath", calibrationOption, calibration, saved.CalibrPath, false, true,
       settings.CalibrPath},
      {"--jar", "JARPath", jarOption, jar, savedJar, false, true, settings.JARPath}};
  bool pathGiven[std::size(paths)] = {};
  for (size_t i = 0; i < std::size(paths); ++i) {
    const auto& path = paths[i];
    const bool isGiven = pathGiven[i] = given(path.option);
    // The saved JAR path counts only when the saved choice is to rebuild the JAR.
    const bool savedCounts = path.option != jarOption || saved.MapsInJAR != 0;
    if (!isGiven && savedCounts) {
      if (std::optional<Usage> usage = overlongProblem(path.what, path.valueName)) {
        return refuse(usage->message);
      }
    }
    if (!isGiven && path.required && path.saved.empty()) {
      return refuse(std::string(path.what) + " is required" +
                    (fromSettings ? " (the settings hold none)" : ""));
    }
    if (std::optional<Usage> usage =
            TakePath(path.what, isGiven ? path.given : path.saved, path.required, path.field)) {
      return refuse(usage->message + (isGiven ? "" : fromStore));
    }
  }
  if (!given(widthOption)) tileWidth = saved.TileWidth;
  if (!given(heightOption)) tileHeight = saved.TileHeight;
  if (!IsTileSideUsable(tileWidth)) {
    return refuse("--tile-width must be at least 1, not " + std::to_string(tileWidth) +
                  (given(widthOption) ? "" : fromStore));
  }
  if (!IsTileSideUsable(tileHeight)) {
    return refuse("--tile-height must be at least 1, not " + std::to_string(tileHeight) +
                  (given(heightOption) ? "" : fromStore));
  }
  settings.TileWidth = tileWidth;
  settings.TileHeight = tileHeight;
  if (given(depthOption)) {
    const DepthChoice* depthChoice = FindDepthChoiceByName(depth);
    if (depthChoice == nullptr)
      return refuse("--depth must be " + DepthChoiceNames() + ", not '" + depth + "'");
    settings.TileColorDepth = depthChoice->value;
  } else {
    // A depth that no list offers can only come from an edited settings file.
    if (FindDepthChoice(saved.TileColorDepth) == nullptr) {
      return refuse("--depth must be " + DepthChoiceNames() + ", not " +
                    std::to_string(saved.TileColorDepth) + fromStore);
    }
    settings.TileColorDepth = saved.TileColorDepth;
  }
  settings.MapsInJAR = settings.JARPath.empty() ? 0 : 1;
  if (given(midletNameOption) && settings.MapsInJAR == 0) {
    return refuse("--midlet-name needs --jar");
  }
  if (!given(midletNameOption) && settings.MapsInJAR != 0) {
    if (std::optional<Usage> usage = overlongProblem("--midlet-name", "MidletName")) {
      return refuse(usage->message);
    }
  }
  if (!given(midletNameOption)) midletName = settings.MapsInJAR != 0 ? saved.MidletName : "";
  const std::string nameSource = given(midletNameOption) ? "" : fromStore;
  if (midletName.size() > kMaxMidletNameChars) {
    return refuse("--midlet-name is " + std::to_string(midletName.size()) +
                  " bytes long; at most " + std::to_string(kMaxMidletNameChars) + " are allowed" +
                  nameSource);
  }
  // The name becomes one manifest line: a line break would add lines of its own.
  if (midletName.find_first_of("\r\n") != std::string::npos) {
    return refuse("--midlet-name must not contain a line break" + nameSource);
  }
  settings.MidletName = midletName;

  // The run reads the calibration file and the viewer JAR only after cutting the map: a file
  // it cannot use is refused now, before anything is written.
  for (size_t i = 0; i < std::size(paths); ++i) {
    const std::string& path = paths[i].field;
    if (!paths[i].readAtEnd || path.empty()) continue;
    std::optional<std::string> problem = UnreadableFileProblem(path);
    if (!problem && paths[i].option == jarOption) problem = NotZipProblem(path);
    if (problem) {
      return refuse(std::string(paths[i].what) + " '" + path + "' " + *problem +
                    (pathGiven[i] ? "" : fromStore));
    }
  }
  return request;
}

}  // namespace karvelo::cli
