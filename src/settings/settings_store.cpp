#include "settings/settings_store.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>

#include "settings/field_limits.h"

namespace karvelo {
namespace {

// The bytes a load reads of a text: a longer one is over its field by far, and its length is
// not counted (a field of 259 characters takes up to 4 bytes a character in UTF-8, and a
// terminator may follow).
constexpr size_t kMostTextBytes = 259 * 4 + 4;

// The names as stored, in the order a save writes them.
constexpr std::array<std::string_view, 9> kValueNames = {
    "TileWidth",  "TileHeight", "TileColorDepth", "OutPath",   "SrcPath",
    "CalibrPath", "MapsInJAR",  "JARPath",        "MidletName"};

StoredValue Number(std::string_view name, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  return {std::string(name),
          kRegDword,
          {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
           static_cast<uint8_t>(bits >> 16), static_cast<uint8_t>(bits >> 24)}};
}

// Stored as its bytes, without a terminator.
StoredValue Text(std::string_view name, const std::string& text) {
  return {std::string(name), kRegSz, {text.begin(), text.end()}};
}

// Reads the values one by one, each checked: a value of the wrong type or out of its range is
// named in a warning and its field takes its default, as a missing value does.
class CheckedLoad {
 public:
  CheckedLoad(const std::vector<StoredValue>& values, OverlongTexts overlong)
      : values_(values), overlong_(overlong) {}

  // A number of at least `least` and at most `most`.
  void Number(const char* name, int32_t& field, int32_t fallback, int32_t least, int32_t most) {
    field = fallback;
    const StoredValue* value = FindValue(values_, name);
    if (value == nullptr) return;
    const std::string fallbackText = std::to_string(fallback);
    if (value->type != kRegDword) {
      Warn(name, "is a " + RegTypeName(value->type) + " value, not a REG_DWORD", fallbackText);
      return;
    }
    if (value->bytes.size() != 4) {
      Warn(name, "is a REG_DWORD of " + std::to_string(value->bytes.size()) + " bytes, not 4",
           fallbackText);
      return;
    }
    const std::vector<uint8_t>& b = value->bytes;
    const auto number = static_cast<int32_t>(uint32_t{b[0]} | uint32_t{b[1]} << 8 |
                                             uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24);
    if (number < least || number > most) {
      const std::string range = most == least + 1
                                    ? std::to_string(least) + " or " + std::to_string(most)
                                    : "at least " + std::to_string(least);
      Warn(name, "is " + std::to_string(number) + ", not " + range, fallbackText);
      return;
    }
    field = number;
  }

  // A text of at most `maxChars` characters, ending at its first NUL (a text stored with its
  // terminator loads without it); anything else loads as the empty text.
  void Text(const char* name, std::string& field, size_t maxChars) {
    field.clear();
    const StoredValue* value = FindValue(values_, name);
    if (value == nullptr) return;
    if (value->type != kRegSz) {
      Warn(name, "is a " + RegTypeName(value->type) + " value, not a REG_SZ text",
           "the empty text");
      return;
    }
    const auto begin = value->bytes.begin();
    std::string text(begin, std::find(begin, value->bytes.end(), uint8_t{0}));
    std::optional<size_t> length;
    if (value->bytes.size() > kMostTextBytes) {
      length = 0;  // too long to be counted
    } else {
      length = LengthPastLimit(text, maxChars);
    }
    if (!length) {
      field = std::move(text);
    } else if (overlong_ == OverlongTexts::kList) {
      overlong.push_back({name, *length, maxChars});
    } else {
      Warn(name, "is longer than " + std::to_string(maxChars) + " characters", "the empty text");
    }
  }

  std::vector<std::string> warnings;
  std::vector<OverlongSetting> overlong;

 private:
  void Warn(const char* name, const std::string& what, const std::string& fallback) {
    warnings.push_back("the value " + std::string(name) + " " + what + "; " + fallback +
                       " is used");
  }

  const std::vector<StoredValue>& values_;
  OverlongTexts overlong_;
};

}  // namespace

SettingsStore::SettingsStore(std::unique_ptr<SettingsBackend> backend)
    : backend_(std::move(backend)) {}

Result<LoadedSettings> SettingsStore::Load(OverlongTexts overlong) const {
  Result<std::vector<StoredValue>> values = backend_->Read(kValueNames);
  if (!values) return std::move(values).error();
  const SavedSettings defaults;
  constexpr int32_t kMost = std::numeric_limits<int32_t>::max();
  LoadedSettings loaded;
  SavedSettings& s = loaded.settings;
  CheckedLoad load(*values, overlong);
  load.Number("TileWidth", s.tileWidth, defaults.tileWidth, 1, kMost);
  load.Number("TileHeight", s.tileHeight, defaults.tileHeight, 1, kMost);
  // A depth that no list offers loads as it is: the dialog then selects no item.
  load.Number("TileColorDepth", s.tileColorDepth, defaults.tileColorDepth,
              std::numeric_limits<int32_t>::min(), kMost);
  load.Text("SrcPath", s.srcPath, kMaxPathChars);
  load.Text("CalibrPath", s.calibrPath, kMaxPathChars);
  load.Text("OutPath", s.outPath, kMaxPathChars);
  int32_t mapsInJar = 0;
  load.Number("MapsInJAR", mapsInJar, defaults.mapsInJar ? 1 : 0, 0, 1);
  s.mapsInJar = mapsInJar != 0;
  load.Text("JARPath", s.jarPath, kMaxPathChars);
  load.Text("MidletName", s.midletName, kMaxMidletNameChars);
  loaded.warnings = std::move(load.warnings);
  loaded.overlong = std::move(load.overlong);
  return loaded;
}

Result<void> SettingsStore::Save(const SavedSettings& settings) {
  const StoredValue values[] = {
      Number(kValueNames[0], settings.tileWidth),
      Number(kValueNames[1], settings.tileHeight),
      Number(kValueNames[2], settings.tileColorDepth),
      Text(kValueNames[3], settings.outPath),
      Text(kValueNames[4], settings.srcPath),
      Text(kValueNames[5], settings.calibrPath),
      Number(kValueNames[6], settings.mapsInJar ? 1 : 0),
      Text(kValueNames[7], settings.jarPath),
      Text(kValueNames[8], settings.midletName),
  };
  return backend_->Write(values);
}

}  // namespace karvelo
