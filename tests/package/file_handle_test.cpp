/*
 * Runs a file handle through real files in temporary folders: opening, creating, reading, writing,
 * seeking and splitting text into lines. Failures show in plain return values, 0 for an open, read
 * or write and -1 for a seek. Some tests reuse one handle across several opens, and the line tests
 * share a helper that reads until the handle reports the end.
 */
#include "package/file_handle.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <string>
#include <vector>

#include "support/jar_fixture.h"
#include "support/temp_dir.h"
#include "support/zip_inspect.h"

namespace karvelo {
namespace {

using testing::TempDir;
using testing::WriteText;

TEST(FileHandle, WithoutAHandleEveryOperationFailsQuietly) {
  FileHandle file;
  char buffer[8] = "x";
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(file.Read(buffer, 4), 0);
  EXPECT_EQ(file.Write("abc", 3), 0);
  EXPECT_EQ(file.WriteString("abc"), 0);
  // The buffer held "x"; even a failed ReadLine leaves an empty string in it.
  EXPECT_EQ(file.ReadLine(buffer, 4), 0);
  EXPECT_EQ(buffer[0], '\0');
  // Without a file the answer is 1, so a loop that reads until the end stops at once.
  EXPECT_EQ(file.IsAtEnd(), 1);
  EXPECT_EQ(file.Tell(), 0);
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_EQ(file.Seek(0, FileHandle::kFromStart), -1);
  EXPECT_EQ(file.Close(), 0);
}

TEST(FileHandle, OpenReadsExistingRegularFilesOnly) {
  TempDir dir;
  FileHandle file;
  EXPECT_EQ(file.Open(dir.File("missing")), 0);
  EXPECT_EQ(file.Open(dir.path().string()), 0) << "a folder is not a file";
  ASSERT_EQ(::mkfifo((dir.File("fifo")).c_str(), 0600), 0);
  // A plain read-only open of a FIFO waits for a writer, and none ever comes here, so blocking
  // would hang the test.
  EXPECT_EQ(file.Open(dir.File("fifo")), 0) << "a FIFO is refused without blocking";

  WriteText(dir.File("a.txt"), "hello world");
  ASSERT_EQ(file.Open(dir.File("a.txt")), 1);
  EXPECT_EQ(file.GetSize(), 11);
  EXPECT_EQ(file.Write("x", 1), 0) << "opened for reading only";
  char buffer[16] = {};
  EXPECT_EQ(file.Read(buffer, 5), 5);
  EXPECT_EQ(std::string(buffer, 5), "hello");
  EXPECT_EQ(file.Tell(), 5);
  EXPECT_EQ(file.IsAtEnd(), 0);
  // Seek returns the new position: 11 - 5 = 6. Five bytes remain from there, so asking for 16
  // yields 5.
  EXPECT_EQ(file.Seek(-5, FileHandle::kFromEnd), 6);
  EXPECT_EQ(file.Read(buffer, 16), 5);
  EXPECT_EQ(file.IsAtEnd(), 1);
  EXPECT_EQ(file.Seek(2, FileHandle::kFromStart), 2);
  EXPECT_EQ(file.Seek(3, FileHandle::kFromCurrent), 5);
  EXPECT_EQ(file.Seek(0, 7), -1) << "unknown origin";
  EXPECT_NE(file.Close(), 0);
  EXPECT_FALSE(file.IsOpen());
}

TEST(FileHandle, CreateEmptyMakesOrEmptiesWithTheGivenAccess) {
  TempDir dir;
  const std::string path = dir.File("out.bin");
  WriteText(path, "old content");
  FileHandle file;
  ASSERT_EQ(file.CreateEmpty(path, FileHandle::kWrite), 1);
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_EQ(file.Write("abc", 0), 0);
  EXPECT_EQ(file.Write("abc", 3), 3);
  // WriteString returns 1 for success, not a byte count, so an empty string still gives 1 where
  // Write with 0 bytes gives 0.
  EXPECT_EQ(file.WriteString(""), 1);
  EXPECT_EQ(file.WriteString("de"), 1);
  char buffer[4];
  EXPECT_EQ(file.Read(buffer, 4), 0) << "write access only";
  file.Close();
  EXPECT_EQ(testing::ReadText(path), "abcde");

  // Read access still empties the file: the five bytes written above are gone.
  ASSERT_EQ(file.CreateEmpty(path, FileHandle::kRead), 1);
  EXPECT_EQ(file.GetSize(), 0);
  EXPECT_EQ(file.Write("x", 1), 0) << "read access only";
  file.Close();

  ASSERT_EQ(file.CreateEmpty(path, FileHandle::kReadWrite), 1);
  EXPECT_EQ(file.Write("xyz", 3), 3);
  // Reads and writes share one position, which the write left at 3, so it must go back first.
  EXPECT_EQ(file.Seek(0, FileHandle::kFromStart), 0);
  EXPECT_EQ(file.Read(buffer, 3), 3);
  EXPECT_EQ(std::string(buffer, 3), "xyz");
  file.Close();

  EXPECT_EQ(file.CreateEmpty(path, 4), 0) << "unknown access";
  EXPECT_EQ(file.CreateEmpty(dir.File("no/such/folder/x"), FileHandle::kWrite), 0);
  // A path through a regular file fails for every user, root included.
  EXPECT_EQ(file.CreateEmpty(path + "/x", FileHandle::kWrite), 0);
}

TEST(FileHandle, OpenAndCreateCloseTheHandleTheyHeld) {
  TempDir dir;
  WriteText(dir.File("a"), "a");
  FileHandle file;
  ASSERT_EQ(file.Open(dir.File("a")), 1);
  const int first = file.Descriptor();
  // POSIX hands out the lowest free descriptor number, so the number repeats only if the first
  // file was closed before the second was opened.
  ASSERT_EQ(file.CreateEmpty(dir.File("b"), FileHandle::kWrite), 1);
  EXPECT_EQ(file.Descriptor(), first) << "the first descriptor was closed and its number reused";
  file.Close();
}

// Reads every line the way the manifest rewrite does: until IsAtEnd.
std::vector<std::string> Lines(const std::string& content, int32_t capacity = 1000) {
  TempDir dir;
  WriteText(dir.File("lines"), content);
  FileHandle file;
  EXPECT_EQ(file.Open(dir.File("lines")), 1);
  // One byte more than the capacity, for the terminator; the 'Z' filling exposes a missing one.
  std::vector<char> buffer(static_cast<size_t>(capacity) + 1, 'Z');
  std::vector<std::string> lines;
  // The cap of 100 lines ends the loop if ReadLine stops making progress.
  while (!file.IsAtEnd() && lines.size() < 100) {
    const int32_t length = file.ReadLine(buffer.data(), capacity);
    EXPECT_EQ(buffer[static_cast<size_t>(length)], '\0') << "terminator after the line";
    // Built from the returned length, so NUL bytes within a line survive.
    lines.emplace_back(buffer.data(), static_cast<size_t>(length));
  }
  file.Close();
  return lines;
}

TEST(FileHandle, ReadLineSplitsOnEveryKindOfLineEndAndLosesNothing) {
  const std::string a200(200, 'a');
  const std::string b1000(1000, 'b');
  // CR LF counts as one line end but LF CR as two, hence the empty line between "a" and "b". A
  // line of exactly 1000 characters takes its line end with it; otherwise an extra empty line
  // would follow.
  struct Case {
    const char* what;
    std::string content;
    std::vector<std::string> lines;
  } cases[] = {
      {"CR LF", "one\r\ntwo\r\n", {"one", "two"}},
      {"lone LF keeps the next line's first character", "one\ntwo\nthree", {"one", "two", "three"}},
      {"lone CR keeps the next line's first character", "one\rtwo\rthree", {"one", "two", "three"}},
      {"mixed", "a\r\nb\nc\rd", {"a", "b", "c", "d"}},
      {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
      {"empty lines", "\r\n\r\nx\r\n", {"", "", "x"}},
      {"last line without line end", "x\r\nlast", {"x", "last"}},
      {"CR as the 200th byte, LF in the next read", a200.substr(1) + "\r\nz", {a200.substr(1), "z"}},
      {"line longer than one read", a200 + a200 + "c\r\n", {a200 + a200 + "c"}},
      {"1001 characters: cut at 1000, the rest is the next line", b1000 + "c\r\nd", {b1000, "c", "d"}},
      {"exactly 1000 characters keep their line end", b1000 + "\r\nd", {b1000, "d"}},
      {"exactly 1000 then lone CR", b1000 + "\rd", {b1000, "d"}},
      {"exactly 1000 at the end of the file", b1000, {b1000}},
      {"NUL bytes stay in the line", std::string("a\0b\r\n", 5), {std::string("a\0b", 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Lines(c.content), c.lines) << c.what;
  }
  // The cut follows the capacity passed in: six characters at capacity 4 come out as 4 and 2.
  EXPECT_EQ(Lines("abcdef\r\n", 4), (std::vector<std::string>{"abcd", "ef"})) << "small capacity";
}

}  // namespace
}  // namespace karvelo
