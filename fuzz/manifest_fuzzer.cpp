// Fuzzes the manifest's line reader and rewrite on arbitrary file contents. The reader must
// lose no character: the lines it returns, joined, are the input without its CR and LF bytes. The
// rewrite must keep every line within the manifest format's 72 bytes, end each in CR LF, carry the
// new name as a header of its own, and never crash or hang.
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "package/manifest.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  const karvelo::UniqueFd fd(karvelo::sys::CreateEmptied(path, karvelo::sys::Access::kWrite));
  return fd.valid() && karvelo::WriteAll(fd.get(), data, size);
}

std::string ReadFile(const std::string& path) {
  std::string content;
  karvelo::Result<karvelo::UniqueFd> fd = karvelo::OpenRegularToRead(path);
  if (!fd) return content;
  char chunk[4096];
  for (long got; (got = karvelo::ReadSome(fd->get(), chunk, sizeof chunk)) > 0;) {
    content.append(chunk, static_cast<size_t>(got));
  }
  return content;
}

const std::string& WorkFolder() {
  static const std::string folder = [] {
    std::string pattern = "/tmp/manifest-fuzz-XXXXXX";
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
  if (size > 64 * 1024) return 0;
  const std::string path = WorkFolder() + "/MANIFEST.MF";
  if (!WriteFile(path, data, size)) return 0;

  std::string expected;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != '\r' && data[i] != '\n') expected += static_cast<char>(data[i]);
  }
  {
    karvelo::Result<karvelo::UniqueFd> fd = karvelo::OpenRegularToRead(path);
    Require(fd.ok());
    karvelo::ManifestLines lines(fd->get(), path);
    std::string joined;
    size_t count = 0;
    for (std::string line; lines.Next(line); ++count) {
      Require(count <= size);  // every line takes at least one byte of the file
      joined += line;
    }
    Require(lines.status().ok());
    Require(joined == expected);
  }

  Require(karvelo::SetManifestMidletName(path, "Alps").ok());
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
