/*
 * Converts between UTF-8 strings and filesystem paths by way of std::u8string, which the library
 * takes as UTF-8.
 */
#include "fsutil/utf8_path.h"

namespace karvelo {

std::filesystem::path PathOfUtf8(std::string_view path) {
  return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

std::string Utf8OfPath(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace karvelo
