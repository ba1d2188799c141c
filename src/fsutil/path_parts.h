// Tails of paths and archive entry names. Each returns a suffix of its argument (a view into
// the caller's text), found by scanning back to the last separator.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace karvelo {

#ifdef _WIN32
inline constexpr char kPathSeparator = '\\';
// Windows takes both.
inline constexpr std::string_view kPathSeparators = "\\/";
#else
inline constexpr char kPathSeparator = '/';
inline constexpr std::string_view kPathSeparators = "/";
#endif

inline bool IsPathSeparator(char c) {
  return kPathSeparators.find(c) != std::string_view::npos;
}

// Where the last path separator is; npos when there is none.
inline size_t LastPathSeparator(std::string_view path) {
  return path.find_last_of(kPathSeparators);
}

// Text after the last path separator; all of it when there is none; empty when it ends with one.
std::string_view FileNamePart(std::string_view path);

// Text after the last '.'; all of it when there is none. The search does not stop at a
// separator, so "maps.old/calib" gives "old/calib".
std::string_view ExtensionPart(std::string_view path);

// Text after the last '/' of an archive entry name; nothing for a folder entry (ending in '/').
std::optional<std::string_view> EntryLeafName(std::string_view entryName);

}  // namespace karvelo
