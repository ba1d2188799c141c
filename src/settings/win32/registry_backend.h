// The settings in the registry itself, under HKEY_CURRENT_USER. Texts are UTF-8 inside and
// REG_SZ values of UTF-16 in the registry, stored with their terminator as every reader of the
// registry expects; numbers are stored as given. A REG_EXPAND_SZ text that another tool left
// is read expanded.
#pragma once

#include <string>

#include "settings/settings_backend.h"

namespace karvelo {

class RegistryBackend final : public SettingsBackend {
 public:
  // `keyPath` below HKEY_CURRENT_USER; another than the settings key only in tests.
  explicit RegistryBackend(std::string keyPath = std::string(kSettingsKeyPath));

  std::string Location() const override;
  Result<std::vector<StoredValue>> Read(std::span<const std::string_view> names) const override;
  Result<void> Write(std::span<const StoredValue> values) override;

 private:
  std::string keyPath_;
};

}  // namespace karvelo
