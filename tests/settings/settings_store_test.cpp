// LoadSettings and SaveSettings: the nine values, their names, types, order and defaults.
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "store_fixture.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

const std::string kHead = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n";

JobSettings Record(std::string src, std::string out, std::string cal, int32_t height, int32_t width,
                   int32_t depth, int32_t inJar, std::string jar, std::string name) {
  JobSettings s;
  s.SrcPath = std::move(src);
  s.OutPath = std::move(out);
  s.CalibrPath = std::move(cal);
  s.TileHeight = height;
  s.TileWidth = width;
  s.TileColorDepth = depth;
  s.MapsInJAR = inJar;
  s.JARPath = std::move(jar);
  s.MidletName = std::move(name);
  return s;
}

void ExpectSame(const JobSettings& got, const JobSettings& want) {
  EXPECT_EQ(got.SrcPath, want.SrcPath);
  EXPECT_EQ(got.OutPath, want.OutPath);
  EXPECT_EQ(got.CalibrPath, want.CalibrPath);
  EXPECT_EQ(got.TileHeight, want.TileHeight);
  EXPECT_EQ(got.TileWidth, want.TileWidth);
  EXPECT_EQ(got.TileColorDepth, want.TileColorDepth);
  EXPECT_EQ(got.MapsInJAR, want.MapsInJAR);
  EXPECT_EQ(got.JARPath, want.JARPath);
  EXPECT_EQ(got.MidletName, want.MidletName);
}

// LoadSettings and SaveSettings go through g_settingsKey: point it at the test's store.
class SettingsStoreTest : public testing::StoreTest {
 protected:
  void SetUp() override { saved_ = std::exchange(g_settingsKey, Key()); }
  void TearDown() override { g_settingsKey = std::move(saved_); }

 private:
  RegistryKey saved_;
};

const JobSettings kFresh;
const JobSettings kUsed =
    Record("/maps/a.png", "/out", "/maps/a.map", 64, 32, 24, 1, "/viewer.jar", "Lakes");

