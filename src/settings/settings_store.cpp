#include "settings/settings_store.h"

#include <cstddef>
#include <cstdint>
#include <limits>

#include "fsutil/text_units.h"
#include <vector>

namespace karvelo {
namespace {

// Reads the values one by one, each checked: a value of the wrong type or out of its range is
// named in a warning and its field takes its default, as a missing value does.
class CheckedLoad {
 public:
  // A text too long for its field is named in `overlong` when given, otherwise in a warning.
  CheckedLoad(RegistryKey& key, std::vector<OverlongSetting>* overlong)
      : key_(key), overlong_(overlong) {}

  // A number of at least `least` and at most `most`.
  void Number(const char* name, int32_t& field, int32_t fallback, int32_t least, int32_t most) {
    int32_t value = fallback;
    const QueryCheck check = key_.QueryNumber(name, value);
    field = fallback;
    if (check.check == ValueCheck::kMissing) return;
    if (check.check == ValueCheck::kWrongSize) {
      Warn(name, "is a REG_DWORD of " + check.found + " bytes, not 4", std::to_string(fallback));
    } else if (check.check != ValueCheck::kFound) {
      Warn(name, "is a " + check.found + " value, not a REG_DWORD", std::to_string(fallback));
    } else if (value < least || value > most) {
      const std::string range = most == least + 1
                                    ? std::to_string(least) + " or " + std::to_string(most)
                                    : "at least " + std::to_string(least);
      Warn(name, "is " + std::to_string(value) + ", not " + range, std::to_string(fallback));
    } else {
      field = value;
    }
  }

  // A text of at most `maxChars` characters; anything else loads as the empty text.
  void Text(const char* name, std::string& field, size_t maxChars) {
    std::string value;
    const QueryCheck check = key_.QueryText(name, value);
    field.clear();
    if (check.check == ValueCheck::kMissing) return;
    if (check.check == ValueCheck::kWrongType) {
      Warn(name, "is a " + check.found + " value, not a REG_SZ text", "the empty text");
    } else if (check.check == ValueCheck::kTooLong || TextCharacters(value) > maxChars) {
      // A value too long for the query has no text to count: its length is not known.
      const size_t length = check.check == ValueCheck::kTooLong ? 0 : TextCharacters(value);
      if (overlong_ != nullptr) {
        overlong_->push_back({name, length, maxChars});
      } else {
        Warn(name, "is longer than " + std::to_string(maxChars) + " characters", "the empty text");
      }
    } else {
      field = std::move(value);
    }
  }

  std::vector<std::string> TakeWarnings() { return std::move(warnings_); }

 private:
  void Warn(const char* name, const std::string& what, const std::string& fallback) {
    warnings_.push_back("the value " + std::string(name) + " " + what + "; " + fallback +
                        " is used");
  }

  RegistryKey& key_;
  std::vector<OverlongSetting>* overlong_;
  std::vector<std::string> warnings_;
};

}  // namespace

RegistryKey g_settingsKey;

std::vector<std::string> LoadSettings(JobSettings& settings,
                                      std::vector<OverlongSetting>* overlong) {
  RegistryKey& key = g_settingsKey;
  if (!key.OpenKey(kSettingsKeyPath)) return {};
  const JobSettings defaults;
  constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
  CheckedLoad load(key, overlong);
  load.Number("TileWidth", settings.TileWidth, defaults.TileWidth, 1, kMost);
  load.Number("TileHeight", settings.TileHeight, defaults.TileHeight, 1, kMost);
  // A depth that no list offers loads as it is: the dialog then selects no item.
  load.Number("TileColorDepth", settings.TileColorDepth, defaults.TileColorDepth,
              std::numeric_limits<int32_t>::min(), kMost);
  load.Text("SrcPath", settings.SrcPath, kMaxPathChars);
  load.Text("CalibrPath", settings.CalibrPath, kMaxPathChars);
  load.Text("OutPath", settings.OutPath, kMaxPathChars);
  load.Number("MapsInJAR", settings.MapsInJAR, defaults.MapsInJAR, 0, 1);
  load.Text("JARPath", settings.JARPath, kMaxPathChars);
  load.Text("MidletName", settings.MidletName, kMaxMidletNameChars);
  key.CloseKey();
  return load.TakeWarnings();
}

void SaveSettings(const JobSettings& settings) {
  RegistryKey& key = g_settingsKey;
  if (!key.OpenKey(kSettingsKeyPath) && !key.CreateKey(kSettingsKeyPath)) return;
  // Each write's result is ignored: one that fails does not keep the others from theirs.
  key.SetDword("TileWidth", settings.TileWidth);
  key.SetDword("TileHeight", settings.TileHeight);
  key.SetDword("TileColorDepth", settings.TileColorDepth);
  key.SetString("OutPath", settings.OutPath);
  key.SetString("SrcPath", settings.SrcPath);
  key.SetString("CalibrPath", settings.CalibrPath);
  key.SetDword("MapsInJAR", settings.MapsInJAR);
  key.SetString("JARPath", settings.JARPath);
  key.SetString("MidletName", settings.MidletName);
  key.CloseKey();
}

std::string SettingsLocation() {
  return g_settingsKey.Location(kSettingsKeyPath);
}

std::string SettingsProblem() {
  if (!g_settingsKey.OpenKey(kSettingsKeyPath)) return g_settingsKey.FailureText();
  g_settingsKey.CloseKey();
  return {};
}

}  // namespace karvelo
