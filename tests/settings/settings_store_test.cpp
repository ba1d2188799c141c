// SettingsStore over the settings file: the nine values, their names, types, order and
// defaults, the warnings of a load, and what a save tells.
#include "settings/settings_store.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

#include "settings/field_limits.h"
#include "store_fixture.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

const std::string kHead = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n";

// Height comes before width here, though a saved file has TileWidth first: Record("", "", "", 400,
// 300, ...) is a tile 300 wide and 400 high. Swapping the two still compiles, so watch the order
// when adding a case.
SavedSettings Record(std::string src, std::string out, std::string cal, int32_t height,
                     int32_t width, int32_t depth, bool inJar, std::string jar,
                     std::string name) {
  SavedSettings s;
  s.srcPath = std::move(src);
  s.outPath = std::move(out);
  s.calibrPath = std::move(cal);
  s.tileHeight = height;
  s.tileWidth = width;
  s.tileColorDepth = depth;
  s.mapsInJar = inJar;
  s.jarPath = std::move(jar);
  s.midletName = std::move(name);
  return s;
}

class SettingsStoreTest : public testing::StoreTest {};

// Default-constructed, so SavedSettings itself supplies the values. The cases below expect a width
// of 300, a height of 400, a depth of 8 and empty texts for whatever a file does not give.
const SavedSettings kFresh;
// No field equals its default, so a field that a load or a save leaves out shows up in the
// comparison.
const SavedSettings kUsed =
    Record("/maps/a.png", "/out", "/maps/a.map", 64, 32, 24, true, "/viewer.jar", "Lakes");

TEST_F(SettingsStoreTest, LoadFollowsTheStore) {
  // One character over the limit and exactly at it, so that the cases pin the boundary itself: 260
  // and 259 characters for a path, 256 and 255 for the name.
  const std::string longPath(kMaxPathChars + 1, 'p');
  const std::string longestPath(kMaxPathChars, 'p');
  const std::string longName(kMaxMidletNameChars + 1, 'n');
  const std::string longestName(kMaxMidletNameChars, 'n');
  const struct {
    const char* desc;
    std::string values;  // the lines after the key
    SavedSettings expected;
  } cases[] = {
      {"an empty key: every default, texts empty", "", kFresh},
      {"every value", "\"TileWidth\"=dword:00000020\n\"TileHeight\"=dword:00000040\n"
       "\"TileColorDepth\"=dword:00000018\n\"OutPath\"=\"/out\"\n\"SrcPath\"=\"/maps/a.png\"\n"
       "\"CalibrPath\"=\"/maps/a.map\"\n\"MapsInJAR\"=dword:00000001\n"
       "\"JARPath\"=\"/viewer.jar\"\n\"MidletName\"=\"Lakes\"\n", kUsed},
      {"names in any case", "\"tilewidth\"=dword:00000020\n\"SRCPATH\"=\"/a\"\n",
       Record("/a", "", "", 400, 32, 8, false, "", "")},
      {"only TileHeight = 256", "\"TileHeight\"=dword:00000100\n",
       Record("", "", "", 256, 300, 8, false, "", "")},
      {"TileColorDepth 16 stays 16", "\"TileColorDepth\"=dword:00000010\n",
       Record("", "", "", 400, 300, 16, false, "", "")},
      {"texts with a trailing NUL", "\"SrcPath\"=hex(1):2f,61,00\n\"MidletName\"=hex(1):4e,00\n",
       Record("/a", "", "", 400, 300, 8, false, "", "N")},
      {"a text written in escapes, over lines",
       "\"MidletName\"=hex(1):4e,6f,72,74,68,0a,4d,61,70,2c,20,61,20,6c,6f,6e,67,20,6e,61,\\\n"
       "  6d,65\n",
       Record("", "", "", 400, 300, 8, false, "", "North\nMap, a long name")},
      {"texts longer than their fields load as empty",
       "\"SrcPath\"=\"" + longPath + "\"\n\"OutPath\"=\"" + longestPath + "\"\n" +
           "\"MidletName\"=\"" + longName + "\"\n\"JARPath\"=\"" + longestName + "\"\n",
       Record("", longestPath, "", 400, 300, 8, false, longestName, "")},
      {"a 255-character MIDlet name fits", "\"MidletName\"=\"" + longestName + "\"\n",
       Record("", "", "", 400, 300, 8, false, "", longestName)},
      {"numbers of other types and lengths take their defaults",
       "\"TileWidth\"=hex:2c,01\n\"TileHeight\"=\"12\"\n\"TileColorDepth\"=hex(4):04,00,00,00,00\n"
       "\"MapsInJAR\"=hex(7):\n",
       kFresh},
      {"texts of other types load as empty", "\"SrcPath\"=hex:2f,6d\n\"OutPath\"=dword:0000006f\n",
       kFresh},
      {"numbers out of range take their defaults",
       "\"TileWidth\"=dword:00000000\n\"TileHeight\"=dword:ffffffff\n\"MapsInJAR\"=dword:"
       "00000002\n",
       kFresh},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    // The added line break makes the empty line that closes the key; for the empty key it is all
    // that follows the head. A file without it counts as cut short and does not load.
    PlaceFile(kHead + c.values + "\n");
    const std::string before = ReadText(file_);
    const Result<LoadedSettings> loaded = Store().Load();
    // A failed load ends the whole test here, since the lines after it reach into the loaded
    // value.
    ASSERT_TRUE(loaded.ok()) << loaded.error().detail;
    EXPECT_EQ(loaded->settings, c.expected);
    EXPECT_EQ(ReadText(file_), before);  // a load writes nothing
    // The listing also shows that a load leaves no temporary or lock file beside the settings.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.reg"});
  }
}

