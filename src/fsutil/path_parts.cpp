#include "fsutil/path_parts.h"

namespace karvelo {
namespace {

// The suffix that starts right after the last `separator`, or the whole text.
std::string_view TailAfter(std::string_view text, char separator) {
  const size_t at = text.rfind(separator);
  return at == std::string_view::npos ? text : text.substr(at + 1);
}

}  // namespace

std::string_view FileNamePart(std::string_view path) {
  const size_t at = LastPathSeparator(path);
  return at == std::string_view::npos ? path : path.substr(at + 1);
}

std::string_view ExtensionPart(std::string_view path) {
  return TailAfter(path, '.');
}

std::optional<std::string_view> EntryLeafName(std::string_view entryName) {
  if (!entryName.empty() && entryName.back() == '/') return std::nullopt;
  return TailAfter(entryName, '/');
}

}  // namespace karvelo
