// One value as a settings backend keeps it: a name, a type numbered as the registry numbers
// them, and its bytes (texts as UTF-8, numbers little-endian).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo {

inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

struct StoredValue {
  std::string name;
  uint32_t type = kRegNone;
  std::vector<uint8_t> bytes;
};

// The registry's name of a value type ("REG_SZ"), or "type <n>".
std::string RegTypeName(uint32_t type);

// Value names compare as the registry compares them: ASCII letters without regard to case.
bool SameValueName(std::string_view a, std::string_view b);

// The value named `name` among `values`, or null.
const StoredValue* FindValue(const std::vector<StoredValue>& values, std::string_view name);

}  // namespace karvelo
