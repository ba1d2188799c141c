// Fuzzes reading a viewer JAR the way the rebuild does: open, walk the central directory,
// clean each name and extract each entry into its temporary copy. Every copy must lie
// directly in the work folder, and nothing else may appear there.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "package/entry_names.h"
#include "package/jar_reader.h"

namespace {

constexpr int kMaxEntries = 64;
constexpr uint64_t kMaxEntrySize = 8u << 20;  // keeps one run fast; the reader streams anyway

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

const std::string& WorkFolder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/viewer-jar-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    ::mkdir((pattern + "/work").c_str(), 0700);
    return pattern;
  }();
  // Registered once the folder's name exists, so it runs before that name is destroyed.
  static const bool removedAtExit =
      std::atexit([] { std::filesystem::remove_all(WorkFolder()); }) == 0;
  (void)removedAtExit;
  return folder;
}

int CountEntries(const std::string& folder) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") ++count;
  }
  ::closedir(dir);
  return count;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string jarPath = WorkFolder() + "/viewer.jar";
  const std::string work = WorkFolder() + "/work";
  FILE* file = std::fopen(jarPath.c_str(), "wb");
  if (file == nullptr) return 0;
  std::fwrite(data, 1, size, file);
  std::fclose(file);

  karvelo::Result<karvelo::JarReader> reader = karvelo::JarReader::Open(jarPath);
  if (!reader) {
    Require(!reader.error().detail.empty());
    return 0;
  }
  bool positioned = reader->First();
  for (uint64_t i = 0; i < reader->EntryCount() && i < kMaxEntries && positioned; ++i) {
    karvelo::JarEntry entry;
    if (!reader->Current(entry)) break;
    const std::string name = karvelo::CleanEntryName(entry.name);
    const std::optional<std::string> copy = karvelo::TempCopyName(name);
    if (copy && entry.size <= kMaxEntrySize) {
      const std::string copyPath = work + "/" + *copy;
      if (reader->ExtractCurrent(entry, copyPath).ok()) {
        struct stat st {};
        Require(::lstat(copyPath.c_str(), &st) == 0 && S_ISREG(st.st_mode));
        Require(static_cast<uint64_t>(st.st_size) <= entry.size);
        ::unlink(copyPath.c_str());
      }
    }
    Require(CountEntries(work) == 0);
    Require(CountEntries(WorkFolder()) == 2);  // viewer.jar and work: nothing beside them
    positioned = reader->Next();
  }
  return 0;
}
