// A settings store in a fresh temporary folder, and plain file helpers around it.
#pragma once

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "settings/file_backend.h"
#include "settings/settings_store.h"
#include "support/temp_dir.h"

namespace karvelo {

// For readable failures.
inline void PrintTo(const SavedSettings& s, std::ostream* out) {
  *out << "{src '" << s.srcPath << "', out '" << s.outPath << "', cal '" << s.calibrPath
       << "', " << s.tileWidth << " x " << s.tileHeight << ", depth " << s.tileColorDepth
       << ", jar " << s.mapsInJar << " '" << s.jarPath << "', name '" << s.midletName << "'}";
}

}  // namespace karvelo

namespace karvelo::testing {

inline mode_t ModeOf(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 0;
}

class StoreTest : public ::testing::Test {
 protected:
  TempDir dir_;
  // The configuration folder does not exist yet: the store makes it.
  const std::string root_ = dir_.File("config");
  const std::string folder_ = JoinPath(root_, "Karvelo");
  const std::string file_ = JoinPath(folder_, "settings.reg");

  SettingsStore Store(FileStoreHooks hooks = {}) const {
    return SettingsStore(std::make_unique<FileBackend>(root_, std::move(hooks)));
  }

  // The names in the store's folder, sorted.
  std::vector<std::string> FolderEntries() const {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, error)) {
      names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  }

  // Puts `text` in place as the settings file, making the folder.
  void PlaceFile(const std::string& text) const {
    std::filesystem::create_directories(folder_);
    WriteText(file_, text);
  }
};

}  // namespace karvelo::testing
