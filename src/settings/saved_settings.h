// The user's choices kept from one start to the next: the nine values the dialog saves when
// it closes through Exit and reads when it opens, and that the command line can start from.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace karvelo {

struct SavedSettings {
  std::string srcPath;
  std::string outPath;
  std::string calibrPath;
  int32_t tileHeight = 400;
  int32_t tileWidth = 300;
  int32_t tileColorDepth = 8;
  bool mapsInJar = false;
  std::string jarPath;
  std::string midletName;

  bool operator==(const SavedSettings&) const = default;
};

// A stored text longer than its field.
struct OverlongSetting {
  std::string name;   // the value's name ("SrcPath")
  size_t length = 0;  // in characters; 0 when too long to be read at all
  size_t limit = 0;
};

// What a load found. A value that is missing gives a number field its default (a fresh
// record's value) and a text field the empty text; so does a value of another type than the
// field's (never read as the bytes it holds), a tile side below 1, a MapsInJAR other than 0
// or 1, and a text longer than its field. Each of those but the missing ones is named in
// `warnings`, in the order of the fields, except that a text longer than its field is named in
// `overlong` instead when the load was asked to list them.
struct LoadedSettings {
  SavedSettings settings;
  std::vector<std::string> warnings;
  std::vector<OverlongSetting> overlong;
};

// How a load reports a stored text longer than its field.
enum class OverlongTexts { kWarn, kList };

}  // namespace karvelo