// Each value but JARPath is unusable: of the wrong type, out of range, of the wrong length or too
// long. CalibrPath and MidletName are absent, which gives their defaults without a warning. The
// warnings are compared as one vector, so their number and order count too.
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
  const SettingsStore store = Store();
  Result<LoadedSettings> loaded = store.Load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->settings, Record("", "", "", 400, 300, 8, false, "/viewer.jar", ""));
  std::vector<std::string> expected = {
      "the value TileWidth is a REG_SZ value, not a REG_DWORD; 300 is used",
      "the value TileHeight is 0, not at least 1; 400 is used",
      "the value TileColorDepth is a REG_DWORD of 2 bytes, not 4; 8 is used",
      "the value SrcPath is a REG_DWORD value, not a REG_SZ text; the empty text is used",
      "the value OutPath is longer than 259 characters; the empty text is used",
      "the value MapsInJAR is 7, not 0 or 1; 0 is used",
  };
  EXPECT_EQ(loaded->warnings, expected);
  EXPECT_TRUE(loaded->overlong.empty());

  // Asked to, the load lists the text too long for its field instead of warning of it.
  loaded = store.Load(OverlongTexts::kList);
  ASSERT_TRUE(loaded.ok());
  // Index 4 is the OutPath warning. The other five must still come, in the same order.
  expected.erase(expected.begin() + 4);
  EXPECT_EQ(loaded->warnings, expected);
  ASSERT_EQ(loaded->overlong.size(), 1u);
  EXPECT_EQ(loaded->overlong[0].name, "OutPath");
  EXPECT_EQ(loaded->overlong[0].length, kMaxPathChars + 1);
  EXPECT_EQ(loaded->overlong[0].limit, kMaxPathChars);

  // Characters, not bytes: 259 Cyrillic letters (518 bytes) fit.
  std::string cyrillic;
  // Each letter takes two bytes in UTF-8, so a limit applied to bytes would already refuse the
  // text at its 130th letter (260 bytes).
  for (size_t i = 0; i < kMaxPathChars; ++i) cyrillic += "\u0436";
  PlaceFile(kHead + "\"SrcPath\"=\"" + cyrillic + "\"\n\n");
  loaded = store.Load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_TRUE(loaded->warnings.empty());
  EXPECT_EQ(loaded->settings.srcPath, cyrillic);
}

