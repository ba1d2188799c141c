// The file system interface as both implementations must keep it: POSIX semantics that the
// rest of the code relies on, here also checked on Windows (under wine).
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/folder_lock.h"
#include "fsutil/folders.h"
#include "fsutil/utf8_path.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

using testing::ReadText;
using testing::WriteText;

// Exercises the sys:: calls, the folder helpers and the folder lock against real files, comparing
// return values, errno and what is left on disk. GoogleTest builds a new fixture for each test, so
// each one works in its own dir_ and names such as "f" cannot clash between tests. Path turns a
// short name into a full UTF-8 path, the form the sys:: calls are given here, while checks through
// std::filesystem convert it back with PathOfUtf8. Tests that expect a certain errno clear it
// first, so that a value left by an earlier call cannot satisfy the check.
class FileSystemTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const {
    return JoinPath(Utf8OfPath(dir_.path()), name);
  }

  testing::TempDir dir_;
};

// The first ReadSome moves the position to 1. ReadAt then takes three bytes from offset 7, and the
// last ReadSome must still give '1'; a ReadAt that moved the position would make it give something
// else or nothing.
TEST_F(FileSystemTest, ReadAtLeavesThePositionWhereItWas) {
  WriteText(Path("f"), "0123456789");
  const UniqueFd fd(sys::OpenToRead(Path("f")));
  ASSERT_TRUE(fd.valid());
  char byte = 0;
  ASSERT_EQ(ReadSome(fd.get(), &byte, 1), 1);
  char tail[3] = {};
  EXPECT_EQ(sys::ReadAt(fd.get(), tail, 3, 7), 3);
  EXPECT_EQ(std::string(tail, 3), "789");
  EXPECT_EQ(sys::ReadAt(fd.get(), tail, 3, 10), 0);  // at the end: nothing, no failure
  ASSERT_EQ(ReadSome(fd.get(), &byte, 1), 1);
  EXPECT_EQ(byte, '1');
}

TEST_F(FileSystemTest, CreateNewRefusesAnExistingName) {
  WriteText(Path("taken"), "old");
  errno = 0;
  EXPECT_LT(sys::CreateNew(Path("taken")), 0);
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadText(Path("taken")), "old");
}

// The refused rename comes first because it must leave both files in place for the replacing one,
// which then uses up "a".
TEST_F(FileSystemTest, RenamesReplaceOrRefuseAsAsked) {
  WriteText(Path("a"), "new");
  WriteText(Path("b"), "old");
  errno = 0;
  EXPECT_FALSE(sys::RenameNoReplace(Path("a"), Path("b")));
  EXPECT_EQ(errno, EEXIST);
  EXPECT_EQ(ReadText(Path("b")), "old");
  EXPECT_TRUE(sys::RenameReplacing(Path("a"), Path("b")));
  EXPECT_EQ(ReadText(Path("b")), "new");
  EXPECT_FALSE(std::filesystem::exists(PathOfUtf8(Path("a"))));
}

// A read-only file is replaced by a rename and removed, as POSIX does from a writable folder.
TEST_F(FileSystemTest, ReadOnlyFilesAreReplacedAndRemoved) {
  // Each descriptor closes at the end of its pass, so no file is still open when it is replaced or
  // removed below.
  for (const char* name : {"replaced", "removed"}) {
    const UniqueFd fd(sys::CreateNew(Path(name)));
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(sys::SetPermissions(fd.get(), 0444));
  }
  sys::FileStatus status;
  ASSERT_TRUE(sys::StatusOfPath(Path("replaced"), status));
  // Shows that the mode took effect; otherwise the rename below would only prove that a writable
  // file can be replaced.
  EXPECT_FALSE(status.ownerWritable());
  WriteText(Path("new"), "new");
  EXPECT_TRUE(sys::RenameReplacing(Path("new"), Path("replaced")));
  EXPECT_EQ(ReadText(Path("replaced")), "new");
  EXPECT_TRUE(sys::RemoveFile(Path("removed")));
}

// A renamed open file keeps its descriptor: the list is published while it grows.
TEST_F(FileSystemTest, AnOpenFileCanBeRenamedAndWrittenOn) {
  UniqueFd fd(sys::CreateNew(Path("part")));
  ASSERT_TRUE(fd.valid());
  ASSERT_TRUE(WriteAll(fd.get(), "one", 3));
  ASSERT_TRUE(sys::RenameReplacing(Path("part"), Path("list")));
  ASSERT_TRUE(WriteAll(fd.get(), "two", 3));
  // Closed by hand, so that a failure to close is seen and the file is read back only afterwards.
  ASSERT_EQ(fd.Close(), 0);
  EXPECT_EQ(ReadText(Path("list")), "onetwo");
}

