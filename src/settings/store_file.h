// The settings file itself: reading it without ever changing it, and replacing it so that a
// reader always finds either the old file or the new one, complete, and a crash at any point
// leaves one of the two on disk.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "fsutil/error.h"
#include "settings/reg_text.h"

namespace karvelo {

// No valid settings file is larger; a larger file is not read at all.
inline constexpr size_t kMaxStoreBytes = size_t{1} << 20;
// A file that could not be read as settings is kept under this suffix (then ".2" to ".9"
// after it) before a save puts a new one in its place.
inline constexpr const char* kDamagedSuffix = ".damaged";
inline constexpr int kDamagedKeep = 9;

struct StorePaths {
  std::string root;     // the user's configuration folder
  std::string folder;   // root/Karvelo
  std::string file;     // folder/settings.reg
  std::string keyPath;  // "HKEY_CURRENT_USER\Software\Karvelo", the one key the file holds
};

enum class StoreState {
  Missing,     // no file
  Valid,       // holds the key
  Damaged,     // read, but not a settings file of this key: a load sees no key
  Unreadable,  // could not be read: a save leaves it alone
};

struct StoreRead {
  StoreState state = StoreState::Missing;
  RegKeyText key;  // when Valid
  Error error;     // otherwise: the file, and why it holds no key in a few words
};

StoreRead ReadStoreFile(const StorePaths& paths);

// The steps of a save after the new text is written, for tests that make one fail.
enum class SaveStep { SyncFile, KeepDamaged, Rename, SyncFolder };

struct FileStoreHooks {
  // Stands in for WriteAll on the temporary file: false with errno set on failure.
  std::function<bool(int fd, const void* data, size_t size)> write;
  // Called before each step; a nonzero errno fails the step with it.
  std::function<int(SaveStep)> beforeStep;
};

// Under an exclusive lock on the folder (made 0700 when missing), applies `edits` to the
// values in the file, in order, each replacing the value of its name, and puts the result in
// place through a temporary file in the same folder: written in full, flushed, renamed over
// the old file, the folder flushed. The file is 0600. A Damaged file is first kept beside it
// (kDamagedSuffix); an Unreadable one fails the save. On failure the file is as it was, and the
// error names the folder, or the settings file for every step on the file (the temporary one
// is gone by the time anyone reads it).
Result<void> CommitStore(const StorePaths& paths, const std::vector<StoredValue>& edits,
                         const FileStoreHooks& hooks);

}  // namespace karvelo
