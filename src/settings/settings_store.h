// The nine values under the settings key: their names, types, order and defaults, read into a
// SavedSettings record with every value checked, and written from one.
#pragma once

#include <memory>
#include <string>

#include "fsutil/error.h"
#include "settings/saved_settings.h"
#include "settings/settings_backend.h"

namespace karvelo {

class SettingsStore {
 public:
  explicit SettingsStore(std::unique_ptr<SettingsBackend> backend);

  // The stored record, or why there is none (the caller then keeps what it has). Never writes.
  Result<LoadedSettings> Load(OverlongTexts overlong = OverlongTexts::kWarn) const;

  // Stores the nine values, making the store when it is missing. Fails, naming the file or
  // key, when a value cannot be written, flushed, closed or put in place.
  Result<void> Save(const SavedSettings& settings);

  // Where the settings are kept (a file's path or the registry key), for help and messages;
  // empty when unknown.
  std::string Location() const { return backend_->Location(); }

 private:
  std::unique_ptr<SettingsBackend> backend_;
};

}  // namespace karvelo
