#include "fsutil/folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fsutil/file_io.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace karvelo {
namespace {

// Sets the immutable attribute on a file or folder for the guard's lifetime. Unlike permission
// bits it stops root too: no entry of an immutable folder can be made or removed, and an
// immutable file cannot be removed.
class ImmutableGuard {
 public:
  explicit ImmutableGuard(std::string path) : path_(std::move(path)) {}
  ~ImmutableGuard() {
    if (set_) Change(false);
  }
  ImmutableGuard(const ImmutableGuard&) = delete;
  ImmutableGuard& operator=(const ImmutableGuard&) = delete;

  bool Set() { return set_ = Change(true); }

 private:
  bool Change(bool on) const {
    const int fd = open(path_.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
      flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
      ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
  }

  std::string path_;
  bool set_ = false;
};

// Makes `folder` refuse new and removed entries: the immutable attribute where this file
// system and our privileges allow it, else (not root) the permission bits. Returns false
// when neither can bite, so that the caller skips rather than passes vacuously.
class LockedFolder {
 public:
  explicit LockedFolder(std::string folder) : folder_(std::move(folder)), immutable_(folder_) {}
  ~LockedFolder() {
    if (chmodded_) chmod(folder_.c_str(), 0755);
  }
  bool Lock() {
    if (immutable_.Set()) return true;
    if (geteuid() == 0) return false;
    chmodded_ = chmod(folder_.c_str(), 0555) == 0;
    return chmodded_;
  }

 private:
  std::string folder_;
  ImmutableGuard immutable_;
  bool chmodded_ = false;
};

constexpr const char* kNoLockReason =
    "running as root on a file system (or without the capability) that has no immutable "
    "attribute: permission bits do not stop root, so this case cannot be shown here";

class FoldersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = ::testing::TempDir() + "karvelo-folders-XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
    base_ = pattern;
  }
  void TearDown() override {
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  std::string At(const std::string& relative) const { return base_ + "/" + relative; }

  static std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
    if (!dir) return names;
    while (const dirent* entry = readdir(dir.get())) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    return names;
  }

  std::string base_;
};

TEST_F(FoldersTest, ExistingLevelsAreAcceptedAsTheyAre) {
  // A user's file of any name in the folders passed stays as it was: nothing is written there.
  testing::WriteText(At("dir.$$$"), "a user's map");
  fs::create_directories(At("real"));
  fs::create_directory_symlink(At("real"), At("link"));
  for (const std::string& path : {base_, base_ + "/", At("link"), At("link/")}) {
    EXPECT_TRUE(MakeFolderPath(path)) << path;
  }
  EXPECT_EQ(testing::ReadText(At("dir.$$$")), "a user's map");
  EXPECT_EQ(Entries(At("real")), std::vector<std::string>{});
}

TEST_F(FoldersTest, MissingLevelsAreCreated) {
  const struct {
    const char* argument;
    const char* made;
  } cases[] = {{"a/b/c", "a/b/c"}, {"x/", "x"}, {"a/b/d/", "a/b/d"}, {"link2/new", "real2/new"}};
  fs::create_directories(At("real2"));
  fs::create_directory_symlink(At("real2"), At("link2"));
  for (const auto& c : cases) {
    EXPECT_TRUE(MakeFolderPath(At(c.argument))) << c.argument;
    EXPECT_TRUE(fs::is_directory(At(c.made))) << c.argument;
  }
}

TEST_F(FoldersTest, RelativePathIsMadeFromTheWorkingFolder) {
  const fs::path previous = fs::current_path();
  ASSERT_EQ(chdir(base_.c_str()), 0);
  const Result<void> made = MakeFolderPath("out/tiles");
  ASSERT_EQ(chdir(previous.c_str()), 0);
  EXPECT_TRUE(made);
  EXPECT_TRUE(fs::is_directory(At("out/tiles")));
}

