// What the settings file survives: damaged and hostile files, saves that fail or die half-way,
// and two programs saving at the same time.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <random>

#include "settings/file_backend.h"
#include "settings/settings_store.h"
#include "store_fixture.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::ReadText;
using testing::WriteText;

// Nine values, every one different between record 0 and record 1.
SavedSettings Record(int which) {
  // The tag goes into every text and differs in length between the records, so the two files
  // differ in size as well as in content.
  const std::string tag = which == 0 ? "first" : "second record";
  SavedSettings s;
  s.tileWidth = 100 + which;
  s.tileHeight = 200 + which;
  s.tileColorDepth = which == 0 ? 4 : 24;
  s.outPath = "/out/" + tag;
  // The line break and the quotes make this text take the hex form in the file, so the cut and
  // crash tests cover that form too.
  s.srcPath = "/src/" + tag + "\n\"quoted\"";
  s.calibrPath = "/cal/" + tag;
  s.mapsInJar = which != 0;
  s.jarPath = "/jar/" + tag;
  s.midletName = tag;
  return s;
}

// Gives a plain bool instead of asserting, so that a forked child can turn the result into its
// exit status; an assertion failing in a child would not reach the parent's test result.
bool SaveRecord(SettingsStore& store, int which) {
  return store.Save(Record(which)).ok();
}

// Which record the store holds: 0 or 1; -1 for none, a mix or anything else.
int LoadRecord(const SettingsStore& store) {
  const Result<LoadedSettings> loaded = store.Load();
  // A warning means that some value was replaced by its default, so such a load is not a whole
  // record even though it succeeded.
  if (!loaded || !loaded->warnings.empty()) return -1;
  for (int which : {0, 1}) {
    // The records share no value, so a file mixed from both equals neither and falls through to
    // -1.
    if (loaded->settings == Record(which)) return which;
  }
  return -1;
}

class StoreSafetyTest : public testing::StoreTest {
 protected:
  // A store holding record 0; returns its text.
  std::string SaveFirstRecord() {
    SettingsStore store = Store();
    // EXPECT and not ASSERT, because ASSERT returns without a value and this function has to
    // return the text.
    EXPECT_TRUE(SaveRecord(store, 0));
    return ReadText(file_);
  }

  // Expects the file to load as no key and to be exactly as before, with nothing added.
  void ExpectNoKeyAndUntouched(const std::string& bytes) {
    // Listed before the load, so the check holds for whatever the test has put in the folder.
    const std::vector<std::string> entries = FolderEntries();
    const Result<LoadedSettings> loaded = Store().Load();
    // A failure here leaves only this helper; the caller's loop goes on with its next case.
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error().path, file_);
    EXPECT_FALSE(loaded.error().detail.empty());
    EXPECT_EQ(ReadText(file_), bytes);
    EXPECT_EQ(FolderEntries(), entries);
  }
};

