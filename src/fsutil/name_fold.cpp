/*
 * Folds letter case so that names can be compared as plain bytes. FoldedName walks the text:
 * DecodeAt reads one code point, Folded maps it through a table of runs, and AppendUtf8 writes the
 * result. Bytes that do not decode are copied, so malformed text is no failure.
 */
#include "fsutil/name_fold.h"

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace karvelo {
namespace {

// Code points first, first + stride, ... up to last fold to themselves + offset.
struct FoldRun {
  char32_t first;
  char32_t last;
  int32_t offset;
  // With first 0x100, stride 2 and offset 1, 0x102 becomes 0x103 while 0x101 stays as it is.
  uint32_t stride;
};

// Must be sorted by `first` without overlaps: Folded searches by halving and looks at one run
// only.
constexpr FoldRun kFoldRuns[] = {
#include "fsutil/case_fold_table.inc"
};

char32_t Folded(char32_t c) {
  // The last run that starts at or before `c`.
  const FoldRun* run =
      std::upper_bound(std::begin(kFoldRuns), std::end(kFoldRuns), c,
                       [](char32_t value, const FoldRun& r) { return value < r.first; });
  if (run == std::begin(kFoldRuns)) return c;
  --run;
  if (c > run->last || (c - run->first) % run->stride != 0) return c;
  return static_cast<char32_t>(static_cast<int32_t>(c) + run->offset);
}

// The code point that starts at `at` and its length in bytes; length 0 when the bytes there
// are not UTF-8.
struct Decoded {
  char32_t c = 0;
  size_t length = 0;
};

// `at` must lie inside `text`, since the lead byte is read without a check.
Decoded DecodeAt(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) return {lead, 1};
  size_t length = 0;
  char32_t c = 0;
  // The least value that needs this length. C1 81 would decode to 0x41, which fits one byte, so it
  // is refused.
  char32_t smallest = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, c = lead & 0x1F, smallest = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, c = lead & 0x0F, smallest = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, c = lead & 0x07, smallest = 0x10000;
  } else {
    return {};
  }
  if (at + length > text.size()) return {};
  for (size_t i = 1; i < length; ++i) {
    if ((byte(i) & 0xC0) != 0x80) return {};
    c = (c << 6) | (byte(i) & 0x3F);
  }
  if (c < smallest || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, length};
}

// 0xE4 becomes C3 A4: 0xC0 | 3, then 0x80 | 0x24.
void AppendUtf8(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

std::string FoldedName(std::string_view name) {
  std::string folded;
  folded.reserve(name.size());
  for (size_t at = 0; at < name.size();) {
    const Decoded decoded = DecodeAt(name, at);
    if (decoded.length == 0) {
      // Moves on by one byte only, so a valid character right after the bad byte is still folded.
      folded += name[at++];
      continue;
    }
    AppendUtf8(Folded(decoded.c), folded);
    at += decoded.length;
  }
  return folded;
}

}  // namespace karvelo
