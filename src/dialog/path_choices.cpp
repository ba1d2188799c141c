/*
 * Works out folders for the dialog: SuggestedOutput by text alone, StartFolder by asking the file
 * system. An empty string means there is none to offer.
 */
#include "dialog/path_choices.h"

#include <filesystem>
#include <system_error>

#include "fsutil/utf8_path.h"

namespace karvelo::dialog {
namespace {

namespace fs = std::filesystem;

// The error_code form makes a missing or unreadable path count as no folder instead of throwing.
bool IsFolder(const fs::path& path) {
  std::error_code error;
  return fs::is_directory(path, error);
}

}  // namespace

// "/maps/a.png" gives "/maps/output"; a bare file name gives nothing.
std::string SuggestedOutput(std::string_view path, std::string_view separators) {
  const size_t last = path.find_last_of(separators);
  if (last == std::string_view::npos) return {};
  return std::string(path.substr(0, last + 1)) + "output";
}

std::string StartFolder(const std::string& path, bool isFolder) {
  if (path.empty()) return {};
  std::error_code error;
  const fs::path absolute = fs::absolute(PathOfUtf8(path), error);
  if (error) return {};
  const fs::path named = absolute.lexically_normal();
  // An output folder not yet created falls through to its parent.
  if (isFolder && IsFolder(named)) return Utf8OfPath(named);
  // "/x/out/" names the folder out; its parent is /x.
  const fs::path parent =
      named.has_filename() ? named.parent_path() : named.parent_path().parent_path();
  return IsFolder(parent) ? Utf8OfPath(parent) : std::string();
}

}  // namespace karvelo::dialog
