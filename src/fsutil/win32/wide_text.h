// Texts are UTF-8 inside Karvelo; the system's wide (W) calls take UTF-16. The one pair of
// conversions used at that boundary. Invalid sequences become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace karvelo {

std::wstring WideFromUtf8(std::string_view text);
std::string Utf8FromWide(std::wstring_view text);

}  // namespace karvelo
