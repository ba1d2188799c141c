// The text form of one registry key with its values, after the registry's export files:
//
//   REGEDIT4
//
//   [HKEY_CURRENT_USER\Software\Karvelo]
//   "TileWidth"=dword:0000012c
//   "SrcPath"="/home/me/maps/north.png"
//   "MidletName"=hex(1):4e,6f,72,74,68,0a,4d,61,70
//   "Blob"=hex:01,02,03
//
// and an empty line at the end. Quoted names and texts escape `\` and `"` with `\`; `@` names
// the unnamed value. A quoted text stands for exactly its bytes (no terminating NUL is added);
// a text that is not plain UTF-8 without control characters is written as `hex(1):`, so every
// byte round-trips. `hex(N):` holds a value of any type N. Long byte lists go on over lines
// that end in `\`. A number of other than 4 bytes is written as `hex(4):`.
//
// The reader takes exactly this form (LF or CR LF line ends) and nothing else: one key, no
// comments, no value named twice, and the closing empty line, without which the text is taken
// as cut short.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "settings/stored_value.h"

namespace karvelo {

struct RegKeyText {
  std::string path;  // "HKEY_CURRENT_USER\Software\Karvelo"
  std::vector<StoredValue> values;
};

// Writes the key and its values in their order. Names must pass UsableValueName.
std::string FormatRegText(const RegKeyText& key);

// The key, or nothing with `error` set to the first fault ("line 4: unknown value type").
std::optional<RegKeyText> ParseRegText(std::string_view text, std::string& error);

// A name the text form can hold: no control characters.
bool UsableValueName(std::string_view name);

}  // namespace karvelo
