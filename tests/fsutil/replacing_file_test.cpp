/*
 * Drives a file that is written under a temporary name beside its target and takes the final name
 * only at Commit. The tests look at the folder itself: the text under the final name and the names
 * left there show what a commit, a dropped file or a failure did. Create comes first, then Write
 * or writes to fd(), then Commit. Destruction without Commit removes the temporary, so some tests
 * close a scope before they look.
 */
#include "fsutil/replacing_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;

namespace karvelo {
namespace {

// Sorted because a directory iterator gives entries in no set order, and the tests compare whole
// lists.
std::vector<std::string> Names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ReplacingFile, FinalNameHoldsTheOldFileUntilCommit) {
  testing::TempDir dir;
  const std::string target = dir.File("tile.png");
  testing::WriteText(target, "old");
  {
    ReplacingFile file;
    ASSERT_TRUE(file.Create(target));
    ASSERT_TRUE(file.Write("new"));
    EXPECT_EQ(testing::ReadText(target), "old");
    // The target and the temporary stand side by side in one folder until the commit.
    EXPECT_EQ(Names(dir.path()).size(), 2u);
    ASSERT_TRUE(file.Commit());
  }
  EXPECT_EQ(testing::ReadText(target), "new");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"tile.png"});
}

TEST(ReplacingFile, UncommittedFileLeavesNothing) {
  testing::TempDir dir;
  const std::string target = dir.File("list.set");
  testing::WriteText(target, "old");
  {
    // No Commit follows, so the destructor at the end of this scope has to clear away the
    // half-written temporary before the names are listed.
    ReplacingFile file;
    ASSERT_TRUE(file.Create(target));
    ASSERT_EQ(write(file.fd(), "half", 4), 4);
  }
  EXPECT_EQ(testing::ReadText(target), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"list.set"});
}

TEST(ReplacingFile, LinkInTheWayIsReplacedNotWrittenThrough) {
  testing::TempDir dir;
  const std::string userFile = dir.File("source.bmp");
  testing::WriteText(userFile, "the user's map");
  const std::string target = dir.File("tile.png");
  fs::create_symlink(userFile, target);

  // Opening the target for writing would follow the link and overwrite the user's file; taking
  // over the name replaces the link alone.
  ReplacingFile file;
  ASSERT_TRUE(file.Create(target));
  ASSERT_EQ(write(file.fd(), "tile", 4), 4);
  ASSERT_TRUE(file.Commit());
  EXPECT_FALSE(fs::is_symlink(target));
  EXPECT_EQ(testing::ReadText(target), "tile");
  EXPECT_EQ(testing::ReadText(userFile), "the user's map");
}

TEST(ReplacingFile, NewFileTakesTheUsualPermissions) {
  testing::TempDir dir;
  // The mask is fixed so that the expected mode does not depend on the environment: 0666 less 022
  // is 0644.
  const mode_t mask = umask(022);
  ReplacingFile file;
  ASSERT_TRUE(file.Create(dir.File("a")));
  ASSERT_TRUE(file.Commit());
  umask(mask);
  struct stat info {};
  ASSERT_EQ(stat(dir.File("a").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);
}

// Failures name the final path, the one a user knows, with the system's reason; the final
// name keeps what it held and no temporary file stays.
TEST(ReplacingFile, FailuresNameTheFinalPathAndLeaveItAsItWas) {
  testing::TempDir dir;
  // One object goes through both failed Create calls, and the Commit after them must fail too, as
  // neither left a file to commit.
  ReplacingFile file;
  const Result<void> empty = file.Create("");
  ASSERT_FALSE(empty.ok());
  EXPECT_EQ(empty.error().systemError, EINVAL);
  const std::string missing = dir.File("missing/a");
  const Result<void> noFolder = file.Create(missing);
  ASSERT_FALSE(noFolder.ok());
  EXPECT_EQ(noFolder.error().code, ErrorCode::kSystem);
  EXPECT_EQ(noFolder.error().systemError, ENOENT);
  EXPECT_EQ(noFolder.error().path, missing);
  EXPECT_FALSE(file.Commit().ok()) << "nothing was created";

  // A write past the file-size limit fails as a write to a full disk does.
  const std::string target = dir.File("list.set");
  testing::WriteText(target, "old");
  // The limit applies to a whole process, so a child takes it on and reports back as text. 100
  // bytes against a limit of 10 must fail with EFBIG.
  const std::string report = testing::InChildWithFileSizeLimit(10, [&] {
    ReplacingFile limited;
    if (!limited.Create(target)) return std::string("not created");
    const Result<void> written = limited.Write(std::string(100, 'x'));
    return written ? std::string("written") : written.error().path + ": " + written.error().detail;
  });
  EXPECT_EQ(report, target + ": " + ErrnoText(EFBIG));
  EXPECT_EQ(testing::ReadText(target), "old");
  EXPECT_EQ(Names(dir.path()), std::vector<std::string>{"list.set"});
}

// The temporary names a killed program leaves are found by their shape alone; names that only
// look alike, links and folders stay.
TEST(ReplacingFile, StaleTemporariesAreRemovedByTheirShape) {
  testing::TempDir dir;
  // What a program killed while it wrote a file of a long name leaves.
  const std::string made(fs::path(TemporaryPathBeside(dir.File(std::string(200, 'n') + ".png")))
                             .filename());
  // The shape is a dot, a name, a dot, eight lower-case hex digits and ".part".
  const std::vector<std::string> stale = {made, ".a.0123abcd.part", ".tile_0_0.png.ffffffff.part"};
  // Each look-alike breaks the shape in one place: no leading dot, no name before the digits,
  // capital digits, seven digits, nine digits, a character after the ending, or another ending.
  // The last is an ordinary name.
  const std::vector<std::string> kept = {
      "a.0123abcd.part",   ".0123abcd.part",     ".a.0123ABCD.part", ".a.0123abc.part",
      ".a.0123abcde.part", ".a.0123abcd.part~", ".a.0123abcd.prt",  "tile.png"};
  for (const std::string& name : stale) {
    EXPECT_TRUE(IsTemporaryName(name)) << name;
    testing::WriteText(dir.File(name), "stale");
  }
  for (const std::string& name : kept) {
    EXPECT_FALSE(IsTemporaryName(name)) << name;
    testing::WriteText(dir.File(name), "kept");
  }
  // This folder and the link below have names of the right shape, so it is their file type alone
  // that must keep them.
  fs::create_directory(dir.File(".folder.01234567.part"));
  const std::string elsewhere = dir.File("elsewhere");
  testing::WriteText(elsewhere, "the user's");
  fs::create_symlink(elsewhere, dir.File(".link.89abcdef.part"));

  RemoveStaleTemporaries(dir.path().string());
  std::vector<std::string> expected = kept;
  expected.insert(expected.end(), {".folder.01234567.part", ".link.89abcdef.part", "elsewhere"});
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Names(dir.path()), expected);
  EXPECT_EQ(testing::ReadText(elsewhere), "the user's");
}

}  // namespace
}  // namespace karvelo
