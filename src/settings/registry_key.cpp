/*
 * Passes reads and writes to one held backend key, converting between typed values and raw bytes.
 * OpenKey and CreateKey both end in Hold, which replaces the held key; the setters and queries
 * work on that key, and without one they report failure, a default or a missing value. CloseKey
 * hands back the backend's result and lets the key go. Deleting a key and asking for its location
 * go straight to the backend and need no held key.
 */
#include "settings/registry_key.h"

#include <algorithm>
#include <array>

#include "settings/user_store.h"

namespace karvelo {

RegistryKey::RegistryKey() : backend_(CurrentUserStore()) {}

RegistryKey::RegistryKey(std::shared_ptr<RegistryBackend> backend) : backend_(std::move(backend)) {}

int RegistryKey::Hold(BackendOpen opened) {
  // A failed open moves in a null key, so the key held before is dropped in that case too.
  key_ = std::move(opened.key);
  failure_ = std::move(opened.failure);
  return key_ ? 1 : 0;
}

int RegistryKey::OpenKey(std::string_view subKey, RootKey parent) {
  return Hold(backend_->Open(parent, subKey));
}

int RegistryKey::CreateKey(std::string_view subKey, RootKey parent) {
  return Hold(backend_->Create(parent, subKey));
}

int RegistryKey::DeleteKey(std::string_view subKey, RootKey parent) {
  return backend_->Delete(parent, subKey);
}

int RegistryKey::SetString(std::string_view name, const std::string& text, size_t byteLength) {
  if (byteLength == 0) byteLength = text.size();
  // For a text of 3 bytes, 0 or 3 stores the text alone, 4 adds the NUL, and 5 is refused because
  // it would read past the string's buffer.
  if (!key_ || byteLength > text.size() + 1) return 0;
  // c_str() carries the terminating NUL that one byte past the length takes.
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.c_str());
  return key_->SetValue(name, kRegSz, {bytes, byteLength});
}

int RegistryKey::SetBinary(std::string_view name, std::span<const uint8_t> bytes) {
  return key_ ? key_->SetValue(name, kRegBinary, bytes) : 0;
}

int RegistryKey::SetDword(std::string_view name, int32_t value) {
  if (!key_) return 0;
  // Unsigned bits make the split into bytes plain for negative numbers: -2 becomes fffffffe and is
  // stored as fe ff ff ff.
  const auto bits = static_cast<uint32_t>(value);
  const std::array<uint8_t, 4> bytes = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                        static_cast<uint8_t>(bits >> 16),
                                        static_cast<uint8_t>(bits >> 24)};
  return key_->SetValue(name, kRegDword, bytes);
}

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
      // The number is decimal here, while the text form writes types in hex: type 16 reads "type
      // 16" but is stored under `hex(10):`.
      return "type " + std::to_string(type);
  }
}

int RegistryKey::QueryString(std::string_view name, std::string& dest, const char* defaultText) {
  std::array<uint8_t, kQueryBytes> buffer{};
  uint32_t size = 0;
  uint32_t type = kRegNone;
  if (!key_ || !key_->QueryValue(name, buffer, size, type)) {
    if (defaultText != nullptr) dest = defaultText;
    return 0;
  }
  const auto* begin = reinterpret_cast<const char*>(buffer.data());
  // A successful query means the value fitted, so `size` stays within the buffer. The bytes of
  // "ab", a NUL and "c" read as "ab".
  dest.assign(begin, std::find(begin, begin + size, '\0'));
  return 1;
}

int RegistryKey::QueryBinary(std::string_view name, std::vector<uint8_t>& dest, uint32_t& size) {
  std::array<uint8_t, kQueryBytes> buffer{};
  uint32_t got = 0;
  uint32_t type = kRegNone;
  if (!key_ || !key_->QueryValue(name, buffer, got, type)) {
    // `got` is still 0 when no key is held, so that looks like a missing value.
    size = got;
    return 0;
  }
  dest.assign(buffer.begin(), buffer.begin() + got);
  size = got;
  return 1;
}

int32_t RegistryKey::QueryDword(std::string_view name, int32_t defaultValue) {
  std::array<uint8_t, 4> buffer{};
  uint32_t size = 0;
  uint32_t type = kRegNone;
  if (!key_ || !key_->QueryValue(name, buffer, size, type)) return defaultValue;
  uint32_t bits = 0;
  // Only the bytes present are joined and there is no sign extension: 2c 01 gives 300, and a lone
  // ff gives 255, not -1.
  for (uint32_t i = 0; i < size; ++i) bits |= uint32_t{buffer[i]} << (8 * i);
  return static_cast<int32_t>(bits);
}

QueryCheck RegistryKey::QueryText(std::string_view name, std::string& dest) {
  std::array<uint8_t, kQueryBytes> buffer{};
  uint32_t size = 0;
  uint32_t type = kRegNone;
  if (!key_) return {};
  if (!key_->QueryValue(name, buffer, size, type)) {
    // A failed query still tells type and size, which separates a missing value from one too
    // large. A large value that is not REG_SZ falls through to the type check below, so its type
    // is reported rather than its length.
    if (type == kRegNone && size == 0) return {};
    if (type == kRegSz) return {ValueCheck::kTooLong, std::to_string(size)};
  }
  if (type != kRegSz) return {ValueCheck::kWrongType, RegTypeName(type)};
  const auto* begin = reinterpret_cast<const char*>(buffer.data());
  dest.assign(begin, std::find(begin, begin + size, '\0'));
  return {ValueCheck::kFound, {}};
}

QueryCheck RegistryKey::QueryNumber(std::string_view name, int32_t& dest) {
  std::array<uint8_t, 8> buffer{};
  uint32_t size = 0;
  uint32_t type = kRegNone;
  if (!key_) return {};
  const bool read = key_->QueryValue(name, buffer, size, type) != 0;
  // The `!read` matters: an empty REG_NONE value that does exist also has size 0, and is reported
  // as a wrong type, not as missing.
  if (!read && type == kRegNone && size == 0) return {};
  // Type goes before size, so a REG_QWORD is a wrong type although its 8 bytes fit the buffer. A
  // REG_DWORD of 2 bytes, or one of 12 that could not be read, gives kWrongSize with its byte
  // count.
  if (type != kRegDword) return {ValueCheck::kWrongType, RegTypeName(type)};
  if (!read || size != 4) {
    return {ValueCheck::kWrongSize, std::to_string(size)};
  }
  dest = static_cast<int32_t>(uint32_t{buffer[0]} | uint32_t{buffer[1]} << 8 |
                              uint32_t{buffer[2]} << 16 | uint32_t{buffer[3]} << 24);
  return {ValueCheck::kFound, {}};
}

int RegistryKey::CloseKey() {
  if (!key_) return 0;
  const int closed = key_->Close();
  // The key goes even when Close failed, so the close cannot be tried again; a new OpenKey or
  // CreateKey is needed before further values can be set.
  key_.reset();
  return closed;
}

std::string RegistryKey::Location(std::string_view subKey, RootKey parent) const {
  return backend_->Location(parent, subKey);
}

}  // namespace karvelo
