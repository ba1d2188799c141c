/*
 * Counts the characters of a UTF-8 text by stepping over one sequence at a time, its length taken
 * from the lead byte.
 */
#include "fsutil/text_units.h"

namespace karvelo {
namespace {

#ifdef _WIN32
constexpr bool kCountsUtf16Units = true;
#else
constexpr bool kCountsUtf16Units = false;
#endif

bool IsContinuation(unsigned char byte) {
  return (byte & 0xC0) == 0x80;
}

}  // namespace

size_t TextCharacters(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const auto lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF8 ? 4 : 1;
    // A sequence cut short or broken counts byte by byte.
    for (size_t i = 1; i < length; ++i) {
      if (at + i >= text.size() || !IsContinuation(static_cast<unsigned char>(text[at + i]))) {
        length = 1;
        break;
      }
    }
    // A four-byte emoji adds 2 on Windows, where UTF-16 stores it as a surrogate pair, and 1
    // elsewhere.
    count += (length == 4 && kCountsUtf16Units) ? 2 : 1;
    at += length;
  }
  return count;
}

}  // namespace karvelo