// The cases a user meets under a home folder: levels above that take no files are passed,
// never written to; the first level that cannot be made is named with the system's reason.
// What is no folder is refused.
TEST_F(FoldersTest, FolderCasesUnderLevelsThatTakeNoFiles) {
  fs::create_directories(At("locked/home/maps"));
  testing::WriteText(At("plain"), "a file, not a folder");
  LockedFolder locked(At("locked"));
  const bool canLock = locked.Lock();

  const struct {
    const char* argument;
    bool needsLock;
    bool made;
    ErrorCode code;      // of the failure
    const char* level;   // the level the failure names
    int systemError;     // of a kSystem failure
    const char* detail;  // of a refusal
  } cases[] = {
      // New levels under a parent that takes none.
      {"locked/home/maps/out/set", false, true, {}, "", 0, ""},
      {"locked/home", false, true, {}, "", 0, ""},  // exists, takes files
      // Exists, takes no files: found when the first file is written.
      {"locked", false, true, {}, "", 0, ""},
      {"locked/new/deeper", true, false, ErrorCode::kSystem, "locked/new", EACCES, ""},
      {"plain/sub", false, false, ErrorCode::kSystem, "plain/sub", ENOTDIR, ""},  // through a file
      {"plain/sub/deeper", false, false, ErrorCode::kSystem, "plain/sub", ENOTDIR, ""},
      {"plain", false, false, ErrorCode::kRefused, "plain", 0, "it exists and is not a folder"},
      {"", false, false, ErrorCode::kRefused, "", 0, "no usable path"},
  };
  for (const auto& c : cases) {
    if (c.needsLock && !canLock) continue;
    const std::string path = *c.argument ? At(c.argument) : std::string();
    const Result<void> made = MakeFolderPath(path);
    ASSERT_EQ(made.ok(), c.made) << c.argument;
    if (made) continue;
    const Error& error = made.error();
    EXPECT_EQ(error.code, c.code) << c.argument;
    EXPECT_EQ(error.path, *c.level ? At(c.level) : std::string()) << c.argument;
    if (c.code == ErrorCode::kSystem) {
      // An immutable folder refuses with EPERM, one without write permission with EACCES.
      const bool immutable = c.needsLock && error.systemError == EPERM;
      EXPECT_EQ(error.systemError, immutable ? EPERM : c.systemError) << c.argument;
      EXPECT_EQ(error.detail, ErrnoText(error.systemError)) << c.argument;
    } else {
      EXPECT_EQ(error.detail, c.detail) << c.argument;
    }
  }
  EXPECT_TRUE(fs::is_directory(At("locked/home/maps/out/set")));
  EXPECT_FALSE(fs::exists(At("locked/new")));
  EXPECT_FALSE(fs::exists(At("plain/sub")));
  if (!canLock) GTEST_SKIP() << "locked-parent case not run: " << kNoLockReason;
}

TEST_F(FoldersTest, TwoMakersOfOneFolderAtOnce) {
  for (int round = 0; round < 50; ++round) {
    const std::string path = At("r" + std::to_string(round) + "/a/b/c/d/e");
    bool results[2] = {false, false};
    std::thread other([&] { results[1] = MakeFolderPath(path).ok(); });
    results[0] = MakeFolderPath(path).ok();
    other.join();
    EXPECT_TRUE(results[0]) << round;
    EXPECT_TRUE(results[1]) << round;
  }
}

TEST_F(FoldersTest, RemovesTreeWithReadOnlyFilesAndEmptyFolders) {
  fs::create_directories(At("tree/a/b/c"));
  fs::create_directories(At("tree/empty"));
  fs::create_directories(At("tree/a/empty2"));
  testing::WriteText(At("tree/top.txt"), "1");
  testing::WriteText(At("tree/a/ro.txt"), "2");
  testing::WriteText(At("tree/a/b/c/ro2.txt"), "3");
  chmod(At("tree/a/ro.txt").c_str(), 0444);
  chmod(At("tree/a/b/c/ro2.txt").c_str(), 0400);
  // Links inside the tree go, what they point at stays.
  fs::create_directories(At("outside"));
  testing::WriteText(At("outside/kept.txt"), "4");
  fs::create_directory_symlink(At("outside"), At("tree/a/link-to-folder"));
  fs::create_symlink(At("outside/kept.txt"), At("tree/link-to-file"));

  EXPECT_TRUE(RemoveFolderTree(At("tree")));
  EXPECT_FALSE(fs::exists(fs::symlink_status(At("tree"))));
  EXPECT_TRUE(fs::exists(At("outside/kept.txt")));
}

