// The store behind the current user's keys on this system: a settings file on POSIX
// (posix/file_store.h), the registry itself on Windows (win32/registry_store.h).
#pragma once

#include <memory>

#include "settings/registry_backend.h"

namespace karvelo {

std::shared_ptr<RegistryBackend> CurrentUserStore();

}  // namespace karvelo
