#include "settings/store_file.h"

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/folder_lock.h"
#include "fsutil/folders.h"
#include "fsutil/path_parts.h"

namespace karvelo {
namespace {

constexpr const char* kTempInfix = ".tmp.";
constexpr size_t kReadChunk = 64 * 1024;

int StepError(const FileStoreHooks& hooks, SaveStep step) {
  return hooks.beforeStep ? hooks.beforeStep(step) : 0;
}

bool SameText(std::string_view a, std::string_view b) {
  return SameValueName(a, b);  // registry paths compare as names do
}

// Makes one folder 0700 whatever the umask (only the owner may look into a configuration
// folder). True when it was made; false with errno set otherwise (EEXIST when it was there).
bool MakePrivateFolder(const std::string& path) {
  return sys::MakePrivateFolder(path);
}

// A new folder's name lives in its parent: flush that too, or a crash may lose the folder
// with the file in it.
void SyncParent(const std::string& path) {
  const size_t slash = LastPathSeparator(path);
  if (slash == std::string::npos) return;
  sys::SyncFolder(slash == 0 ? path.substr(0, 1) : path.substr(0, slash));
}

// Makes `path` and its missing parents. Returns 0 or the errno of the first failure.
int MakePrivateFolders(const std::string& path) {
  if (MakePrivateFolder(path)) {
    SyncParent(path);
    return 0;
  }
  if (errno == EEXIST) return 0;
  if (errno != ENOENT) return errno;
  const size_t slash = LastPathSeparator(path);
  if (slash == std::string::npos || slash == 0) return ENOENT;
  if (const int error = MakePrivateFolders(path.substr(0, slash))) return error;
  if (!MakePrivateFolder(path)) return errno == EEXIST ? 0 : errno;
  SyncParent(path);
  return 0;
}

// The store's folder, open and locked against other saves. A file system without locks on
// folders still gets atomic replacement, only concurrent saves may then lose each other's
// values; `locked` says which it is.
struct LockedFolder {
  FolderLock lock;
  bool locked = false;
};

Result<void> OpenLockedFolder(const StorePaths& paths, LockedFolder& folder) {
  if (const int error = MakePrivateFolders(paths.folder)) return SystemError(paths.folder, error);
  if (!folder.lock.Acquire(paths.folder, true)) return SystemError(paths.folder);
  folder.locked = folder.lock.held();
  return Ok();
}

// Temporary files that a save left behind when it died before its rename. Only called under
// the lock, when no other save can be writing one.
void RemoveStaleTemporaries(const LockedFolder& folder, const StorePaths& paths) {
  if (!folder.locked) return;
  std::vector<std::string> names;
  if (!sys::ListFolder(paths.folder, names)) return;
  const std::string prefix = paths.file.substr(paths.folder.size() + 1) + kTempInfix;
  for (const std::string& name : names) {
    if (name.starts_with(prefix)) sys::RemoveFile(JoinPath(paths.folder, name));
  }
}

// Keeps the damaged file under the first free name of kDamagedSuffix, ".2" ... ".9"; never
// replaces one kept before. Returns the name it took, or empty with errno set.
std::string KeepDamaged(const std::string& file) {
  for (int n = 1; n <= kDamagedKeep; ++n) {
    std::string kept = file + kDamagedSuffix;
    if (n > 1) {
      kept += '.';
      kept += std::to_string(n);
    }
    if (MoveFileTo(file, kept)) return kept;
    if (errno != EEXIST) return {};
  }
  errno = EEXIST;
  return {};
}

bool WriteText(const FileStoreHooks& hooks, int fd, const std::string& text) {
  return hooks.write ? hooks.write(fd, text.data(), text.size())
                     : WriteAll(fd, text.data(), text.size());
}

void ApplyEdits(RegKeyText& key, const std::vector<StoredValue>& edits) {
  for (const StoredValue& edit : edits) {
    bool replaced = false;
    for (StoredValue& value : key.values) {
      if (SameValueName(value.name, edit.name)) {
        value = edit;
        replaced = true;
        break;
      }
    }
    if (!replaced) key.values.push_back(edit);
  }
}

// Writes `text` to a new temporary file in the folder and flushes it. Returns its path;
// nothing is left behind on failure.
Result<std::string> WriteTemporary(const StorePaths& paths, const FileStoreHooks& hooks,
                                   const std::string& text) {
  std::string temp;
  UniqueFd fd(sys::CreateUniqueFile(paths.file + kTempInfix, temp));
  if (!fd.valid()) return SystemError(paths.folder);
  int error = 0;
  if (!sys::SetPermissions(fd.get(), 0600) || !WriteText(hooks, fd.get(), text)) {
    error = errno;
  } else if ((error = StepError(hooks, SaveStep::SyncFile)) != 0 || !sys::SyncFd(fd.get())) {
    error = error ? error : errno;
  } else if (fd.Close() != 0) {
    error = errno;
  }
  if (error != 0) {
    sys::RemoveFile(temp);
    return SystemError(paths.file, error);
  }
  return temp;
}

}  // namespace

StoreRead ReadStoreFile(const StorePaths& paths) {
  StoreRead read;
  const auto fail = [&read, &paths](StoreState state, Error error) {
    read.state = state;
    read.error = std::move(error);
    return std::move(read);
  };
  // Non-blocking: a FIFO put in the file's place must not hang a load.
  UniqueFd fd(sys::OpenToRead(paths.file));
  if (!fd.valid()) {
    return fail(errno == ENOENT ? StoreState::Missing : StoreState::Unreadable,
                SystemError(paths.file));
  }
  sys::FileStatus info;
  if (!sys::StatusOfFd(fd.get(), info)) {
    return fail(StoreState::Unreadable, SystemError(paths.file));
  }
  if (info.kind != sys::FileKind::kRegular) {
    return fail(StoreState::Unreadable,
                MakeError(ErrorCode::kRefused, paths.file, "not a regular file"));
  }
  const Error tooLarge = MakeError(
      ErrorCode::kLimit, paths.file,
      "larger than a settings file can be (" + std::to_string(kMaxStoreBytes) + " bytes)");
  if (info.size > kMaxStoreBytes) return fail(StoreState::Damaged, tooLarge);
  std::string text;
  for (;;) {
    const size_t have = text.size();
    text.resize(have + kReadChunk);
    const long got = ReadSome(fd.get(), text.data() + have, kReadChunk);
    if (got < 0) return fail(StoreState::Unreadable, SystemError(paths.file));
    text.resize(have + static_cast<size_t>(got));
    if (got == 0) break;
    if (text.size() > kMaxStoreBytes) return fail(StoreState::Damaged, tooLarge);  // it grew
  }
  std::string why;
  std::optional<RegKeyText> key = ParseRegText(text, why);
  if (!key) return fail(StoreState::Damaged, MakeError(ErrorCode::kFormat, paths.file, why));
  if (!SameText(key->path, paths.keyPath)) {
    return fail(StoreState::Damaged,
                MakeError(ErrorCode::kFormat, paths.file,
                          "holds the key " + key->path + ", not " + paths.keyPath));
  }
  read.state = StoreState::Valid;
  read.key = std::move(*key);
  return read;
}

namespace {

// Puts `temp` in the file's place, keeping a damaged file beside it first.
Result<void> ReplaceFile(const StorePaths& paths, const FileStoreHooks& hooks,
                         const std::string& temp, bool damaged) {
  std::string kept;
  if (damaged) {
    int error = StepError(hooks, SaveStep::KeepDamaged);
    if (error == 0) {
      kept = KeepDamaged(paths.file);
      if (kept.empty()) error = errno;
    }
    if (error != 0) {
      sys::RemoveFile(temp);
      return SystemError(paths.file, error);
    }
  }
  int error = StepError(hooks, SaveStep::Rename);
  if (error == 0 && !sys::RenameReplacing(temp, paths.file)) error = errno;
  if (error != 0) {
    sys::RemoveFile(temp);
    if (!kept.empty()) MoveFileTo(kept, paths.file);
    return SystemError(paths.file, error);
  }
  // The rename is only durable once the folder is flushed.
  error = StepError(hooks, SaveStep::SyncFolder);
  if (error == 0 && !sys::SyncFolder(paths.folder)) error = errno;
  if (error != 0) return SystemError(paths.folder, error);
  return Ok();
}

}  // namespace

Result<void> CommitStore(const StorePaths& paths, const std::vector<StoredValue>& edits,
                         const FileStoreHooks& hooks) {
  LockedFolder folder;
  if (Result<void> opened = OpenLockedFolder(paths, folder); !opened) return opened;
  RemoveStaleTemporaries(folder, paths);

  StoreRead current = ReadStoreFile(paths);
  if (current.state == StoreState::Unreadable) return std::move(current.error);
  RegKeyText key;
  if (current.state == StoreState::Valid) {
    key = std::move(current.key);
  } else {
    key.path = paths.keyPath;
  }
  ApplyEdits(key, edits);
  const std::string text = FormatRegText(key);
  if (text.size() > kMaxStoreBytes) {
    return MakeError(ErrorCode::kLimit, paths.file,
                     "the settings would be larger than " + std::to_string(kMaxStoreBytes) +
                         " bytes");
  }
  Result<std::string> temp = WriteTemporary(paths, hooks, text);
  if (!temp) return std::move(temp).error();
  return ReplaceFile(paths, hooks, *temp, current.state == StoreState::Damaged);
}

}  // namespace karvelo
