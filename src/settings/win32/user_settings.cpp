/*
 * Gives each settings store a backend that it alone owns.
 */
#include "settings/user_settings.h"

#include <memory>

#include "settings/win32/registry_backend.h"

namespace karvelo {

SettingsStore CurrentUserSettings() {
  return SettingsStore(std::make_unique<RegistryBackend>());
}

}  // namespace karvelo
