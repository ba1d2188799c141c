// The user's choices kept from one start to the next: nine values under the key
// Software\Karvelo of the current user's store, read when the dialog opens and written when it
// closes through Exit.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "run/job_settings.h"
#include "settings/registry_key.h"

namespace karvelo {

inline constexpr const char* kSettingsKeyPath = "Software\\Karvelo";

// The one key that LoadSettings and SaveSettings go through.
extern RegistryKey g_settingsKey;

// A stored text longer than its field.
struct OverlongSetting {
  std::string name;  // the value's name ("SrcPath")
  size_t length = 0;  // in characters; 0 when too long to be read at all
  size_t limit = 0;
};

// Fills `settings` from the store. Without the key every field keeps its value. A missing
// value gives a number field its default (a fresh record's value) and a text field the empty
// text; so does a value of another type than the field's (never read as the bytes it holds),
// a tile side below 1, a MapsInJAR other than 0 or 1, and a text longer than its field. Each
// of those is named in one of the warnings returned, except that a text longer than its field
// is named in `overlong` instead when that is given. Never writes.
std::vector<std::string> LoadSettings(JobSettings& settings,
                                      std::vector<OverlongSetting>* overlong = nullptr);

// Stores the nine values, creating the key when it is missing. A failure is not reported:
// when the key can be neither opened nor created nothing is written.
void SaveSettings(const JobSettings& settings);

// Where the settings are kept (a file's path), for help and messages; empty when unknown.
std::string SettingsLocation();

// Why LoadSettings finds no settings, in a few words ("No such file or directory",
// "line 3: unknown value type"); empty when it finds them.
std::string SettingsProblem();

}  // namespace karvelo
