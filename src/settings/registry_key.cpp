#include "settings/registry_key.h"

#include <algorithm>
#include <array>

#include "settings/user_store.h"

namespace karvelo {

RegistryKey::RegistryKey() : backend_(CurrentUserStore()) {}

RegistryKey::RegistryKey(std::shared_ptr<RegistryBackend> backend) : backend_(std::move(backend)) {}

int RegistryKey::Hold(BackendOpen opened) {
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
  const auto bits = static_cast<uint32_t>(value);
  const std::array<uint8_t, 4> bytes = {static_cast<uint8_t>(bits), static_cast<uint8_t>(bits >> 8),
                                        static_cast<uint8_t>(bits >> 16),
                                        static_cast<uint8_t>(bits >> 24)};
  return key_->SetValue(name, kRegDword, bytes);
}

int RegistryKey::QueryString(std::string_view name, std::string& dest, const char* defaultText) {
  std::array<uint8_t, kQueryBytes> buffer{};
  uint32_t size = 0;
  if (!key_ || !key_->QueryValue(name, buffer, size)) {
    if (defaultText != nullptr) dest = defaultText;
    return 0;
  }
  const auto* begin = reinterpret_cast<const char*>(buffer.data());
  dest.assign(begin, std::find(begin, begin + size, '\0'));
  return 1;
}

int RegistryKey::QueryBinary(std::string_view name, std::vector<uint8_t>& dest, uint32_t& size) {
  std::array<uint8_t, kQueryBytes> buffer{};
  uint32_t got = 0;
  if (!key_ || !key_->QueryValue(name, buffer, got)) {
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
  if (!key_ || !key_->QueryValue(name, buffer, size)) return defaultValue;
  uint32_t bits = 0;
  for (uint32_t i = 0; i < size; ++i) bits |= uint32_t{buffer[i]} << (8 * i);
  return static_cast<int32_t>(bits);
}

int RegistryKey::CloseKey() {
  if (!key_) return 0;
  const int closed = key_->Close();
  key_.reset();
  return closed;
}

std::string RegistryKey::Location(std::string_view subKey, RootKey parent) const {
  return backend_->Location(parent, subKey);
}

}  // namespace karvelo