TEST_F(FoldersTest, RemoveRefusesWhatIsNotAFolder) {
  testing::WriteText(At("file"), "x");
  fs::create_directories(At("target"));
  testing::WriteText(At("target/kept"), "x");
  fs::create_directory_symlink(At("target"), At("link"));
  for (const char* name : {"missing", "file", "link"}) {
    const Result<void> removed = RemoveFolderTree(At(name));
    ASSERT_FALSE(removed.ok()) << name;
    EXPECT_EQ(removed.error().path, At(name));
  }
  EXPECT_FALSE(RemoveFolderTree("").ok());
  EXPECT_TRUE(fs::exists(At("file")));
  EXPECT_TRUE(fs::exists(At("target/kept")));
}

TEST_F(FoldersTest, RemovalStopsAtFirstEntryThatCannotGo) {
  // Eight sub-folders, each with a read-only file. The one in the middle of the listing
  // order cannot lose its file; the walk must stop there.
  fs::create_directories(At("tree"));
  for (int i = 0; i < 8; ++i) {
    const std::string sub = At("tree/d" + std::to_string(i));
    fs::create_directory(sub);
    testing::WriteText(sub + "/x", "x");
    chmod((sub + "/x").c_str(), 0444);
  }
  const std::vector<std::string> order = Entries(At("tree"));
  ASSERT_EQ(order.size(), 8u);
  const size_t stuck = order.size() / 2;
  const std::string stuckPath = At("tree/" + order[stuck]);

  ImmutableGuard immutableFile(stuckPath + "/x");
  LockedFolder lockedFolder(stuckPath);
  if (!immutableFile.Set() && !lockedFolder.Lock()) GTEST_SKIP() << kNoLockReason;

  EXPECT_FALSE(RemoveFolderTree(At("tree")).ok());
  for (size_t i = 0; i < order.size(); ++i) {
    EXPECT_EQ(fs::exists(At("tree/" + order[i])), i >= stuck) << order[i] << " at " << i;
  }
  EXPECT_TRUE(fs::exists(stuckPath + "/x"));
  EXPECT_TRUE(fs::exists(At("tree/" + order.back() + "/x")));
}

TEST_F(FoldersTest, DeleteFileAt) {
  testing::WriteText(At("f"), "x");
  fs::create_directory(At("folder"));
  EXPECT_EQ(DeleteFileAt(At("f")), 1);
  EXPECT_FALSE(fs::exists(At("f")));
  EXPECT_EQ(DeleteFileAt(At("f")), 0);
  EXPECT_EQ(DeleteFileAt(At("folder")), 0);
  EXPECT_TRUE(fs::is_directory(At("folder")));
  EXPECT_EQ(DeleteFileAt(std::string("f\0x", 3)), 0);
}

TEST_F(FoldersTest, MoveFileToNeverReplaces) {
  testing::WriteText(At("a"), "first");
  testing::WriteText(At("b"), "second");
  EXPECT_EQ(MoveFileTo(At("a"), At("b")), 0);
  EXPECT_EQ(MoveFileTo(At("a"), At("a")), 0);
  EXPECT_EQ(MoveFileTo(At("missing"), At("c")), 0);
  EXPECT_EQ(testing::ReadText(At("a")), "first");
  EXPECT_EQ(testing::ReadText(At("b")), "second");

  fs::create_directory(At("sub"));
  EXPECT_EQ(MoveFileTo(At("a"), At("sub/moved")), 1);
  EXPECT_FALSE(fs::exists(At("a")));
  EXPECT_EQ(testing::ReadText(At("sub/moved")), "first");
}

}  // namespace
}  // namespace karvelo
