/*
 * Hands out a settings store that owns a freshly made file backend.
 */
#include "settings/user_settings.h"

#include <memory>

#include "settings/file_backend.h"

namespace karvelo {

SettingsStore CurrentUserSettings() {
  return SettingsStore(std::make_unique<FileBackend>());
}

}  // namespace karvelo
