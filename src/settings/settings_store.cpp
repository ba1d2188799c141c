#include "settings/settings_store.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace karvelo {
namespace {

// A stored text longer than its field counts as missing: it loads as the empty text.
void QueryText(RegistryKey& key, const char* name, std::string& field, size_t maxChars,
               std::vector<OverlongSetting>* overlong) {
  size_t length = 0;
  if (key.QueryString(name, field, "")) {
    length = field.size();
  } else {
    // A value too long for the query fails it; the size it would need says how long it is.
    std::vector<uint8_t> unused;
    uint32_t size = 0;
    key.QueryBinary(name, unused, size);
    length = size;
  }
  if (length <= maxChars) return;
  if (overlong != nullptr) overlong->push_back({name, length, maxChars});
  field.clear();
}

}  // namespace

RegistryKey g_settingsKey;

void LoadSettings(JobSettings& settings, std::vector<OverlongSetting>* overlong) {
  RegistryKey& key = g_settingsKey;
  if (!key.OpenKey(kSettingsKeyPath)) return;
  const JobSettings defaults;
  settings.TileWidth = key.QueryDword("TileWidth", defaults.TileWidth);
  settings.TileHeight = key.QueryDword("TileHeight", defaults.TileHeight);
  settings.TileColorDepth = key.QueryDword("TileColorDepth", defaults.TileColorDepth);
  QueryText(key, "SrcPath", settings.SrcPath, kMaxPathChars, overlong);
  QueryText(key, "CalibrPath", settings.CalibrPath, kMaxPathChars, overlong);
  QueryText(key, "OutPath", settings.OutPath, kMaxPathChars, overlong);
  settings.MapsInJAR = key.QueryDword("MapsInJAR", defaults.MapsInJAR);
  QueryText(key, "JARPath", settings.JARPath, kMaxPathChars, overlong);
  QueryText(key, "MidletName", settings.MidletName, kMaxMidletNameChars, overlong);
  key.CloseKey();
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
