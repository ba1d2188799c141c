// RegistryKey over the file store: every operation, the 260-byte query bound, typed values,
// where the file lives and who may read it.
#include "settings/registry_key.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <optional>

#include "settings/config_root.h"
#include "store_fixture.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::ReadText;

// Takes RegistryKey through its cycle of open or create, set, close and query, over a file below
// the fixture's root. Operations return 1 for success and 0 for failure, while QueryDword returns
// the number or the caller's default. Values that are set stay in the key object until CloseKey
// writes them, and an open key goes on showing the file as it was when opened. The store accepts
// this one key path, in any case, and refuses the others tried here.
constexpr const char* kKey = "Software\\Karvelo";

class RegistryKeyTest : public testing::StoreTest {};

TEST_F(RegistryKeyTest, OpenFindsNoKeyAndCreatesNothing) {
  RegistryKey key = Key();
  EXPECT_EQ(key.OpenKey(kKey), 0);
  EXPECT_NE(key.FailureText().find("No such file"), std::string::npos) << key.FailureText();
  // Nothing was opened, so there is nothing to close and the call reports failure.
  EXPECT_EQ(key.CloseKey(), 0);
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(RegistryKeyTest, CreateMakesAPrivateFolderAndFileWhateverTheUmask) {
  // A zero mask lets any mode through, so the private modes checked below are the code's own
  // doing. It is restored before the ASSERT, which could otherwise return with the mask still
  // cleared.
  const mode_t oldMask = ::umask(0);
  RegistryKey key = Key();
  const int created = key.CreateKey(kKey);
  ::umask(oldMask);
  ASSERT_EQ(created, 1) << key.FailureText();
  // CreateKey writes a file with an empty key right away, before any CloseKey.
  EXPECT_EQ(ReadText(file_), "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n\n");
  EXPECT_EQ(ModeOf(file_), 0600u);
  EXPECT_EQ(ModeOf(folder_), 0700u);
  EXPECT_EQ(ModeOf(root_), 0700u);
  EXPECT_EQ(key.CloseKey(), 1);
  // A closed key object can be used again for another open.
  EXPECT_EQ(key.OpenKey(kKey), 1);
  EXPECT_EQ(key.CloseKey(), 1);
}

TEST_F(RegistryKeyTest, TypedValuesReachTheFileAndComeBack) {
  RegistryKey writer = Key();
  ASSERT_EQ(writer.CreateKey(kKey), 1);
  const std::vector<uint8_t> blob = {0, 1, 0xfe, 0xff};
  EXPECT_EQ(writer.SetString("Text", "a \"b\"\nc"), 1);
  // The third argument is a byte count. Of "abcdef" 3 bytes are kept; for "abc" a count of 4 takes
  // in the terminating NUL, and 5 would read past it and is refused.
  EXPECT_EQ(writer.SetString("Cut", "abcdef", 3), 1);
  EXPECT_EQ(writer.SetString("WithNul", "abc", 4), 1);
  EXPECT_EQ(writer.SetString("TooLong", "abc", 5), 0);
  EXPECT_EQ(writer.SetString("Empty", ""), 1);
  EXPECT_EQ(writer.SetBinary("Blob", blob), 1);
  EXPECT_EQ(writer.SetDword("Number", -2), 1);
  // This replaces "Number" in place and takes over the new spelling, so the file below holds a
  // single line with 7 and no trace of -2.
  EXPECT_EQ(writer.SetDword("number", 7), 1);  // names compare without case
  // Refused when set, and the refusal does not spoil the key: the CloseKey that follows still
  // succeeds.
  EXPECT_EQ(writer.SetString("Bad\nName", "x"), 0);
  ASSERT_EQ(writer.CloseKey(), 1);

  // Values stand in the order they were first set, and the two refused ones are absent. "Text" has
  // no 00 at its end because no NUL is added when the count is left out.
  EXPECT_EQ(ReadText(file_),
            "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n"
            "\"Text\"=hex(1):61,20,22,62,22,0a,63\n"
            "\"Cut\"=\"abc\"\n"
            "\"WithNul\"=hex(1):61,62,63,00\n"
            "\"Empty\"=\"\"\n"
            "\"Blob\"=hex:00,01,fe,ff\n"
            "\"number\"=dword:00000007\n"
            "\n");

  RegistryKey reader = Key();
  ASSERT_EQ(reader.OpenKey("SOFTWARE\\karvelo"), 1);
  std::string text;
  EXPECT_EQ(reader.QueryString("Text", text), 1);
  EXPECT_EQ(text, "a \"b\"\nc");
  // The stored bytes are 61 62 63 00; reading them as a string drops the closing NUL, while
  // QueryBinary further down returns all 4.
  EXPECT_EQ(reader.QueryString("WithNul", text), 1);
  EXPECT_EQ(text, "abc");
  EXPECT_EQ(reader.QueryString("Empty", text), 1);
  EXPECT_EQ(text, "");
  std::vector<uint8_t> bytes;
  // Starts at a wrong value so that the check proves the query filled it in.
  uint32_t size = 99;
  EXPECT_EQ(reader.QueryBinary("Blob", bytes, size), 1);
  EXPECT_EQ(bytes, blob);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(reader.QueryBinary("WithNul", bytes, size), 1);
  EXPECT_EQ(size, 4u);
  EXPECT_EQ(reader.QueryDword("NUMBER", 0), 7);
  EXPECT_EQ(reader.CloseKey(), 1);
  EXPECT_EQ(ReadText(file_).find("REGEDIT4"), 0u);  // a load wrote nothing
}

TEST_F(RegistryKeyTest, QueriesHoldTheirBoundsAndDefaults) {
  RegistryKey writer = Key();
  ASSERT_EQ(writer.CreateKey(kKey), 1);
  // The bound is inclusive: a value of exactly kQueryBytes can be read back, and one byte more
  // makes the query fail, although setting and saving it works.
  writer.SetString("Fits", std::string(kQueryBytes, 'x'));
  writer.SetString("Over", std::string(kQueryBytes + 1, 'y'));
  writer.SetBinary("Bytes2", std::vector<uint8_t>{0x34, 0x12});
  writer.SetBinary("Bytes0", std::vector<uint8_t>{});
  writer.SetBinary("Bytes5", std::vector<uint8_t>{1, 2, 3, 4, 5});
  writer.SetString("Text16", "16");
  writer.SetDword("Max", INT32_MAX);
  ASSERT_EQ(writer.CloseKey(), 1);

  RegistryKey key = Key();
  ASSERT_EQ(key.OpenKey(kKey), 1);
  std::string text = "before";
  EXPECT_EQ(key.QueryString("Fits", text, ""), 1);
  EXPECT_EQ(text, std::string(kQueryBytes, 'x'));
  // On failure the text becomes the default if one is passed; without that argument, as in the
  // next query, it keeps what it held.
  EXPECT_EQ(key.QueryString("Over", text, "default"), 0);
  EXPECT_EQ(text, "default");
  text = "kept";
  EXPECT_EQ(key.QueryString("Over", text), 0);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(key.QueryString("Missing", text, ""), 0);
  EXPECT_EQ(text, "");

  // The 9 is a marker showing that a failed query leaves the buffer alone. The size still tells
  // the cases apart: kQueryBytes + 1 for a value that is too long, 0 for one that is missing.
  std::vector<uint8_t> bytes = {9};
  uint32_t size = 0;
  EXPECT_EQ(key.QueryBinary("Over", bytes, size), 0);
  EXPECT_EQ(size, kQueryBytes + 1);
  EXPECT_EQ(bytes, std::vector<uint8_t>{9});
  EXPECT_EQ(key.QueryBinary("Missing", bytes, size), 0);
  EXPECT_EQ(size, 0u);

  // Up to 4 bytes are read as a number, low byte first: 34 12 gives 0x1234, and the characters
  // "16" are 31 36 and give 0x3631. An empty value counts as 0, not as the default.
  const struct {
    const char* name;
    int32_t expected;
  } numbers[] = {
      {"Max", INT32_MAX}, {"Bytes2", 0x1234},  // little-endian, zero-extended
      {"Bytes0", 0},      {"Text16", 0x3631},  // the type is not examined: the bytes "16"
      {"Bytes5", -1},                          // longer than a number: the default
      {"Fits", -1},       {"Missing", -1},
  };
  for (const auto& n : numbers) {
    EXPECT_EQ(key.QueryDword(n.name, -1), n.expected) << n.name;
  }
  EXPECT_EQ(key.CloseKey(), 1);
}

TEST_F(RegistryKeyTest, ValuesAreKeptWhenTheKeyIsClosed) {
  RegistryKey writer = Key();
  ASSERT_EQ(writer.CreateKey(kKey), 1);
  writer.SetDword("A", 1);
  EXPECT_EQ(writer.QueryDword("A", 0), 1);  // the writer sees its own value at once
  RegistryKey reader = Key();
  // The reader opens before the writer closes, so it finds no "A" and returns the default 0; it
  // has to open the key again to see the 1.
  ASSERT_EQ(reader.OpenKey(kKey), 1);
  EXPECT_EQ(reader.QueryDword("A", 0), 0);
  EXPECT_EQ(reader.CloseKey(), 1);
  ASSERT_EQ(writer.CloseKey(), 1);
  ASSERT_EQ(reader.OpenKey(kKey), 1);
  EXPECT_EQ(reader.QueryDword("A", 0), 1);

  // Two keys open at once change only the values each one set.
  ASSERT_EQ(writer.OpenKey(kKey), 1);
  // The reader last opened the key when "A" was 1 and "B" did not exist, and it closes last. If
  // closing wrote out its whole view, the writer's "B" would be lost, so a close has to merge its
  // own changes into the current file.
  writer.SetDword("B", 2);
  reader.SetDword("A", 3);
  EXPECT_EQ(writer.CloseKey(), 1);
  EXPECT_EQ(reader.CloseKey(), 1);
  ASSERT_EQ(reader.OpenKey(kKey), 1);
  EXPECT_EQ(reader.QueryDword("A", 0), 3);
  EXPECT_EQ(reader.QueryDword("B", 0), 2);

  // A key dropped unclosed (another one opened in its place) keeps nothing.
  reader.SetDword("A", 4);
  ASSERT_EQ(reader.OpenKey(kKey), 1);
  EXPECT_EQ(reader.QueryDword("A", 0), 3);
  EXPECT_EQ(reader.CloseKey(), 1);
}

// With no key open, setters fail and queries act as if the value were missing: the text is kept,
// the size drops from 5 to 0, and QueryDword hands back its default.
TEST_F(RegistryKeyTest, WithoutAKeyEveryOperationFails) {
  RegistryKey key = Key();
  std::string text = "kept";
  std::vector<uint8_t> bytes;
  uint32_t size = 5;
  EXPECT_EQ(key.SetString("A", "x"), 0);
  EXPECT_EQ(key.SetBinary("A", bytes), 0);
  EXPECT_EQ(key.SetDword("A", 1), 0);
  EXPECT_EQ(key.QueryString("A", text), 0);
  EXPECT_EQ(text, "kept");
  EXPECT_EQ(key.QueryBinary("A", bytes, size), 0);
  EXPECT_EQ(size, 0u);
  EXPECT_EQ(key.QueryDword("A", 42), 42);
  EXPECT_EQ(key.CloseKey(), 0);
}

TEST_F(RegistryKeyTest, TheStoreHoldsOnlyTheSettingsKey) {
  RegistryKey key = Key();
  // A sibling, the parent, a subkey and an empty path: a match on just part of the path would let
  // some of these through.
  for (const char* other : {"Software\\Other", "Software", "Software\\Karvelo\\Sub", ""}) {
    EXPECT_EQ(key.OpenKey(other), 0) << other;
    EXPECT_EQ(key.CreateKey(other), 0) << other;
    EXPECT_EQ(key.DeleteKey(other), 0) << other;
    EXPECT_EQ(key.Location(other), "") << other;
  }
  // Even the refused CreateKey calls must not have made the folder.
  EXPECT_FALSE(fs::exists(root_));
  EXPECT_EQ(key.Location(kKey), file_);
}

TEST_F(RegistryKeyTest, DeleteRemovesOnlyTheKey) {
  RegistryKey key = Key();
  EXPECT_EQ(key.DeleteKey(kKey), 0);
  ASSERT_EQ(key.CreateKey(kKey), 1);
  key.SetDword("A", 1);
  ASSERT_EQ(key.CloseKey(), 1);
  EXPECT_EQ(key.DeleteKey(kKey), 1);
  EXPECT_FALSE(fs::exists(file_));
  EXPECT_EQ(key.OpenKey(kKey), 0);
  EXPECT_EQ(key.DeleteKey(kKey), 0);

  // A file that is not in the settings form is not deleted, so whatever somebody else put there
  // survives.
  PlaceFile("not settings\n");
  EXPECT_EQ(key.DeleteKey(kKey), 0);
  EXPECT_EQ(ReadText(file_), "not settings\n");
}

// The environment of one test, put back afterwards.
class ScopedEnv {
 public:
  // Takes a copy of the old value, since the getenv pointer need not stay valid after setenv.
  // Names are passed as literals, which outlive the object that points to them.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // Runs on every way out of the scope, a failed ASSERT included; a variable that was not set
  // before is removed, not left empty.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(RegistryKeyTest, TheUsersStoreFollowsXdgConfigHome) {
  ScopedEnv home("HOME", "/home/someone");
  // The last three rows share one answer because a value that is not an absolute path is treated
  // like no value.
  const struct {
    const char* xdg;
    const char* root;
  } cases[] = {
      {"/tmp/cfg", "/tmp/cfg"},
      {nullptr, "/home/someone/.config"},
      {"", "/home/someone/.config"},
      {"relative/cfg", "/home/someone/.config"},
  };
  for (const auto& c : cases) {
    ScopedEnv xdg("XDG_CONFIG_HOME", c.xdg);
    EXPECT_EQ(UserConfigRoot(), c.root) << (c.xdg ? c.xdg : "unset");
  }
  {
    ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
    // With both variables gone the root must still be found, and HOME returns to its outer value
    // when the block ends.
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_FALSE(UserConfigRoot().empty());  // from the password database
  }

  // The default key looks the folder up at each call, so it never needs the real one here.
  ScopedEnv xdg("XDG_CONFIG_HOME", root_.c_str());
  // A key built without a store works on the current user's settings, which the variable set just
  // above points at the fixture's root, so creating it here leaves the real settings alone.
  RegistryKey key;
  EXPECT_EQ(key.Location(kKey), file_);
  ASSERT_EQ(key.CreateKey(kKey), 1);
  EXPECT_EQ(key.CloseKey(), 1);
  EXPECT_TRUE(fs::exists(file_));
}

}  // namespace
}  // namespace karvelo
