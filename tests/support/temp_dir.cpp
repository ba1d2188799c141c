/*
 * Gives a test its own folder for the length of a scope, and moves whole files between disk and
 * memory. The readers and writers use binary mode, so line ends are not translated and bytes come
 * back as written.
 */
#include "support/temp_dir.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>

namespace karvelo::testing {

TempDir::TempDir() {
#ifdef _WIN32
  // No mkdtemp: a random name, made only when it is new.
  std::random_device random;
  for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
    const auto name = "karvelo-test-" + std::to_string(random());
    const std::filesystem::path candidate = std::filesystem::temp_directory_path() / name;
    // False means the name is already taken, so the loop tries another; other failures throw.
    if (std::filesystem::create_directory(candidate)) path_ = candidate;
  }
  if (path_.empty()) throw std::runtime_error("no new temporary folder");
#else
  std::string pattern = (std::filesystem::temp_directory_path() / "karvelo-test-XXXXXX").string();
  // mkdtemp replaces the X's in place, so `pattern` must be writable and afterwards holds the real
  // name.
  if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
#endif
}

TempDir::~TempDir() {
  // With an error code, a failed removal does not throw out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void WriteBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WriteText(const std::string& path, std::string_view text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::vector<unsigned char> ReadBytes(const std::string& path) {
  const std::string text = ReadText(path);
  return {text.begin(), text.end()};
}

// Read in one piece: a byte-wise stream iterator is slow on archives of megabytes.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream whole;
  // A file that did not open adds nothing here, so it reads like an empty one.
  whole << in.rdbuf();
  return std::move(whole).str();
}

}  // namespace karvelo::testing
