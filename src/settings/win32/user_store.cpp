/*
 * Each call makes a separate registry store with shared ownership.
 */
#include "settings/user_store.h"

#include "settings/win32/registry_store.h"

namespace karvelo {

std::shared_ptr<RegistryBackend> CurrentUserStore() {
  return std::make_shared<RegistryStore>();
}

}  // namespace karvelo
