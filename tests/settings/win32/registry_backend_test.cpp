// RegistryKey on the registry itself: texts go in as UTF-8 and come back whole, with the
// registry types the settings are read by. Each test works under a key of its own.
#include "settings/win32/registry_store.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "settings/registry_key.h"

namespace karvelo {
namespace {

class RegistryStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    keyPath_ = "Software\\Karvelo-test-" + std::to_string(GetCurrentProcessId());
    ASSERT_EQ(key_.CreateKey(keyPath_), 1) << key_.FailureText();
  }
  void TearDown() override {
    key_.CloseKey();
    key_.DeleteKey(keyPath_);
  }

  // The type the registry reports for `name`, or REG_NONE when it has no such value.
  DWORD TypeOf(const std::wstring& name, DWORD& bytes) {
    HKEY raw = nullptr;
    const std::wstring path(keyPath_.begin(), keyPath_.end());
    if (RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_QUERY_VALUE, &raw) != 0) return 0;
    DWORD type = REG_NONE;
    bytes = 0;
    if (RegQueryValueExW(raw, name.c_str(), nullptr, &type, nullptr, &bytes) != 0) type = REG_NONE;
    RegCloseKey(raw);
    return type;
  }

  std::string keyPath_;
  RegistryKey key_{std::make_shared<RegistryStore>()};
};

TEST_F(RegistryStoreTest, TextsAndNumbersKeepTheirTypes) {
  const std::string path = "C:\\Users\\Zo\u00eb\\Karten\\N\u00f6rdliche Seen.png";
  EXPECT_EQ(key_.SetString("SrcPath", path), 1);
  EXPECT_EQ(key_.SetString("MidletName", ""), 1);
  EXPECT_EQ(key_.SetDword("TileWidth", 256), 1);
  EXPECT_EQ(key_.SetString("Terminated", "abc", 4), 1);  // with its NUL, as other tools write

  DWORD bytes = 0;
  EXPECT_EQ(TypeOf(L"SrcPath", bytes), DWORD{REG_SZ});
  // UTF-16 units and the terminator, as every reader of the registry expects.
  const size_t units = std::wstring(L"C:\\Users\\Zo\u00eb\\Karten\\N\u00f6rdliche Seen.png").size();
  EXPECT_EQ(bytes, 2 * units + 2);
  EXPECT_EQ(TypeOf(L"MidletName", bytes), DWORD{REG_SZ});
  EXPECT_EQ(bytes, 2u);  // an empty text is its terminator
  EXPECT_EQ(TypeOf(L"TileWidth", bytes), DWORD{REG_DWORD});
  EXPECT_EQ(bytes, 4u);

  std::string text;
  EXPECT_EQ(key_.QueryString("SrcPath", text), 1);
  EXPECT_EQ(text, path);
  EXPECT_EQ(key_.QueryString("MidletName", text, "x"), 1);
  EXPECT_EQ(text, "");
  EXPECT_EQ(key_.QueryString("Terminated", text), 1);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(key_.QueryDword("TileWidth", 300), 256);
  EXPECT_EQ(key_.QueryDword("Missing", 300), 300);
  EXPECT_EQ(key_.QueryString("Missing", text, "default"), 0);
  EXPECT_EQ(text, "default");
}

// Values that other tools (reg add, regedit) may leave: read by their type, never as bytes of
// another type; REG_EXPAND_SZ expanded.
TEST_F(RegistryStoreTest, ValuesAreReadByTheirType) {
  HKEY raw = nullptr;
  const std::wstring path(keyPath_.begin(), keyPath_.end());
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, KEY_SET_VALUE, &raw), 0);
  const auto set = [&](const wchar_t* name, DWORD type, const void* data, DWORD bytes) {
    ASSERT_EQ(RegSetValueExW(raw, name, 0, type, static_cast<const BYTE*>(data), bytes), 0);
  };
  set(L"WidthText", REG_SZ, L"512", 8);
  const wchar_t expand[] = L"%KARVELO_TEST_MAPS%\\north.png";
  set(L"Expand", REG_EXPAND_SZ, expand, sizeof expand);
  const uint16_t shortNumber = 24;
  set(L"Short", REG_DWORD, &shortNumber, 2);
  const DWORD number = 512;
  set(L"Number", REG_DWORD, &number, 4);
  RegCloseKey(raw);
  SetEnvironmentVariableW(L"KARVELO_TEST_MAPS", L"C:\\Karten");

  int32_t value = 7;
  EXPECT_EQ(key_.QueryNumber("WidthText", value).check, ValueCheck::kWrongType);
  EXPECT_EQ(key_.QueryNumber("WidthText", value).found, "REG_SZ");
  EXPECT_EQ(key_.QueryNumber("Short", value).check, ValueCheck::kWrongSize);
  EXPECT_EQ(value, 7);
  EXPECT_EQ(key_.QueryNumber("Number", value).check, ValueCheck::kFound);
  EXPECT_EQ(value, 512);
  EXPECT_EQ(key_.QueryNumber("Missing", value).check, ValueCheck::kMissing);
  std::string text = "kept";
  EXPECT_EQ(key_.QueryText("Number", text).check, ValueCheck::kWrongType);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(key_.QueryText("Expand", text).check, ValueCheck::kFound);
  EXPECT_EQ(text, "C:\\Karten\\north.png");
  EXPECT_EQ(key_.QueryText("WidthText", text).check, ValueCheck::kFound);
  EXPECT_EQ(text, "512");
}

TEST_F(RegistryStoreTest, TextLongerThanTheQueryFailsIt) {
  // kQueryBytes of UTF-8 fit the query; one more does not, even as fewer UTF-16 units.
  const std::string fits(kQueryBytes - 2, 'a');
  const std::string tooLong = std::string(kQueryBytes - 1, 'a') + "\u00e9";
  ASSERT_EQ(key_.SetString("Fits", fits + "\u00e9"), 1);
  ASSERT_EQ(key_.SetString("TooLong", tooLong), 1);
  std::string text;
  EXPECT_EQ(key_.QueryString("Fits", text), 1);
  EXPECT_EQ(text, fits + "\u00e9");
  EXPECT_EQ(key_.QueryString("TooLong", text, ""), 0);
  EXPECT_EQ(text, "");
}

TEST_F(RegistryStoreTest, MissingKeyIsReported) {
  RegistryKey other(std::make_shared<RegistryStore>());
  EXPECT_EQ(other.OpenKey(keyPath_ + "\\missing"), 0);
  EXPECT_FALSE(other.FailureText().empty());
  EXPECT_EQ(other.Location(keyPath_), "HKEY_CURRENT_USER\\" + keyPath_);
}

}  // namespace
}  // namespace karvelo
