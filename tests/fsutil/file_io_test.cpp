#include "fsutil/file_io.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "fsutil/file_system.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

using testing::TempDir;
using testing::WriteText;

// Only regular files are opened to be read: a folder, a FIFO (refused without waiting for a
// writer) and what is missing fail with the system's reason, naming the path.
TEST(OpenRegularToRead, OpensRegularFilesOnly) {
  TempDir dir;
  ASSERT_EQ(::mkfifo(dir.File("fifo").c_str(), 0600), 0);
  const struct {
    std::string path;
    int systemError;
  } refused[] = {
      {dir.File("missing"), ENOENT},
      {dir.path().string(), EISDIR},
      {dir.File("fifo"), EINVAL},
  };
  for (const auto& c : refused) {
    const Result<UniqueFd> opened = OpenRegularToRead(c.path);
    ASSERT_FALSE(opened.ok()) << c.path;
    EXPECT_EQ(opened.error().code, ErrorCode::kSystem) << c.path;
    EXPECT_EQ(opened.error().systemError, c.systemError) << c.path;
    EXPECT_EQ(opened.error().path, c.path);
    EXPECT_EQ(opened.error().detail, ErrnoText(c.systemError)) << c.path;
  }

  WriteText(dir.File("a.txt"), "hello world");
  sys::FileStatus status;
  Result<UniqueFd> opened = OpenRegularToRead(dir.File("a.txt"), &status);
  ASSERT_TRUE(opened.ok());
  EXPECT_EQ(status.size, 11u);
  char buffer[16] = {};
  EXPECT_EQ(ReadSome(opened->get(), buffer, sizeof buffer), 11);
  EXPECT_EQ(std::string(buffer, 11), "hello world");
  EXPECT_EQ(::write(opened->get(), "x", 1), -1) << "opened for reading only";
}

// CreateEmptied makes a file or empties the one there, with the access asked for.
TEST(CreateEmptied, MakesOrEmptiesWithTheGivenAccess) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  WriteText(path, "old content");
  {
    const UniqueFd fd(sys::CreateEmptied(path, sys::Access::kWrite));
    ASSERT_TRUE(fd.valid());
    ASSERT_TRUE(WriteAll(fd.get(), "abc", 3));
    char byte = 0;
    EXPECT_EQ(ReadSome(fd.get(), &byte, 1), -1) << "write access only";
  }
  EXPECT_EQ(testing::ReadText(path), "abc");
  {
    const UniqueFd fd(sys::CreateEmptied(path, sys::Access::kRead));
    ASSERT_TRUE(fd.valid());
    EXPECT_FALSE(WriteAll(fd.get(), "x", 1)) << "read access only";
  }
  EXPECT_EQ(testing::ReadText(path), "");
  {
    const UniqueFd fd(sys::CreateEmptied(path, sys::Access::kReadWrite));
    ASSERT_TRUE(WriteAll(fd.get(), "xyz", 3));
    char buffer[3] = {};
    EXPECT_EQ(sys::ReadAt(fd.get(), buffer, 3, 0), 3);
    EXPECT_EQ(std::string(buffer, 3), "xyz");
  }
  EXPECT_LT(sys::CreateEmptied(dir.File("no/such/folder/x"), sys::Access::kWrite), 0);
  // A path through a regular file fails for every user, root included.
  EXPECT_LT(sys::CreateEmptied(path + "/x", sys::Access::kWrite), 0);
}

}  // namespace
}  // namespace karvelo
