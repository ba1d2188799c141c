// Fuzzes FileHandle::ReadLine and the manifest rewrite on arbitrary file contents. ReadLine
// must lose no character: the lines it returns, joined, are the input without its CR and LF
// bytes. The rewrite must keep every line within the manifest format's 72 bytes, end each in
// CR LF, carry the new name as a header of its own, and never crash or hang.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "package/file_handle.h"
#include "package/manifest.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  karvelo::FileHandle file;
  if (!file.CreateEmpty(path, karvelo::FileHandle::kWrite)) return false;
  const bool ok =
      size == 0 || file.Write(data, static_cast<int32_t>(size)) == static_cast<int32_t>(size);
  file.Close();
  return ok;
}

std::string ReadFile(const std::string& path) {
  karvelo::FileHandle file;
  std::string content;
  if (!file.Open(path)) return content;
  content.resize(static_cast<size_t>(file.GetSize()));
  content.resize(
      static_cast<size_t>(file.Read(content.data(), static_cast<int32_t>(content.size()))));
  file.Close();
  return content;
}

const std::string& WorkFolder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/read-line-fuzz-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    return pattern;
  }();
  // Registered once the folder's name exists, so it runs before that name is destroyed.
  static const bool removedAtExit =
      std::atexit([] { std::filesystem::remove_all(WorkFolder()); }) == 0;
  (void)removedAtExit;
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > 64 * 1024) return 0;
  // The first byte picks the capacity: mostly the manifest's 1000, sometimes a small one.
  const int32_t capacity = data[0] < 200 ? 1000 : data[0] - 199;
  ++data;
  --size;
  const std::string path = WorkFolder() + "/MANIFEST.MF";
  if (!WriteFile(path, data, size)) return 0;

  std::string expected;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\r' && data[i] != '\n') expected += static_cast<char>(data[i]);
  }
  karvelo::FileHandle file;
  Require(file.Open(path) == 1);
  std::vector<char> buffer(static_cast<size_t>(capacity) + 1);
  std::string joined;
  while (!file.IsAtEnd()) {
    const int64_t before = file.Tell();
    const int32_t length = file.ReadLine(buffer.data(), capacity);
    Require(length >= 0 && length <= capacity);
    Require(buffer[static_cast<size_t>(length)] == '\0');
    Require(file.Tell() > before);  // every call moves on
    joined.append(buffer.data(), static_cast<size_t>(length));
  }
  file.Close();
  Require(joined == expected);

  Require(karvelo::SetManifestMidletName(path, "Alps").ok);
  const std::string rewritten = ReadFile(path);
  Require(rewritten.ends_with("\r\n"));
  // Every line within the format's length, and the name there as a header of its own.
  size_t start = 0;
  for (size_t at = rewritten.find("\r\n"); at != std::string::npos;
       at = rewritten.find("\r\n", start)) {
    Require(at - start <= karvelo::kManifestMaxLineBytes);
    start = at + 2;
  }
  Require(rewritten.starts_with("MIDlet-Name: Alps\r\n") ||
          rewritten.find("\r\nMIDlet-Name: Alps\r\n") != std::string::npos);
  return 0;
}
