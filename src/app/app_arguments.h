// The dialog program's own arguments, read before the toolkit starts: --help and --version
// must answer without a display.
#pragma once

#include <string>
#include <vector>

namespace karvelo::app {

enum class AppAction { kShowDialog, kHelp, kVersion, kUsageError };

struct AppArguments {
  AppAction action = AppAction::kShowDialog;
  std::string source;  // the map to open with, absolute; empty for none
  std::string error;   // with kUsageError: one line saying what is wrong
};

// Reads the arguments after the program's name. `toolkitRemoved` says whether the toolkit
// has already taken its own options out: before it has, an unknown option is left for it (and
// the word after it may be its value, so only help and version can be told); after, it is an
// error.
AppArguments ParseAppArguments(const std::vector<std::string>& arguments, bool toolkitRemoved);

// The text of --help, and the line of --version.
std::string AppHelpText();
std::string AppVersionLine();

}  // namespace karvelo::app
