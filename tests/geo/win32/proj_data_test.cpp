// On Windows PROJ's database travels beside the programs: a context finds it there, and a
// program copied away from it fails with PROJ's reason instead of a wrong result.
#include "geo/proj_data.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "fsutil/utf8_path.h"
#include "geo/proj_context.h"
#include "support/temp_dir.h"

namespace karvelo {
namespace {

namespace fs = std::filesystem;

fs::path ThisProgram() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

// Runs `program` with `arguments`; its exit code, or -1.
int RunProgram(const fs::path& program, const std::wstring& arguments) {
  std::wstring commandLine = L"\"" + program.wstring() + L"\" " + arguments;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0,
                                      nullptr, nullptr, &startup, &process);
  if (!started) return -1;
  WaitForSingleObject(process.hProcess, INFINITE);
  DWORD code = 0;
  const BOOL got = GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return got ? static_cast<int>(code) : -1;
}

TEST(ProjDataTest, SearchesTheProgramsFolderWhereTheDatabaseIs) {
  const fs::path folder = ThisProgram().parent_path();
  ASSERT_EQ(ProjDataFolders(), std::vector<std::string>{Utf8OfPath(folder)});
  EXPECT_TRUE(fs::is_regular_file(folder / "proj.db"));
  ProjContext context;
  const ProjObject transform(
      proj_create_crs_to_crs(context.get(), "EPSG:32632", "EPSG:4326", nullptr));
  ASSERT_NE(transform, nullptr) << context.LastError();
  const PJ_COORD degrees = proj_trans(transform.get(), PJ_FWD, proj_coord(691000, 5335000, 0, 0));
  EXPECT_NEAR(degrees.v[0], 48.1395583, 1e-6);
  EXPECT_NEAR(degrees.v[1], 11.5675012, 1e-6);
}

// Run by MissingDatabaseIsNamed in a copy of this program alone in a folder: the database is
// missing there, and PROJ's reason says so.
TEST(ProjDataTest, DISABLED_WithoutDatabase) {
  ASSERT_FALSE(fs::exists(ThisProgram().parent_path() / "proj.db"));
  ProjContext context;
  const ProjObject transform(
      proj_create_crs_to_crs(context.get(), "EPSG:32632", "EPSG:4326", nullptr));
  EXPECT_EQ(transform, nullptr);
  EXPECT_EQ(context.LastError(), "Cannot find proj.db");
}

TEST(ProjDataTest, MissingDatabaseIsNamed) {
  testing::TempDir dir;
  const fs::path copy = dir.path() / "alone.exe";
  fs::copy_file(ThisProgram(), copy);
  const fs::path report = dir.path() / "report.xml";
  EXPECT_EQ(RunProgram(copy,
                       L"--gtest_also_run_disabled_tests "
                       L"--gtest_filter=ProjDataTest.DISABLED_WithoutDatabase "
                       L"--gtest_output=xml:\"" +
                           report.wstring() + L"\""),
            0);
  // It ran (a filter that matched nothing would pass too).
  const std::string text = testing::ReadText(report.string());
  EXPECT_NE(text.find("<testsuites tests=\"1\" failures=\"0\""), std::string::npos) << text;
  EXPECT_NE(text.find("name=\"DISABLED_WithoutDatabase\""), std::string::npos) << text;
  EXPECT_NE(text.find("result=\"completed\""), std::string::npos) << text;
}

}  // namespace
}  // namespace karvelo