TEST_F(FileSystemTest, StatusTellsKindSizeAndIdentity) {
  WriteText(Path("f"), "12345");
  ASSERT_TRUE(MakeFolderPath(Path("d")));
  sys::FileStatus file;
  sys::FileStatus folder;
  sys::FileStatus again;
  ASSERT_TRUE(sys::StatusOfPath(Path("f"), file));
  ASSERT_TRUE(sys::StatusOfPath(Path("d"), folder));
  // A second spelling of the same file, so SameFile has to go by what the status holds and not by
  // the path text. It resolves only because "d" was made above.
  ASSERT_TRUE(sys::StatusOfPath(Path("d") + "/../f", again));
  EXPECT_EQ(file.kind, sys::FileKind::kRegular);
  EXPECT_EQ(file.size, 5u);
  EXPECT_EQ(folder.kind, sys::FileKind::kFolder);
  EXPECT_TRUE(sys::SameFile(file, again));
  EXPECT_FALSE(sys::SameFile(file, folder));
  errno = 0;
  EXPECT_FALSE(sys::StatusOfPath(Path("missing"), file));
  EXPECT_EQ(errno, ENOENT);
}

// Names outside ASCII go to the system and come back as the same UTF-8.
TEST_F(FileSystemTest, NonAsciiNamesRoundTrip) {
  ASSERT_TRUE(MakeFolderPath(Path("Zoë/Karten")));
  const std::string file = JoinPath(Path("Zoë/Karten"), "Käse × 2.png");
  const UniqueFd fd(sys::CreateNew(file));
  ASSERT_TRUE(fd.valid());
  std::vector<std::string> names;
  ASSERT_TRUE(sys::ListFolder(Path("Zoë/Karten"), names));
  // The exact match also shows that "." and ".." are not listed.
  EXPECT_EQ(names, std::vector<std::string>{"Käse × 2.png"});
  EXPECT_TRUE(std::filesystem::exists(PathOfUtf8(file)));
}

TEST_F(FileSystemTest, RemoveTreeTakesEverythingBelow) {
  ASSERT_TRUE(MakeFolderPath(Path("top/a/b")));
  WriteText(Path("top/a/b/deep"), "x");
  {
    // The inner scope closes the descriptor before the tree is removed.
    const UniqueFd fd(sys::CreateNew(Path("top/a/read-only")));
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(sys::SetPermissions(fd.get(), 0444));
  }
  EXPECT_TRUE(RemoveFolderTree(Path("top")));
  EXPECT_FALSE(std::filesystem::exists(PathOfUtf8(Path("top"))));
}

TEST_F(FileSystemTest, UniqueNamesAreNew) {
  std::string first;
  std::string second;
  ASSERT_TRUE(sys::MakeUniqueFolder(Path("tmp-"), first));
  // The first folder still exists here, so the same prefix has to lead to another name.
  ASSERT_TRUE(sys::MakeUniqueFolder(Path("tmp-"), second));
  EXPECT_NE(first, second);
  std::string file;
  const UniqueFd fd(sys::CreateUniqueFile(Path("store.tmp."), file));
  ASSERT_TRUE(fd.valid());
  // Searching backwards from position 0 can match only at the start, so this tests that the
  // returned path begins with the full prefix, folder included.
  EXPECT_EQ(file.rfind(Path("store.tmp."), 0), 0u);
}

// A second holder is refused, in this process as in another, until the first lets go.
TEST_F(FileSystemTest, FolderLockKeepsASecondHolderOut) {
  FolderLock first;
  FolderLock second;
  ASSERT_TRUE(first.Acquire(Utf8OfPath(dir_.path())));
  errno = 0;
  EXPECT_FALSE(second.Acquire(Utf8OfPath(dir_.path())));
  EXPECT_EQ(errno, EWOULDBLOCK);
  // Let go by hand, since first stays in scope to the end of the test. The same second object must
  // then succeed, so a refused Acquire may not leave it unusable.
  first.Release();
  EXPECT_TRUE(second.Acquire(Utf8OfPath(dir_.path())));
}

}  // namespace
}  // namespace karvelo
