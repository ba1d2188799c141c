#include "cli/cli_options.h"

#include <CLI/CLI.hpp>
#include <filesystem>
#include <ostream>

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
                 " characters long; at most " + std::to_string(kMaxPathChars) + " are allowed"};
  }
  return std::nullopt;
}

}  // namespace

std::string AbsolutePath(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::filesystem::path result;
  for (const std::filesystem::path& part : absolute) {
    if (part == "." || part.empty()) continue;
    result /= part;
  }
  std::string text = result.string();
  // A trailing separator says nothing more; the run joins names itself.
  while (text.size() > 1 && text.back() == '/') text.pop_back();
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

  CLI::App app{
      "Cuts a map image into PNG tiles for the phone map viewer: writes the tiles to "
      "DIR/set, the tile list DIR/<name>.set, a copy of the calibration file and, with "
      "--jar, a rebuilt viewer JAR with the map inside.",
      kProgram};
  app.set_version_flag("--version", std::string(kProgram) + " " + KARVELO_VERSION);
  app.add_option("SOURCE", source,
                 "Map image (BMP, JPEG, PNG, GIF, TIFF, TGA, PCX, ICO, WBMP, WMF)")
      ->required()
      ->type_name("FILE");
  app.add_option("-o,--output", output, "Output folder (made when missing)")
      ->required()
      ->type_name("DIR");
  app.add_option("-c,--calibration", calibration,
                 "Calibration file copied into the output folder (default: none)")
      ->type_name("FILE");
  app.add_option("--tile-width", tileWidth, "Tile width in pixels, at least 1")
      ->capture_default_str()
      ->type_name("N");
  app.add_option("--tile-height", tileHeight, "Tile height in pixels, at least 1")
      ->capture_default_str()
      ->type_name("N");
  app.add_option("--depth", depth,
                 "Tile colour depth: " + DepthChoiceNames("|", "|") + " bits per pixel")
      ->capture_default_str()
      ->type_name("DEPTH");
  CLI::Option* jarOption =
      app.add_option("--jar", jar,
                     "Viewer JAR to rebuild with the map inside, written to the output folder "
                     "(default: none, no JAR)")
          ->type_name("VIEWER.jar");
  app.add_option("--midlet-name", midletName,
                 "New MIDlet name for the rebuilt JAR's manifest (default: keep the name)")
      ->needs(jarOption)
      ->type_name("NAME");
  app.add_flag("--from-settings", fromSettings,
               "Take the defaults from the settings the dialog saved, explicit options winning "
               "(not available in this build: the settings store is missing)");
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

  if (fromSettings) {
    return refuse("--from-settings: the settings store is not available in this build");
  }

  CliRequest request;
  JobSettings& settings = request.settings;
  request.quiet = quiet;
  const struct {
    const char* what;
    const std::string& given;
    bool required;
    std::string& field;
  } paths[] = {{"SOURCE", source, true, settings.SrcPath},
               {"--output", output, true, settings.OutPath},
               {"--calibration", calibration, false, settings.CalibrPath},
               {"--jar", jar, false, settings.JARPath}};
  for (const auto& path : paths) {
    if (std::optional<Usage> usage = TakePath(path.what, path.given, path.required, path.field)) {
      return refuse(usage->message);
    }
  }
  if (!IsTileSizeUsable(tileWidth, kMinTileSide))
    return refuse("--tile-width must be at least 1, not " + std::to_string(tileWidth));
  if (!IsTileSizeUsable(kMinTileSide, tileHeight)) {
    return refuse("--tile-height must be at least 1, not " + std::to_string(tileHeight));
  }
  settings.TileWidth = tileWidth;
  settings.TileHeight = tileHeight;
  const DepthChoice* depthChoice = FindDepthChoiceByName(depth);
  if (depthChoice == nullptr)
    return refuse("--depth must be " + DepthChoiceNames() + ", not '" + depth + "'");
  settings.TileColorDepth = depthChoice->value;
  settings.MapsInJAR = settings.JARPath.empty() ? 0 : 1;
  if (midletName.size() > kMaxMidletNameChars) {
    return refuse("--midlet-name is " + std::to_string(midletName.size()) +
                  " characters long; at most " + std::to_string(kMaxMidletNameChars) +
                  " are allowed");
  }
  // The name becomes one manifest line: a line break would add lines of its own.
  if (midletName.find_first_of("\r\n") != std::string::npos) {
    return refuse("--midlet-name must not contain a line break");
  }
  settings.MidletName = midletName;
  return request;
}

}  // namespace karvelo::cli
