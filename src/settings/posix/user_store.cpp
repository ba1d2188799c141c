/*
 * Gives each caller a new file store over the user's folder.
 */
#include "settings/user_store.h"

#include "settings/file_store.h"

namespace karvelo {

std::shared_ptr<RegistryBackend> CurrentUserStore() {
  return std::make_shared<FileStore>();
}

}  // namespace karvelo
