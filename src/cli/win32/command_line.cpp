/*
 * Splits the process's wide command line and converts each argument to UTF-8, falling back to
 * argv's own bytes when the split fails.
 */
#include <windows.h>
// after windows.h
#include <shellapi.h>

#include <memory>

#include "cli/command_line.h"
#include "fsutil/win32/wide_path.h"

namespace karvelo::cli {
namespace {

// CommandLineToArgvW puts the pointers and the strings in one block, so a single LocalFree
// releases both.
struct ArgumentsFree {
  void operator()(wchar_t** arguments) const { LocalFree(arguments); }
};

}  // namespace

std::vector<std::string> Utf8Arguments(int argc, char** argv) {
  int count = 0;
  const std::unique_ptr<wchar_t*, ArgumentsFree> wide(CommandLineToArgvW(GetCommandLineW(), &count));
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> arguments;
  arguments.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) arguments.push_back(sys::Utf8Of(wide.get()[i]));
  return arguments;
}

}  // namespace karvelo::cli
