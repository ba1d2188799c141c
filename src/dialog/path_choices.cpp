#include "dialog/path_choices.h"

#include <filesystem>
#include <system_error>

namespace karvelo::dialog {
namespace {

namespace fs = std::filesystem;

// Paths are UTF-8 inside; a char8_t string makes std::filesystem take them as such on every
// system (on Windows a plain string would be read in the ANSI code page).
fs::path FromUtf8(std::string_view text) {
  return fs::path(std::u8string(text.begin(), text.end()));
}

std::string ToUtf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

std::string SuggestedOutput(std::string_view path, std::string_view separators) {
  const size_t last = path.find_last_of(separators);
  if (last == std::string_view::npos) return {};
  return std::string(path.substr(0, last + 1)) + "output";
}

std::string StartFolder(const std::string& path, bool isFolder) {
  if (path.empty()) return {};
  std::error_code error;
  const fs::path absolute = fs::absolute(FromUtf8(path), error);
  if (error) return {};
  const fs::path named = absolute.lexically_normal();
  if (isFolder && IsFolder(named)) return ToUtf8(named);
  // "/x/out/" names the folder out; its parent is /x.
  const fs::path parent =
      named.has_filename() ? named.parent_path() : named.parent_path().parent_path();
  return IsFolder(parent) ? ToUtf8(parent) : std::string();
}

}  // namespace karvelo::dialog
