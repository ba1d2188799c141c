// Fuzzes the settings file's reader. Any input either fails with a reason or gives a key that
// writes back to a text which reads as the same key, and writes back to the same text again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/reg_text.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool SameKey(const karvelo::RegKeyText& a, const karvelo::RegKeyText& b) {
  if (a.path != b.path || a.values.size() != b.values.size()) return false;
  for (size_t i = 0; i < a.values.size(); ++i) {
    if (a.values[i].name != b.values[i].name || a.values[i].type != b.values[i].type ||
        a.values[i].bytes != b.values[i].bytes) {
      return false;
    }
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::string error;
  const std::optional<karvelo::RegKeyText> key = karvelo::ParseRegText(text, error);
  if (!key) {
    Require(!error.empty());
    return 0;
  }
  // Names read from a file may hold a tab, which a writer would refuse to be given.
  for (const karvelo::StoredValue& value : key->values) {
    if (!karvelo::UsableValueName(value.name)) return 0;
  }
  const std::string written = karvelo::FormatRegText(*key);
  std::string again;
  const std::optional<karvelo::RegKeyText> back = karvelo::ParseRegText(written, again);
  Require(back.has_value());
  Require(SameKey(*key, *back));
  Require(karvelo::FormatRegText(*back) == written);
  return 0;
}
