// std::filesystem paths of the UTF-8 paths that Karvelo keeps, and back. A path made from a
// std::string would be read in the system's code page on Windows, losing "Zoë".
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace karvelo {

std::filesystem::path PathOfUtf8(std::string_view path);
std::string Utf8OfPath(const std::filesystem::path& path);

}  // namespace karvelo
