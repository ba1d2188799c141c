/*
 * Reads and writes the settings as one file, keeping no values between calls. Each call works out
 * the paths first and stops with their error if there is no root; ReadStoreFile and CommitStore
 * then do the file work.
 */
#include "settings/file_backend.h"

#include "fsutil/file_io.h"
#include "settings/config_root.h"

namespace karvelo {

FileBackend::FileBackend(std::string configRoot, FileStoreHooks hooks)
    : configRoot_(std::move(configRoot)), hooks_(std::move(hooks)) {}

Result<StorePaths> FileBackend::Paths() const {
  StorePaths paths;
  paths.root = configRoot_.empty() ? UserConfigRoot() : configRoot_;
  if (paths.root.empty()) {
    return MakeError(ErrorCode::kRefused, {},
                     "no home folder is known (HOME and XDG_CONFIG_HOME are unset)");
  }
  paths.folder = JoinPath(paths.root, kStoreFolderName);
  paths.file = JoinPath(paths.folder, kStoreFileName);
  paths.keyPath = "HKEY_CURRENT_USER\\" + std::string(kSettingsKeyPath);
  return paths;
}

std::string FileBackend::Location() const {
  Result<StorePaths> paths = Paths();
  return paths ? paths->file : std::string();
}

Result<std::vector<StoredValue>> FileBackend::Read(std::span<const std::string_view> names) const {
  Result<StorePaths> paths = Paths();
  if (!paths) return std::move(paths).error();
  StoreRead read = ReadStoreFile(*paths);
  // Any state but Valid ends the read with the error ReadStoreFile gave, not with an empty list.
  if (read.state != StoreState::Valid) return std::move(read.error);
  std::vector<StoredValue> found;
  for (std::string_view name : names) {
    // An absent name is skipped, so the result follows the order of `names` but may be shorter;
    // match by name, not by index.
    if (const StoredValue* value = FindValue(read.key.values, name)) found.push_back(*value);
  }
  return found;
}

Result<void> FileBackend::Write(std::span<const StoredValue> values) {
  Result<StorePaths> paths = Paths();
  if (!paths) return std::move(paths).error();
  return CommitStore(*paths, {values.begin(), values.end()}, hooks_);
}

}  // namespace karvelo