TEST_F(StoreSafetyTest, DamagedFilesLoadAsNoKeyAndStayAsTheyAre) {
  // The fixed seed gives the same noise in every run, so a failure can be repeated.
  std::mt19937 random(7);
  std::string noise(4096, '\0');
  for (char& c : noise) c = static_cast<char>(random());
  const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n";
  // Apart from the noise and the empty file, each text is well formed but for one thing: the type
  // tag, the key's name or its root. That shows which check refuses it.
  const struct {
    const char* desc;
    std::string text;
  } cases[] = {
      {"random bytes", noise},
      {"random bytes after a good head", head + noise},
      {"an unknown type tag", head + "\"TileWidth\"=qword:000000000000012c\n\n"},
      {"another key",
       "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other]\n\"TileWidth\"=dword:"
       "0000012c\n\n"},
      {"the key under another root", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Karvelo]\n\n"},
      {"an empty file", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    PlaceFile(c.text);
    ExpectNoKeyAndUntouched(c.text);
  }
}

TEST_F(StoreSafetyTest, EveryCutOfAGoodFileLoadsAsNoKey) {
  const std::string whole = SaveFirstRecord();
  ASSERT_GT(whole.size(), 200u);
  // Takes every proper prefix, from the empty file to the one that lacks only its last line break.
  // That last cut still holds all nine values, so it is the closing empty line that tells a whole
  // file from a cut one.
  for (size_t length = 0; length < whole.size(); ++length) {
    SCOPED_TRACE(length);
    WriteText(file_, whole.substr(0, length));
    ExpectNoKeyAndUntouched(whole.substr(0, length));
  }
  // The uncut text must load again, which shows that the cuts were refused for being cut.
  WriteText(file_, whole);
  EXPECT_EQ(LoadRecord(Store()), 0);
}

TEST_F(StoreSafetyTest, AHugeFileIsNotRead) {
  fs::create_directories(folder_);
  // 4 GiB, sparse: reading it, or making room for it, would show at once.
  WriteText(file_, "");
  // Truncating upwards makes a hole that takes no disk space. The shift is done in off_t because 4
  // << 30 does not fit an int.
  ASSERT_EQ(::truncate(file_.c_str(), off_t{4} << 30), 0);
  const SettingsStore store = Store();
  Result<LoadedSettings> loaded = store.Load();
  ASSERT_FALSE(loaded.ok());
  EXPECT_EQ(loaded.error().detail, "larger than a settings file can be (1048576 bytes)");
  EXPECT_EQ(fs::file_size(file_), uintmax_t{4} << 30);

  // One byte past the limit is refused too.
  ASSERT_EQ(::truncate(file_.c_str(), off_t(kMaxStoreBytes + 1)), 0);
  EXPECT_FALSE(store.Load().ok());
}

TEST_F(StoreSafetyTest, WhatIsNotAFileIsNeitherReadNorReplaced) {
  fs::create_directories(folder_);
  // A plain open of a FIFO for reading waits until a writer comes, and here none ever does.
  ASSERT_EQ(::mkfifo(file_.c_str(), 0600), 0);  // opening it for reading must not hang
  SettingsStore store = Store();
  EXPECT_FALSE(store.Load().ok());
  Result<void> saved = store.Save(Record(0));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().path, file_);
  EXPECT_EQ(saved.error().detail, "not a regular file");
  EXPECT_TRUE(fs::is_fifo(file_));
  fs::remove(file_);

  // Makes settings.reg itself a folder, and one that is not empty. The FIFO had to be removed
  // first to free the name.
  fs::create_directories(file_ + "/inside");
  EXPECT_FALSE(store.Load().ok());
  EXPECT_FALSE(store.Save(Record(0)).ok());
  EXPECT_TRUE(fs::exists(file_ + "/inside"));
  // Neither refused save may leave a temporary file behind.
  EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.reg"});
}

TEST_F(StoreSafetyTest, ASaveKeepsADamagedFileBesideTheNewOne) {
  // Three hex digits instead of eight are enough to make the whole file count as damaged.
  PlaceFile("REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Karvelo]\n\"TileWidth\"=dword:12c\n\n");
  const std::string first = ReadText(file_);
  SettingsStore store = Store();
  ASSERT_TRUE(SaveRecord(store, 0));
  EXPECT_EQ(ReadText(file_ + ".damaged"), first);
  EXPECT_EQ(LoadRecord(store), 0);

  // A second damaged file never replaces the first one kept.
  WriteText(file_, "second\n");
  ASSERT_TRUE(SaveRecord(store, 1));
  EXPECT_EQ(ReadText(file_ + ".damaged"), first);
  EXPECT_EQ(ReadText(file_ + ".damaged.2"), "second\n");
  EXPECT_EQ(LoadRecord(store), 1);

  // With every name taken the save fails and changes nothing.
  for (int n = 3; n <= kDamagedKeep; ++n) WriteText(file_ + ".damaged." + std::to_string(n), "");
  WriteText(file_, "third\n");
  const Result<void> saved = store.Save(Record(0));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().path, file_);
  EXPECT_EQ(saved.error().detail, "File exists");
  EXPECT_EQ(ReadText(file_), "third\n");
  // The kept files number kDamagedKeep and settings.reg is the one more; a temporary file left
  // over would break the count.
  EXPECT_EQ(FolderEntries().size(), size_t(kDamagedKeep) + 1);
}

