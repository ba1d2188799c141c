/*
 * Presents one settings file as a registry-like key that is opened, queried, changed and closed.
 * Open and Create check the requested key, then hand out a FileKey holding a snapshot of the
 * values; SetValue changes only memory, and Close commits the edits to the file. Changes are lost
 * if the key is dropped without Close, and other open keys do not see them in their snapshots.
 */
#include "settings/file_store.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "fsutil/file_io.h"
#include "settings/config_root.h"

namespace karvelo {
namespace {

constexpr std::string_view kCurrentUser = "HKEY_CURRENT_USER";

class FileKey final : public BackendKey {
 public:
  FileKey(StorePaths paths, std::shared_ptr<const FileStoreHooks> hooks, RegKeyText values)
      : paths_(std::move(paths)), hooks_(std::move(hooks)), values_(std::move(values)) {}

  int SetValue(std::string_view name, uint32_t type, std::span<const uint8_t> bytes) override {
    // A refused name or size leaves both lists untouched.
    if (!UsableValueName(name) || bytes.size() > kMaxValueBytes) return 0;
    RegValue value{std::string(name), type, std::vector<uint8_t>(bytes.begin(), bytes.end())};
    // Goes into the snapshot so that QueryValue on this key sees it at once, and into the edits
    // for Close; the copy comes first because the second call moves `value` away.
    Put(values_.values, value);
    Put(edits_, std::move(value));
    return 1;
  }

  int QueryValue(std::string_view name, std::span<uint8_t> dest, uint32_t& size,
                 uint32_t& type) override {
    const RegValue* value = Find(values_.values, name);
    if (value == nullptr) {
      size = 0;
      type = kRegNone;
      return 0;
    }
    // Set before the fit check, so a caller with too small a buffer learns the size it needs: 12
    // stored bytes and room for 8 give size 12, return 0 and copy nothing.
    size = static_cast<uint32_t>(value->bytes.size());
    type = value->type;
    if (value->bytes.size() > dest.size()) return 0;
    std::copy(value->bytes.begin(), value->bytes.end(), dest.begin());
    return 1;
  }

  int Close() override {
    // Nothing set means nothing to commit, so closing a key used only for reading leaves the file
    // alone.
    if (edits_.empty()) return 1;
    RegKeyText stored;
    // Passes only the edits, not the snapshot, which may be older than the file by now.
    const std::string why = CommitStore(paths_, edits_, *hooks_, stored);
    edits_.clear();
    return why.empty() ? 1 : 0;
  }

 private:
  static RegValue* Find(std::vector<RegValue>& values, std::string_view name) {
    for (RegValue& value : values) {
      if (SameValueName(value.name, name)) return &value;
    }
    return nullptr;
  }

  // Replaces the value of the same name, or adds it at the end.
  static void Put(std::vector<RegValue>& values, RegValue value) {
    if (RegValue* existing = Find(values, value.name)) {
      *existing = std::move(value);
    } else {
      values.push_back(std::move(value));
    }
  }

  StorePaths paths_;
  // Shared with the FileStore, so a key can outlive the store that opened it.
  std::shared_ptr<const FileStoreHooks> hooks_;
  RegKeyText values_;            // the file as read, with what was set since
  std::vector<RegValue> edits_;  // what was set since, one entry per name
};

}  // namespace

FileStore::FileStore(std::string configRoot, FileStoreHooks hooks)
    : configRoot_(std::move(configRoot)),
      hooks_(std::make_shared<const FileStoreHooks>(std::move(hooks))) {}

bool FileStore::Paths(RootKey parent, std::string_view subKey, StorePaths& paths,
                      std::string& why) const {
  if (parent != RootKey::CurrentUser || !SameValueName(subKey, kStoreKeyPath)) {
    why = "this store holds only the key " + std::string(kStoreKeyPath);
    return false;
  }
  paths.root = configRoot_.empty() ? UserConfigRoot() : configRoot_;
  if (paths.root.empty()) {
    why = "no home folder is known (HOME and XDG_CONFIG_HOME are unset)";
    return false;
  }
  paths.folder = JoinPath(paths.root, kStoreFolderName);
  paths.file = JoinPath(paths.folder, kStoreFileName);
  paths.keyPath = std::string(kCurrentUser) + "\\" + std::string(kStoreKeyPath);
  return true;
}

BackendOpen FileStore::Open(RootKey parent, std::string_view subKey) {
  BackendOpen opened;
  StorePaths paths;
  if (!Paths(parent, subKey, paths, opened.failure)) return opened;
  StoreRead read = ReadStoreFile(paths);
  if (read.state != StoreState::Valid) {
    opened.failure = read.reason;
    return opened;
  }
  opened.key = std::make_unique<FileKey>(std::move(paths), hooks_, std::move(read.key));
  return opened;
}

BackendOpen FileStore::Create(RootKey parent, std::string_view subKey) {
  BackendOpen opened;
  StorePaths paths;
  if (!Paths(parent, subKey, paths, opened.failure)) return opened;
  RegKeyText stored;
  // Commits with no edits, so a failure shows here and not first at Close; `stored` becomes the
  // new key's snapshot.
  opened.failure = CommitStore(paths, {}, *hooks_, stored);
  if (opened.failure.empty()) {
    opened.key = std::make_unique<FileKey>(std::move(paths), hooks_, std::move(stored));
  }
  return opened;
}

int FileStore::Delete(RootKey parent, std::string_view subKey) {
  StorePaths paths;
  std::string why;
  if (!Paths(parent, subKey, paths, why)) return 0;
  return DeleteStoreFile(paths).empty() ? 1 : 0;
}

std::string FileStore::Location(RootKey parent, std::string_view subKey) const {
  StorePaths paths;
  std::string why;
  return Paths(parent, subKey, paths, why) ? paths.file : std::string();
}

}  // namespace karvelo
