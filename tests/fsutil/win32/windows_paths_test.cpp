// The Windows file system seam: every path form, paths past the classic limit, and files held
// open by another program.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/folders.h"
#include "fsutil/win32/wide_path.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;
using testing::WriteBytes;

std::string CurrentFolder() {
  return sys::Utf8Of(fs::current_path().wstring());
}

TEST(WindowsPaths, EveryFormIsMadeFull) {
  const std::string here = CurrentFolder();  // "C:\...\..."
  const std::string drive = here.substr(0, 2);
  const struct {
    std::string given;
    std::string full;
  } cases[] = {
      {drive + "\\maps\\north", drive + "\\maps\\north"},
      {drive + "/maps/north", drive + "\\maps\\north"},
      {drive + "\\maps/./north//", drive + "\\maps\\north"},
      {drive + "\\maps\\con", drive + "\\maps\\con"},  // the name, not the device
      {drive + "\\maps\\nul.png", drive + "\\maps\\nul.png"},
      {drive + "maps", here + "\\maps"},           // the drive's current folder
      {"\\maps\\north", drive + "\\maps\\north"},  // the current drive's root
      {"maps\\north", here + "\\maps\\north"},
      {"\\\\server\\share\\maps", "\\\\server\\share\\maps"},
      {"//server/share/maps", "\\\\server\\share\\maps"},
      {"\\\\?\\C:\\maps\\north", "\\\\?\\C:\\maps\\north"},
      {"//?/C:/maps", "\\\\?\\C:\\maps"},
      {"\\\\?\\UNC\\server\\share\\maps", "\\\\?\\UNC\\server\\share\\maps"},
  };
  for (const auto& c : cases) EXPECT_EQ(sys::FullPath(c.given), c.full) << c.given;
  // (The system drops the dots and spaces a name ends in: the command line checks the names
  // it is given before it makes them full.)
}

TEST(WindowsPaths, PathsPastTheClassicLimitAreMadeAndRemoved) {
  testing::TempDir dir;
  std::string folder = sys::Utf8Of(dir.path().wstring());
  while (folder.size() < 300) folder += "\\Kartenordner-\u00e4\u00f6\u00fc";
  ASSERT_TRUE(MakeFolderPath(folder).ok());
  const std::string file = folder + "\\north.set";
  ASSERT_TRUE(UniqueFd(sys::CreateNew(file)).valid()) << ErrnoText(errno);
  sys::FileStatus status;
  EXPECT_TRUE(sys::StatusOfPath(file, status));
  EXPECT_TRUE(sys::RemoveFile(file)) << ErrnoText(errno);
  EXPECT_TRUE(
      sys::RemoveTree(sys::Utf8Of(dir.path().wstring()) + "\\Kartenordner-\u00e4\u00f6\u00fc"));
}

// Another program's handle without sharing, as an image viewer or a virus scan may hold.
class Holder {
 public:
  explicit Holder(const std::string& path) {
    std::wstring wide;
    sys::WideOf(path, wide);
    handle_ = CreateFileW(wide.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  }
  ~Holder() { Release(); }
  bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
  void Release() {
    if (handle_ != INVALID_HANDLE_VALUE) CloseHandle(handle_);
    handle_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE handle_ = INVALID_HANDLE_VALUE;
};

TEST(WindowsPaths, AFileInUseIsTriedAgainThenNamedAsInUse) {
  testing::TempDir dir;
  const std::string tile = dir.File("north_0_0.png");
  WriteBytes(tile, {'p'});
  Holder holder(tile);
  ASSERT_TRUE(holder.held());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(sys::RemoveFile(tile));
  const int error = errno;
  const auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(ErrnoText(error), "the file is in use by another program");
  EXPECT_GE(waited, std::chrono::milliseconds(800));
  EXPECT_LT(waited, std::chrono::seconds(5));

  // A holder that lets go within the second is waited for.
  std::thread release([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    holder.Release();
  });
  const UniqueFd fd(sys::CreateEmptied(tile, sys::Access::kWrite));
  release.join();
  EXPECT_TRUE(fd.valid()) << ErrnoText(errno);
}

}  // namespace
}  // namespace karvelo
