/*
 * Turns the command line into one action for the dialog program, with the map to open or a
 * one-line error. A single pass from left to right settles the action. The help and version texts
 * are returned as strings, so nothing is printed here.
 */
#include "app/app_arguments.h"

#include <filesystem>
#include <system_error>

#include "fsutil/utf8_path.h"

namespace karvelo::app {
namespace {

// A path that cannot be made absolute comes back as given; the error code takes the place of a
// filesystem exception.
std::string Absolute(const std::string& path) {
  std::error_code error;
  const std::filesystem::path absolute = std::filesystem::absolute(PathOfUtf8(path), error);
  return error ? path : Utf8OfPath(absolute);
}

}  // namespace

AppArguments ParseAppArguments(const std::vector<std::string>& arguments, bool toolkitRemoved) {
  AppArguments result;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    // A lone "-" is too short to be an option and counts as a map name, as does any word after the
    // first "--".
    const bool isOption = !optionsEnded && argument.size() > 1 && argument[0] == '-';
    if (isOption) {
      if (argument == "--") {
        optionsEnded = true;
      } else if (argument == "-h" || argument == "--help") {
        // Returning at once drops a map or error found earlier, so "--bad --help" still gives
        // help.
        return {AppAction::kHelp, {}, {}};
      } else if (argument == "--version") {
        return {AppAction::kVersion, {}, {}};
      } else if (toolkitRemoved && result.action != AppAction::kUsageError) {
        result.action = AppAction::kUsageError;
        result.error = "unknown option '" + argument + "'";
      }
      continue;
    }
    // Tested before the empty name, so an empty word after a map is reported as a second map.
    if (!result.source.empty()) {
      if (result.action != AppAction::kUsageError) {
        result.action = AppAction::kUsageError;
        result.error = "opens one map at a time, not also '" + argument + "'";
      }
      continue;
    }
    if (argument.empty()) {
      result.action = AppAction::kUsageError;
      result.error = "the map's name is empty";
      continue;
    }
    result.source = Absolute(argument);
  }
  return result;
}

std::string AppHelpText() {
  return "Usage: karvelo [FILE]\n"
         "\n"
         "Opens the Karvelo dialog, which cuts a map image into PNG tiles for the phone\n"
         "map viewer. With FILE, the dialog opens with FILE as the source bitmap and the\n"
         "folder \"output\" beside it as the output path.\n"
         "\n"
         "Options:\n"
         "  -h, --help     Show this help and exit.\n"
         "      --version  Show the version and exit.\n"
         "\n"
         "The options of the Qt toolkit apply too (for example -platform NAME). The same\n"
         "run without a display is karvelo-cli.\n";
}

std::string AppVersionLine() {
  return std::string("karvelo ") + KARVELO_VERSION + "\n";
}

}  // namespace karvelo::app
