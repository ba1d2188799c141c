/*
 * Converts text between UTF-8 and UTF-16 in two passes: a call without a buffer measures the
 * result, and a second with the same input fills a string of exactly that size.
 */
#include "fsutil/win32/wide_text.h"

#include <windows.h>

#include <climits>

namespace karvelo {

std::wstring WideFromUtf8(std::string_view text) {
  // An empty result also stands for text over INT_MAX, whose length the int parameter cannot
  // carry.
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int units = MultiByteToWideChar(CP_UTF8, 0, text.data(), length, nullptr, 0);
  std::wstring wide(static_cast<size_t>(units), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), length, wide.data(), units);
  return wide;
}

std::string Utf8FromWide(std::wstring_view text) {
  if (text.empty() || text.size() > INT_MAX) return {};
  const int length = static_cast<int>(text.size());
  const int bytes =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  std::string narrow(static_cast<size_t>(bytes), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, narrow.data(), bytes, nullptr, nullptr);
  return narrow;
}

}  // namespace karvelo
