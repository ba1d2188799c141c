// A fresh folder under the system's temporary folder, removed with its contents at the end.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace karvelo::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::string File(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};

// Write `bytes` or `text` to `path`, replacing it; the readers give a missing file as empty.
void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes);
void WriteText(const std::string& path, std::string_view text);
std::vector<unsigned char> ReadBytes(const std::string& path);
std::string ReadText(const std::string& path);

}  // namespace karvelo::testing
