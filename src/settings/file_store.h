// The Linux backend of RegistryKey: the current user's one key, Software\Karvelo, kept as a
// text file (reg_text.h) at <config root>/Karvelo/settings.reg, where the config root is
// $XDG_CONFIG_HOME or ~/.config. The file holds no other key: opening or creating any other
// fails.
//
// An open key reads the file once; values set through it are written to the file, all at
// once, when it is closed (store_file.h says how). A file that is not a settings file of this
// key counts as no key; loading never writes.
#pragma once

#include <memory>
#include <string>

#include "settings/registry_backend.h"
#include "settings/store_file.h"

namespace karvelo {

inline constexpr const char* kStoreFolderName = "Karvelo";
inline constexpr const char* kStoreFileName = "settings.reg";
inline constexpr std::string_view kStoreKeyPath = "Software\\Karvelo";
// The largest value the store takes.
inline constexpr size_t kMaxValueBytes = 64 * 1024;

class FileStore final : public RegistryBackend {
 public:
  // `configRoot` stands in for the user's configuration folder (tests); empty: the user's,
  // looked up at each call.
  explicit FileStore(std::string configRoot = {}, FileStoreHooks hooks = {});

  BackendOpen Open(RootKey parent, std::string_view subKey) override;
  BackendOpen Create(RootKey parent, std::string_view subKey) override;
  int Delete(RootKey parent, std::string_view subKey) override;
  std::string Location(RootKey parent, std::string_view subKey) const override;

 private:
  // The file's paths; false with `why` set when the key is not this store's or no
  // configuration folder is known.
  bool Paths(RootKey parent, std::string_view subKey, StorePaths& paths, std::string& why) const;

  std::string configRoot_;
  std::shared_ptr<const FileStoreHooks> hooks_;  // shared with the keys it opens
};

}  // namespace karvelo