TEST_F(SettingsStoreTest, LoadFollowsTheStore) {
  const std::string longPath(kMaxPathChars + 1, 'p');
  const std::string longestPath(kMaxPathChars, 'p');
  const std::string longName(kMaxMidletNameChars + 1, 'n');
  const std::string longestName(kMaxMidletNameChars, 'n');
  const struct {
    const char* desc;
    std::optional<std::string> values;  // the lines after the key; none: no file at all
    JobSettings before;
    JobSettings expected;
  } cases[] = {
      {"first start: no store", std::nullopt, kFresh, kFresh},
      {"no store keeps what the record held", std::nullopt, kUsed, kUsed},
      {"a damaged store is no store", "\"TileWidth\"=dword:1\n", kUsed, kUsed},
      {"an empty key: every default, texts emptied", "", kUsed, kFresh},
      {"only TileHeight = 256", "\"TileHeight\"=dword:00000100\n", kUsed,
       Record("", "", "", 256, 300, 8, 0, "", "")},
      {"TileColorDepth 16 stays 16", "\"TileColorDepth\"=dword:00000010\n", kFresh,
       Record("", "", "", 400, 300, 16, 0, "", "")},
      {"texts with a trailing NUL", "\"SrcPath\"=hex(1):2f,61,00\n\"MidletName\"=hex(1):4e,00\n",
       kFresh, Record("/a", "", "", 400, 300, 8, 0, "", "N")},
      {"texts longer than their fields load as empty",
       "\"SrcPath\"=\"" + longPath + "\"\n\"OutPath\"=\"" + longestPath + "\"\n" +
           "\"MidletName\"=\"" + longName + "\"\n\"JARPath\"=\"" + longestName + "\"\n",
       kUsed, Record("", longestPath, "", 400, 300, 8, 0, longestName, "")},
      {"a 255-character MIDlet name fits", "\"MidletName\"=\"" + longestName + "\"\n", kFresh,
       Record("", "", "", 400, 300, 8, 0, "", longestName)},
      {"numbers of other types and lengths take their defaults",
       "\"TileWidth\"=hex:2c,01\n\"TileHeight\"=\"12\"\n\"TileColorDepth\"=hex(4):04,00,00,00,00\n"
       "\"MapsInJAR\"=hex(7):\n",
       kUsed, kFresh},
      {"texts of other types load as empty", "\"SrcPath\"=hex:2f,6d\n\"OutPath\"=dword:0000006f\n",
       kUsed, kFresh},
      {"numbers out of range take their defaults",
       "\"TileWidth\"=dword:00000000\n\"TileHeight\"=dword:ffffffff\n\"MapsInJAR\"=dword:"
       "00000002\n",
       kUsed, kFresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    fs::remove_all(root_);
    if (c.values) PlaceFile(kHead + *c.values + "\n");
    const std::string before = c.values ? ReadText(file_) : "";
    JobSettings settings = c.before;
    LoadSettings(settings);
    ExpectSame(settings, c.expected);
    if (c.values) {
      EXPECT_EQ(ReadText(file_), before);
      EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.reg"});
    } else {
      EXPECT_FALSE(fs::exists(root_));  // a load creates nothing
    }
  }
}

TEST_F(SettingsStoreTest, ValuesNotUsedAreNamed) {
  PlaceFile(kHead +
            "\"TileWidth\"=\"512\"\n"
            "\"TileHeight\"=dword:00000000\n"
            "\"TileColorDepth\"=hex(4):18,00\n"
            "\"SrcPath\"=dword:00000001\n"
            "\"OutPath\"=\"" +
            std::string(kMaxPathChars + 1, 'o') +
            "\"\n"
            "\"MapsInJAR\"=dword:00000007\n"
            "\"JARPath\"=\"/viewer.jar\"\n\n");
  JobSettings settings = kUsed;
  const std::vector<std::string> warnings = LoadSettings(settings);
  ExpectSame(settings, Record("", "", "", 400, 300, 8, 0, "/viewer.jar", ""));
  const std::vector<std::string> expected = {
      "the value TileWidth is a REG_SZ value, not a REG_DWORD; 300 is used",
      "the value TileHeight is 0, not at least 1; 400 is used",
      "the value TileColorDepth is a REG_DWORD of 2 bytes, not 4; 8 is used",
      "the value SrcPath is a REG_DWORD value, not a REG_SZ text; the empty text is used",
      "the value OutPath is longer than 259 characters; the empty text is used",
      "the value MapsInJAR is 7, not 0 or 1; 0 is used",
  };
  EXPECT_EQ(warnings, expected);
  // Characters, not bytes: 259 Cyrillic letters (518 bytes) fit.
  std::string cyrillic;
  for (size_t i = 0; i < kMaxPathChars; ++i) cyrillic += "\u0436";
  PlaceFile(kHead + "\"SrcPath\"=\"" + cyrillic + "\"\n\n");
  EXPECT_TRUE(LoadSettings(settings).empty());
  EXPECT_EQ(settings.SrcPath, cyrillic);
}

TEST_F(SettingsStoreTest, SaveWritesTheNineValuesInOrder) {
  JobSettings settings = Record("/maps/north \"big\".png", "/out/north", "", 400, 300, 5, 1,
                                "/viewer.jar", "North\nMap");
  SaveSettings(settings);
  EXPECT_EQ(ReadText(file_), kHead +
                                 "\"TileWidth\"=dword:0000012c\n"
                                 "\"TileHeight\"=dword:00000190\n"
                                 "\"TileColorDepth\"=dword:00000005\n"
                                 "\"OutPath\"=\"/out/north\"\n"
                                 "\"SrcPath\"=\"/maps/north \\\"big\\\".png\"\n"
                                 "\"CalibrPath\"=\"\"\n"
                                 "\"MapsInJAR\"=dword:00000001\n"
                                 "\"JARPath\"=\"/viewer.jar\"\n"
                                 "\"MidletName\"=hex(1):4e,6f,72,74,68,0a,4d,61,70\n"
                                 "\n");
  // No NUL is stored: each text's byte count is its length; the empty path is 0 bytes.
  RegistryKey key = Key();
  ASSERT_EQ(key.OpenKey(kSettingsKeyPath), 1);
  for (const auto& [name, text] : {std::pair{"SrcPath", settings.SrcPath},
                                   {"CalibrPath", settings.CalibrPath},
                                   {"MidletName", settings.MidletName}}) {
    std::vector<uint8_t> bytes;
    uint32_t size = 99;
    EXPECT_EQ(key.QueryBinary(name, bytes, size), 1);
    EXPECT_EQ(size, text.size()) << name;
  }
  key.CloseKey();

  JobSettings loaded;
  LoadSettings(loaded);
  ExpectSame(loaded, settings);

  // A second save replaces every value, the line break and quotes coming back as they were.
  SaveSettings(kUsed);
  LoadSettings(loaded);
  ExpectSame(loaded, kUsed);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.reg"});
}

TEST_F(SettingsStoreTest, ASaveThatCannotMakeTheStoreChangesNothing) {
  WriteText(root_, "not a folder");
  SaveSettings(kUsed);
  EXPECT_EQ(ReadText(root_), "not a folder");
  EXPECT_NE(SettingsProblem(), "");
}

TEST_F(SettingsStoreTest, TellsWhereTheStoreIsAndWhyItCannotBeRead) {
  EXPECT_EQ(SettingsLocation(), file_);
  EXPECT_EQ(SettingsProblem(), "No such file or directory");
  PlaceFile(kHead + "\"TileWidth\"=word:1\n\n");
  EXPECT_EQ(SettingsProblem(), "line 4: unknown value type");
  SaveSettings(kFresh);
  EXPECT_EQ(SettingsProblem(), "");
}

}  // namespace
}  // namespace karvelo