TEST_F(StoreSafetyTest, AFileThatCannotBeReadIsNotReplaced) {
  // Root passes over permission bits, so the chmod below would not stop it from reading.
  if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
  const std::string first = SaveFirstRecord();
  ASSERT_EQ(::chmod(file_.c_str(), 0), 0);
  SettingsStore store = Store();
  EXPECT_FALSE(store.Load().ok());
  // A file that cannot be read may still be good, so the save must fail and not treat it as
  // damaged or write over it.
  const Result<void> saved = store.Save(Record(1));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().path, file_);
  EXPECT_EQ(saved.error().detail, "Permission denied");
  // Gives the owner access again, which ReadText needs to compare the content.
  ASSERT_EQ(::chmod(file_.c_str(), 0600), 0);
  EXPECT_EQ(ReadText(file_), first);
}

TEST_F(StoreSafetyTest, AFailedSaveLeavesThePreviousFile) {
  // Writes half, then finds the disk full.
  const auto halfThenFull = [](int fd, const void* data, size_t size) {
    EXPECT_EQ(::write(fd, data, size / 2), ssize_t(size / 2));
    errno = ENOSPC;
    return false;
  };
  // Makes a step hook that returns the given error at one step and 0, meaning go on, at the
  // others. It captures by value, since the hook is called long after failAt has returned.
  const auto failAt = [](SaveStep at, int error) {
    return [at, error](SaveStep step) { return step == at ? error : 0; };
  };
  const struct {
    const char* desc;
    // The write hook comes first and the step hook second; empty braces leave a hook unset, so
    // that part of the save runs as usual.
    FileStoreHooks hooks;
    bool damagedBefore;
    std::string why;
  } cases[] = {
      {"a full disk half-way", {halfThenFull, {}}, false, "No space left on device"},
      {"a write error", {[](int, const void*, size_t) { return errno = EIO, false; }, {}}, false,
       "Input/output error"},
      {"a failed flush", {{}, failAt(SaveStep::SyncFile, EIO)}, false, "Input/output error"},
      {"a failed rename", {{}, failAt(SaveStep::Rename, EIO)}, false, "Input/output error"},
      {"a damaged file that cannot be kept", {{}, failAt(SaveStep::KeepDamaged, EACCES)}, true,
       "Permission denied"},
      {"a failed rename after keeping the damaged file", {{}, failAt(SaveStep::Rename, EIO)}, true,
       "Input/output error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc);
    fs::remove_all(folder_);
    // The file to protect is written by a store without hooks; only the save under test gets them.
    std::string before = SaveFirstRecord();
    if (c.damagedBefore) {
      before = "damaged\n";
      WriteText(file_, before);
    }
    SettingsStore store = Store(c.hooks);
    const Result<void> saved = store.Save(Record(1));
    ASSERT_FALSE(saved.ok());
    EXPECT_EQ(saved.error().path, file_);
    EXPECT_EQ(saved.error().detail, c.why);
    EXPECT_EQ(ReadText(file_), before);
    // This holds for the last case too: when the rename fails after the damaged file was kept, no
    // .damaged copy may remain either.
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.reg"});
    EXPECT_EQ(LoadRecord(Store()), c.damagedBefore ? -1 : 0);
  }

  // The folder is replaced but cannot be flushed: the save fails, naming the folder.
  fs::remove_all(folder_);
  SaveFirstRecord();
  // This case stands apart from the table because the error names the folder, not the file, and
  // the old content is not expected to be there still.
  SettingsStore store = Store({{}, failAt(SaveStep::SyncFolder, EIO)});
  const Result<void> saved = store.Save(Record(1));
  ASSERT_FALSE(saved.ok());
  EXPECT_EQ(saved.error().path, folder_);
  EXPECT_EQ(saved.error().detail, "Input/output error");
}

TEST_F(StoreSafetyTest, ASaveThatDiesBeforeItsRenameLeavesThePreviousFile) {
  const struct {
    const char* desc;
    FileStoreHooks hooks;
  } deaths[] = {
      {"killed half-way through the write",
       {[](int fd, const void* data, size_t size) {
          (void)!::write(fd, data, size / 2);
          ::raise(SIGKILL);
          // Not reached, as SIGKILL cannot be caught; the hook's type needs a return value.
          return false;
        },
        {}}},
      {"gone between flush and rename",
       {{},
        [](SaveStep step) {
          // _exit skips destructors and exit handlers, so nothing in the child tidies up its
          // temporary file, as in a real crash. Status 3 tells this end from the child's ordinary
          // exit with 0.
          if (step == SaveStep::Rename) ::_exit(3);
          return 0;
        }}},
  };
  for (const auto& death : deaths) {
    SCOPED_TRACE(death.desc);
    fs::remove_all(folder_);
    const std::string before = SaveFirstRecord();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SettingsStore store = Store(death.hooks);
      (void)SaveRecord(store, 1);
      ::_exit(0);  // the hook ends the child before this
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // An exit status of 0 would mean that the save ran to its end and the hook never struck.
    EXPECT_TRUE(WIFSIGNALED(status) || WEXITSTATUS(status) == 3);
    EXPECT_EQ(ReadText(file_), before);
    SettingsStore store = Store();
    EXPECT_EQ(LoadRecord(store), 0);
    // The two entries are settings.reg and the file the child was writing.
    EXPECT_EQ(FolderEntries().size(), 2u);  // the dead save's temporary file

    // The next save clears it away.
    EXPECT_TRUE(SaveRecord(store, 1));
    EXPECT_EQ(LoadRecord(store), 1);
    EXPECT_EQ(FolderEntries(), std::vector<std::string>{"settings.reg"});
  }
}

// A folder in memory when the system has one: the saves below flush for real, and on a disk
// that costs most of the test's time, while the lock and the rename it checks behave alike.
class MemoryFolder {
 public:
  MemoryFolder() {
    std::string pattern = "/dev/shm/karvelo-test-XXXXXX";
    // mkdtemp fills in the X's in place and returns null when it cannot make the folder. Then
    // path_ stays empty, and the test uses its ordinary folder.
    if (::mkdtemp(pattern.data())) path_ = pattern;
  }
  // Runs only in the parent, as the forked children leave through _exit; otherwise the first child
  // to finish would delete the folder under the others.
  ~MemoryFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST_F(StoreSafetyTest, TwoProgramsSavingAtOnceLeaveOneWholeRecord) {
  constexpr int kRounds = 200;
  const MemoryFolder memory;
  const std::string root = memory.path().empty() ? root_ : memory.path();
  // Each saver builds its own store on the same folder, so the two processes meet only through the
  // file system.
  const auto rootStore = [&root] { return SettingsStore(std::make_unique<FileBackend>(root)); };
  SettingsStore store = rootStore();
  // Saved before the fork so that a whole record is there from the parent's very first load.
  ASSERT_TRUE(SaveRecord(store, 0));
  for (int which : {0, 1}) {
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      SettingsStore saver = rootStore();
      int failures = 0;
      for (int round = 0; round < kRounds; ++round) failures += SaveRecord(saver, which) ? 0 : 1;
      ::_exit(failures == 0 ? 0 : 1);
    }
  }
  // Meanwhile every load finds one whole record.
  int loads = 0;
  int wrongLoads = 0;
  int running = 2;
  while (running > 0) {
    const int found = LoadRecord(store);
    // Wrong loads are counted and checked once at the end, which gives one message instead of one
    // for each load.
    wrongLoads += found == 0 || found == 1 ? 0 : 1;
    ++loads;
    ::usleep(1000);  // leave the savers most of the machine
    int status = 0;
    // WNOHANG returns 0 at once while both savers are busy, so the loop keeps loading; a positive
    // result is a child that has ended.
    if (::waitpid(-1, &status, WNOHANG) > 0) {
      --running;
      // Status 0 means that all 200 saves of that child succeeded, so one saver must not make the
      // other fail.
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  }
  EXPECT_EQ(wrongLoads, 0) << "of " << loads << " loads";
  // Guards against a run in which the savers finished before the loads could have met them.
  EXPECT_GT(loads, 10);
  const int last = LoadRecord(store);
  EXPECT_TRUE(last == 0 || last == 1);
  std::vector<std::string> entries;
  // FolderEntries looks under root_, which is not where this store is when the memory folder is
  // used.
  for (const auto& entry : fs::directory_iterator(root + "/Karvelo")) {
    entries.push_back(entry.path().filename().string());
  }
  EXPECT_EQ(entries, std::vector<std::string>{"settings.reg"});
}

}  // namespace
}  // namespace karvelo