TEST_F(SettingsStoreTest, AnOverlongTextIsCountedUpToABound) {
  // 1040 bytes are counted (a 259-character field in UTF-8 and a terminator); past them a
  // text is over its field by far and its length is not told.
  const struct {
    // The bound is 4 x (259 + 1) = 1040: four bytes, the most a character takes in UTF-8, for each
    // place of the field and its terminator. The sizes below are the shortest text over the field,
    // the longest one counted and the first one not counted, whose length is given as 0.
    size_t bytes;
    size_t length;
  } cases[] = {{kMaxPathChars + 1, kMaxPathChars + 1}, {1040, 1040}, {1041, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    PlaceFile(kHead + "\"JARPath\"=\"" + std::string(c.bytes, 'j') + "\"\n\n");
    const Result<LoadedSettings> loaded = Store().Load(OverlongTexts::kList);
    ASSERT_TRUE(loaded.ok());
    ASSERT_EQ(loaded->overlong.size(), 1u);
    EXPECT_EQ(loaded->overlong[0].length, c.length);
    EXPECT_EQ(loaded->settings.jarPath, "");
  }
}

TEST_F(SettingsStoreTest, SaveWritesTheNineValuesInOrder) {
  // The texts are picked for the forms a text can take in the file: quotes are escaped with a
  // backslash, an empty text is a bare pair of quotes, and a line break turns the whole text into
  // hex bytes. The numbers come out in hex, 300 as 12c and 400 as 190.
  const SavedSettings settings = Record("/maps/north \"big\".png", "/out/north", "", 400, 300, 5,
                                        true, "/viewer.jar", "North\nMap");
  SettingsStore store = Store();
  ASSERT_TRUE(store.Save(settings).ok());
  // No NUL is stored: each text is its bytes, the empty path none.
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
  Result<LoadedSettings> loaded = store.Load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->settings, settings);
  EXPECT_TRUE(loaded->warnings.empty());

  // A second save replaces every value, the line break and quotes coming back as they were.
  ASSERT_TRUE(store.Save(kUsed).ok());
  loaded = store.Load();
  ASSERT_TRUE(loaded.ok());
  EXPECT_EQ(loaded->settings, kUsed);
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.reg"});
}

TEST_F(SettingsStoreTest, ASaveKeepsOtherValuesAndTheirPlaces) {
  // Extra is a name the store does not know, and tilewidth is one it knows in another case.
  PlaceFile(kHead + "\"Extra\"=hex:01,02\n\"tilewidth\"=dword:00000001\n\n");
  ASSERT_TRUE(Store().Save(kFresh).ok());
  const std::string text = ReadText(file_);
  // A search backwards from position 0 can only match at the start, so this asks whether the text
  // begins with these lines. Extra keeps its line, and TileWidth takes the line that tilewidth
  // had.
  EXPECT_EQ(text.rfind(kHead + "\"Extra\"=hex:01,02\n\"TileWidth\"=dword:0000012c\n", 0), 0u)
      << text;
  // If the old spelling stayed, the file would hold one value twice, as names are matched in any
  // case.
  EXPECT_EQ(text.find("tilewidth"), std::string::npos) << text;
}

TEST_F(SettingsStoreTest, ASaveThatCannotMakeTheStoreFailsNamingTheFolder) {
  // With a plain file where the configuration folder belongs, the store's folder cannot be made.
  // Unlike a permission bit, this stops root as well.
  WriteText(root_, "not a folder");
  const Result<void> saved = Store().Save(kUsed);
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().path, folder_);
  EXPECT_FALSE(saved.error().detail.empty());  // the system's words differ between systems
  EXPECT_EQ(ReadText(root_), "not a folder");
  EXPECT_FALSE(Store().Load().ok());
}

TEST_F(SettingsStoreTest, TellsWhereTheStoreIsAndWhyItCannotBeRead) {
  SettingsStore store = Store();
  EXPECT_EQ(store.Location(), file_);
  Result<LoadedSettings> loaded = store.Load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().path, file_);
  // This is the C library's text for ENOENT.
  EXPECT_EQ(loaded.error().detail, "No such file or directory");
  EXPECT_FALSE(fs::exists(root_));  // a load creates nothing

  const struct {
    std::string text;
    std::string why;
  } damaged[] = {
      {kHead + "\"TileWidth\"=word:1\n\n", "line 4: unknown value type"},
      {kHead + "\"TileWidth\"=dword:1\n\n", "line 4: a dword that is not 8 hex digits"},
      {"REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\n",
       "holds the key HKEY_CURRENT_USER\\Software\\Other, not "
       "HKEY_CURRENT_USER\\Software\\Karvelo"},
  };
  for (const auto& d : damaged) {
    PlaceFile(d.text);
    loaded = store.Load();
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().detail, d.why);
  }
  // The last damaged text is still in place here, so this save has to get past a file that does
  // not load.
  ASSERT_TRUE(store.Save(kFresh).ok());
  EXPECT_TRUE(store.Load().ok());
}

}  // namespace
}  // namespace karvelo
