// The file backend: where the file lives, who may read it, and what a read gives back.
#include "settings/file_backend.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <optional>

#include "settings/config_root.h"
#include "settings/user_settings.h"
#include "store_fixture.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::ModeOf;
using testing::ReadText;

// Exercises the file backend directly and through the settings store on top of it, against the
// root, folder and file paths the fixture supplies. Reads are checked for what they return and for
// leaving the disk alone, and saves for the access modes they set. The last test changes
// environment variables and another the umask; both belong to the whole process, so these tests
// must not share it with threads that rely on them.
class FileBackendTest : public testing::StoreTest {};

TEST_F(FileBackendTest, ReadingNoFileCreatesNothing) {
  FileBackend backend(root_);
  const std::array<std::string_view, 1> names = {"TileWidth"};
  const Result<std::vector<StoredValue>> read = backend.Read(names);
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().code, ErrorCode::kSystem);
  // The system's own error number is kept, so a caller can tell a store that does not exist yet
  // from one that cannot be read.
  EXPECT_EQ(read.error().systemError, ENOENT);
  EXPECT_EQ(read.error().path, file_);
  EXPECT_FALSE(fs::exists(root_));
}

TEST_F(FileBackendTest, ASaveMakesAPrivateFolderAndFileWhateverTheUmask) {
  // With a mask of 0 nothing is stripped from the requested modes, so 0600 and 0700 below must
  // come from the store itself. The mask is put back before the first ASSERT, because a failing
  // ASSERT leaves the function at once.
  const mode_t oldMask = ::umask(0);
  const Result<void> saved = Store().Save(SavedSettings{});
  ::umask(oldMask);
  ASSERT_TRUE(saved.ok()) << saved.error().detail;
  EXPECT_EQ(ModeOf(file_), 0600u);
  EXPECT_EQ(ModeOf(folder_), 0700u);
  EXPECT_EQ(ModeOf(root_), 0700u);
}

TEST_F(FileBackendTest, ReadGivesTheValuesAskedForWhateverTheirCase) {
  // The key path and the first name differ in case from what is asked for. "Other" and the unnamed
  // value are there to show that values nobody asked for stay out of the result.
  PlaceFile(
      "REGEDIT4\n\n[HKEY_CURRENT_USER\\SOFTWARE\\karvelo]\n"
      "\"tilewidth\"=dword:00000007\n\"SrcPath\"=hex(1):61,00\n\"Other\"=hex:01\n"
      "@=\"unnamed\"\n\n");
  FileBackend backend(root_);
  const std::array<std::string_view, 3> names = {"TileWidth", "SrcPath", "Missing"};
  const Result<std::vector<StoredValue>> read = backend.Read(names);
  ASSERT_TRUE(read.ok()) << read.error().detail;
  ASSERT_EQ(read->size(), 2u);  // the missing one is left out
  // The name comes back as the file spells it, not as the caller did.
  EXPECT_EQ((*read)[0].name, "tilewidth");
  EXPECT_EQ((*read)[0].type, kRegDword);
  EXPECT_EQ((*read)[0].bytes, (std::vector<uint8_t>{7, 0, 0, 0}));
  EXPECT_EQ((*read)[1].type, kRegSz);
  EXPECT_EQ((*read)[1].bytes, (std::vector<uint8_t>{'a', 0}));  // as stored, NUL and all
}

// The environment of one test, put back afterwards.
class ScopedEnv {
 public:
  // The old value is copied because setenv may invalidate the pointer getenv returned. The name is
  // kept as a bare pointer, so it must outlive the object; a null value unsets the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value ? ::setenv(name, value, 1) : ::unsetenv(name);
  }
  // An empty optional means the variable was not set before, which differs from being set to an
  // empty string, so it is unset again.
  ~ScopedEnv() { old_ ? ::setenv(name_, old_->c_str(), 1) : ::unsetenv(name_); }

 private:
  const char* name_;
  std::optional<std::string> old_;
};

TEST_F(FileBackendTest, TheUsersStoreFollowsXdgConfigHome) {
  ScopedEnv home("HOME", "/home/someone");
  // XDG_CONFIG_HOME counts if it is an absolute path; unset, empty and relative values all fall
  // back to .config under HOME.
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
    // This hides the outer HOME for the block, and its destructor brings back /home/someone.
    ScopedEnv noHome("HOME", nullptr);
    EXPECT_FALSE(UserConfigRoot().empty());  // from the password database
  }

  // The user's store looks the folder up at each call, so it never needs the real one here.
  ScopedEnv xdg("XDG_CONFIG_HOME", root_.c_str());
  SettingsStore store = CurrentUserSettings();
  EXPECT_EQ(store.Location(), file_);
  ASSERT_TRUE(store.Save(SavedSettings{}).ok());
  // rfind with position 0 can match at the very start alone, so this is a prefix test; the values
  // after the key line are not compared.
  EXPECT_EQ(ReadText(file_).rfind("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n", 0), 0u);
}

}  // namespace
}  // namespace karvelo
