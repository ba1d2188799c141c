// SettingsStore over the registry itself: texts go in as UTF-8 and come back whole, with the
// registry types the settings are read by, and values other tools left are read by their
// type. Each test works under a key of its own.
#include "settings/win32/registry_backend.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/settings_store.h"

namespace karvelo {
namespace {

class RegistryBackendTest : public ::testing::Test {
 protected:
  void TearDown() override { RegDeleteKeyW(HKEY_CURRENT_USER, WidePath().c_str()); }

  std::wstring WidePath() const { return std::wstring(keyPath_.begin(), keyPath_.end()); }

  // The type the registry reports for `name`, or REG_NONE when it has no such value.
  DWORD TypeOf(const std::wstring& name, DWORD& bytes) const {
    HKEY raw = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, WidePath().c_str(), 0, KEY_QUERY_VALUE, &raw) != 0) {
      return REG_NONE;
    }
    DWORD type = REG_NONE;
    bytes = 0;
    if (RegQueryValueExW(raw, name.c_str(), nullptr, &type, nullptr, &bytes) != 0) type = REG_NONE;
    RegCloseKey(raw);
    return type;
  }

  // Sets the value `name` as another tool would.
  void SetRaw(const wchar_t* name, DWORD type, const void* data, DWORD bytes) const {
    HKEY raw = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, WidePath().c_str(), 0, nullptr, 0, KEY_SET_VALUE,
                              nullptr, &raw, nullptr),
              0);
    EXPECT_EQ(RegSetValueExW(raw, name, 0, type, static_cast<const BYTE*>(data), bytes), 0);
    RegCloseKey(raw);
  }

  const std::string keyPath_ = "Software\\Karvelo-test-" + std::to_string(GetCurrentProcessId());
  SettingsStore store_{std::make_unique<RegistryBackend>(keyPath_)};
};

TEST_F(RegistryBackendTest, TextsAndNumbersKeepTheirTypes) {
  SavedSettings settings;
  settings.srcPath = "C:\\Users\\Zo\u00eb\\Karten\\N\u00f6rdliche Seen.png";
  settings.outPath = "C:\\Karten";
  settings.tileWidth = 256;
  settings.mapsInJar = true;
  settings.midletName = "";
  ASSERT_TRUE(store_.Save(settings).ok());

  DWORD bytes = 0;
  EXPECT_EQ(TypeOf(L"SrcPath", bytes), DWORD{REG_SZ});
  // UTF-16 units and the terminator, as every reader of the registry expects.
  const size_t units = std::wstring(L"C:\\Users\\Zo\u00eb\\Karten\\N\u00f6rdliche Seen.png").size();
  EXPECT_EQ(bytes, 2 * units + 2);
  EXPECT_EQ(TypeOf(L"MidletName", bytes), DWORD{REG_SZ});
  EXPECT_EQ(bytes, 2u);  // an empty text is its terminator
  for (const wchar_t* number : {L"TileWidth", L"TileHeight", L"TileColorDepth", L"MapsInJAR"}) {
    EXPECT_EQ(TypeOf(number, bytes), DWORD{REG_DWORD});
    EXPECT_EQ(bytes, 4u);
  }

  const Result<LoadedSettings> loaded = store_.Load();
  ASSERT_TRUE(loaded.ok()) << loaded.error().detail;
  EXPECT_EQ(loaded->settings, settings);
  EXPECT_TRUE(loaded->warnings.empty());
}

// Values that other tools (reg add, regedit) may leave: read by their type, never as bytes of
// another type; REG_EXPAND_SZ expanded; a text with its terminator read without it.
TEST_F(RegistryBackendTest, ValuesAreReadByTheirType) {
  SetRaw(L"TileWidth", REG_SZ, L"512", 8);
  const wchar_t expand[] = L"%KARVELO_TEST_MAPS%\\north.png";
  SetRaw(L"SrcPath", REG_EXPAND_SZ, expand, sizeof expand);
  const uint16_t shortNumber = 24;
  SetRaw(L"TileColorDepth", REG_DWORD, &shortNumber, 2);
  const DWORD number = 512;
  SetRaw(L"TileHeight", REG_DWORD, &number, 4);
  SetRaw(L"OutPath", REG_DWORD, &number, 4);
  SetRaw(L"JARPath", REG_SZ, L"C:\\v.jar", sizeof L"C:\\v.jar");
  SetEnvironmentVariableW(L"KARVELO_TEST_MAPS", L"C:\\Karten");

  const Result<LoadedSettings> loaded = store_.Load();
  ASSERT_TRUE(loaded.ok()) << loaded.error().detail;
  EXPECT_EQ(loaded->settings.tileWidth, 300);
  EXPECT_EQ(loaded->settings.tileHeight, 512);
  EXPECT_EQ(loaded->settings.tileColorDepth, 8);
  EXPECT_EQ(loaded->settings.srcPath, "C:\\Karten\\north.png");
  EXPECT_EQ(loaded->settings.outPath, "");
  EXPECT_EQ(loaded->settings.jarPath, "C:\\v.jar");
  const std::vector<std::string> expected = {
      "the value TileWidth is a REG_SZ value, not a REG_DWORD; 300 is used",
      "the value TileColorDepth is a REG_DWORD of 2 bytes, not 4; 8 is used",
      "the value OutPath is a REG_DWORD value, not a REG_SZ text; the empty text is used",
  };
  EXPECT_EQ(loaded->warnings, expected);
}

TEST_F(RegistryBackendTest, AnOverlongTextIsCountedUpToABound) {
  // 1040 bytes of UTF-8 are counted; one more is not, even as fewer UTF-16 units.
  SavedSettings settings;
  settings.srcPath = std::string(1038, 'a') + "\u00e9";
  settings.outPath = std::string(1039, 'a') + "\u00e9";
  ASSERT_TRUE(store_.Save(settings).ok());
  const Result<LoadedSettings> loaded = store_.Load(OverlongTexts::kList);
  ASSERT_TRUE(loaded.ok());
  ASSERT_EQ(loaded->overlong.size(), 2u);
  EXPECT_EQ(loaded->overlong[0].name, "SrcPath");
  EXPECT_EQ(loaded->overlong[0].length, 1039u);
  EXPECT_EQ(loaded->overlong[1].name, "OutPath");
  EXPECT_EQ(loaded->overlong[1].length, 0u);
  EXPECT_EQ(loaded->settings.srcPath, "");
}

TEST_F(RegistryBackendTest, AMissingKeyIsReportedAndNotMade) {
  EXPECT_EQ(store_.Location(), "HKEY_CURRENT_USER\\" + keyPath_);
  const Result<LoadedSettings> loaded = store_.Load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().path, store_.Location());
  EXPECT_FALSE(loaded.error().detail.empty());
  DWORD bytes = 0;
  EXPECT_EQ(TypeOf(L"TileWidth", bytes), DWORD{REG_NONE});
}

TEST_F(RegistryBackendTest, ASaveThatCannotWriteNamesTheKey) {
  // A text that is not UTF-8 cannot become a registry text.
  SavedSettings settings;
  settings.srcPath = "\xff\xfe";
  const Result<void> saved = store_.Save(settings);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().path, store_.Location());
  EXPECT_FALSE(saved.error().detail.empty());
}

}  // namespace
}  // namespace karvelo
