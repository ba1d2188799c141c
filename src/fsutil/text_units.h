// How long a text is as the user and the system see it: characters, not UTF-8 bytes. Windows
// counts its paths in UTF-16 units (a character beyond U+FFFF takes two); elsewhere each code
// point counts once. How many bytes a name takes on disk is the file system's business.
#pragma once

#include <cstddef>
#include <string_view>

namespace karvelo {

// The characters of UTF-8 `text` as this system counts them; a byte that is not UTF-8 counts
// as one.
size_t TextCharacters(std::string_view text);

}  // namespace karvelo
