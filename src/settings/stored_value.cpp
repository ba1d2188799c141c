/*
 * Names registry types for messages and finds values by name, both comparison and search sharing
 * one ASCII-only case folding.
 */
#include "settings/stored_value.h"

namespace karvelo {
namespace {

char LowerAscii(char c) {
  // Bytes of a multi-byte UTF-8 character lie outside A to Z and pass unchanged, so É and é stay
  // different names.
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string RegTypeName(uint32_t type) {
  switch (type) {
    case kRegNone:
      return "REG_NONE";
    case kRegSz:
      return "REG_SZ";
    case kRegExpandSz:
      return "REG_EXPAND_SZ";
    case kRegBinary:
      return "REG_BINARY";
    case kRegDword:
      return "REG_DWORD";
    case kRegMultiSz:
      return "REG_MULTI_SZ";
    case kRegQword:
      return "REG_QWORD";
    default:
      return "type " + std::to_string(type);
  }
}

bool SameValueName(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

const StoredValue* FindValue(const std::vector<StoredValue>& values, std::string_view name) {
  // The first match in stored order wins; the pointer leads into `values` and holds only while
  // that vector is unchanged.
  for (const StoredValue& value : values) {
    if (SameValueName(value.name, name)) return &value;
  }
  return nullptr;
}

}  // namespace karvelo
