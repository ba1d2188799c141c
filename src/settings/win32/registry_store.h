// The Windows backend of RegistryKey: the registry itself, under HKEY_CURRENT_USER. Texts are
// UTF-8 inside and REG_SZ values of UTF-16 in the registry, without a terminating NUL unless
// the caller stores one; numbers and bytes are stored as given. The registry keeps each value
// as it is set: closing a key only releases it.
#pragma once

#include "settings/registry_backend.h"

namespace karvelo {

class RegistryStore final : public RegistryBackend {
 public:
  BackendOpen Open(RootKey parent, std::string_view subKey) override;
  BackendOpen Create(RootKey parent, std::string_view subKey) override;
  int Delete(RootKey parent, std::string_view subKey) override;
  std::string Location(RootKey parent, std::string_view subKey) const override;
};

}  // namespace karvelo
