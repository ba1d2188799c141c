// The current user's settings on this system: the file backend on POSIX, the registry on
// Windows (posix/ and win32/ hold the two).
#pragma once

#include "settings/settings_store.h"

namespace karvelo {

SettingsStore CurrentUserSettings();

}  // namespace karvelo
