#include "settings/settings_store.h"

#include <cstddef>

namespace karvelo {
namespace {

// A stored text longer than its field counts as missing: it loads as the empty text.
void QueryText(RegistryKey& key, const char* name, std::string& field, size_t maxChars) {
  key.QueryString(name, field, "");
  if (field.size() > maxChars) field.clear();
}

}  // namespace

RegistryKey g_settingsKey;

void LoadSettings(JobSettings& settings) {
  RegistryKey& key = g_settingsKey;
  if (!key.OpenKey(kSettingsKeyPath)) return;
  const JobSettings defaults;
  settings.TileWidth = key.QueryDword("TileWidth", defaults.TileWidth);
  settings.TileHeight = key.QueryDword("TileHeight", defaults.TileHeight);
  settings.TileColorDepth = key.QueryDword("TileColorDepth", defaults.TileColorDepth);
  QueryText(key, "SrcPath", settings.SrcPath, kMaxPathChars);
  QueryText(key, "CalibrPath", settings.CalibrPath, kMaxPathChars);
  QueryText(key, "OutPath", settings.OutPath, kMaxPathChars);
  settings.MapsInJAR = key.QueryDword("MapsInJAR", defaults.MapsInJAR);
  QueryText(key, "JARPath", settings.JARPath, kMaxPathChars);
  QueryText(key, "MidletName", settings.MidletName, kMaxMidletNameChars);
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
