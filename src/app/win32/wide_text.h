// The dialog's texts at the wide (W) calls. Every text the dialog shows came from the system's
// wide calls or from the program itself, so it is UTF-8 without a NUL; one that is not shows
// as empty rather than cut at a bad byte.
#pragma once

#include <string>
#include <string_view>

#include "fsutil/win32/wide_path.h"

namespace karvelo::win {

inline std::wstring Wide(std::string_view text) {
  std::wstring wide;
  if (!sys::WideOf(text, wide)) wide.clear();
  return wide;
}

inline std::string Utf8(std::wstring_view wide) {
  return sys::Utf8Of(wide);
}

}  // namespace karvelo::win
