// The settings kept as a text file (reg_text.h) at <config root>/Karvelo/settings.reg, where
// the config root is $XDG_CONFIG_HOME or ~/.config (config_root.h). The file holds the one
// key HKEY_CURRENT_USER\Software\Karvelo. A file that is not a settings file of this key
// counts as no settings; reading never writes, and a save replaces the file whole
// (store_file.h says how).
#pragma once

#include <string>

#include "settings/settings_backend.h"
#include "settings/store_file.h"

namespace karvelo {

inline constexpr const char* kStoreFolderName = "Karvelo";
inline constexpr const char* kStoreFileName = "settings.reg";

class FileBackend final : public SettingsBackend {
 public:
  // `configRoot` stands in for the user's configuration folder (tests); empty: the user's,
  // looked up at each call.
  explicit FileBackend(std::string configRoot = {}, FileStoreHooks hooks = {});

  std::string Location() const override;
  Result<std::vector<StoredValue>> Read(std::span<const std::string_view> names) const override;
  Result<void> Write(std::span<const StoredValue> values) override;

 private:
  // The file's paths, or why no configuration folder is known.
  Result<StorePaths> Paths() const;

  std::string configRoot_;
  FileStoreHooks hooks_;
};

}  // namespace karvelo
