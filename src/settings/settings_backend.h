// Where the settings are kept: one key, Software\Karvelo, of the current user's. A file in
// the registry's export form on POSIX (file_backend.h), the registry itself on Windows
// (win32/registry_backend.h).
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "fsutil/error.h"
#include "settings/stored_value.h"

namespace karvelo {

inline constexpr std::string_view kSettingsKeyPath = "Software\\Karvelo";

class SettingsBackend {
 public:
  virtual ~SettingsBackend() = default;

  // Where the values are kept, for people: the file's path or the key's; empty when unknown.
  virtual std::string Location() const = 0;

  // Those of the values `names` that the store holds (a missing one is left out). Texts come
  // as UTF-8, a REG_EXPAND_SZ text of the registry expanded, as the REG_SZ it stands for. An
  // error says why the store holds no settings at all (no file or key, a damaged file); its
  // path is the file or key. Never writes.
  virtual Result<std::vector<StoredValue>> Read(std::span<const std::string_view> names) const = 0;

  // Stores `values`, each replacing the value of its name; other values are kept. The store is
  // made when missing. An error names the file, folder or key that failed.
  virtual Result<void> Write(std::span<const StoredValue> values) = 0;
};

}  // namespace karvelo
