// UTF-8 paths and texts to and from the UTF-16 that the Windows wide (W) calls take, and the
// errno value of a Windows error code.
#pragma once

#include <string>
#include <string_view>

namespace karvelo::sys {

// The UTF-16 text of UTF-8 `text`. False with errno EINVAL when `text` is not UTF-8 or holds
// a NUL (which would cut the path short).
bool WideOf(std::string_view text, std::wstring& wide);
// The UTF-16 path of UTF-8 `path` for the wide file calls. A path too long for the classic
// limit (a folder's 248 units) becomes an extended-length path ("\\?\C:\...",
// "\\?\UNC\server\share\..."), which Windows takes up to 32767 units long, whether or
// not long paths are enabled on the machine. False with errno EINVAL as WideOf.
bool WidePathOf(std::string_view path, std::wstring& wide);
// The same as an extended-length path whatever its length, for a walk below it (whose paths
// grow as it goes down).
bool ExtendedPathOf(std::string_view path, std::wstring& wide);
// The UTF-8 text of UTF-16 `wide` (unpaired surrogates become U+FFFD).
std::string Utf8Of(std::wstring_view wide);
// Sets errno to the nearest errno value of a Windows error code (GetLastError()).
void SetErrnoFromWindows(unsigned long error);

}  // namespace karvelo::sys
