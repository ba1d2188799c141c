// The folder that holds the current user's configuration.
#pragma once

#include <string>

namespace karvelo {

// $XDG_CONFIG_HOME when it names an absolute path; otherwise ".config" in the home folder
// ($HOME, or the password database when HOME is unset or empty). Empty when no home folder
// is known. A relative XDG_CONFIG_HOME is ignored, as the base-directory rules ask. On
// Windows: %APPDATA%. (posix/ and win32/ hold the two.)
std::string UserConfigRoot();

}  // namespace karvelo
