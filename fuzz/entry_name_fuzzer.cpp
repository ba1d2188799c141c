// Fuzzes the clean-up of viewer JAR entry names and the temporary copy name: whatever the
// archive holds, the cleaned name is relative, holds no ".." component but possibly a last
// one, and the copy name is a plain file name that stays inside the temporary folder.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "package/entry_names.h"

namespace {

void Require(bool condition) {
  if (!condition) __builtin_trap();
}

// The clean-up rules written the plain way, one search per rule and step, as the reference
// for the linear-time version.
std::string ReferenceClean(std::string_view name) {
  for (;;) {
    if (name.size() >= 2 && name[1] == ':') {
      name.remove_prefix(2);
      continue;
    }
    if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
      name.remove_prefix(1);
      continue;
    }
    bool climbed = false;
    for (std::string_view climb : {"\\..\\", "\\../", "/../", "/..\\"}) {
      const size_t at = name.find(climb);
      if (at != std::string_view::npos) {
        name.remove_prefix(at + climb.size());
        climbed = true;
        break;
      }
    }
    if (climbed) continue;
    if (name.starts_with("../") || name.starts_with("..\\")) {
      name.remove_prefix(3);
      continue;
    }
    return std::string(name);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view raw(reinterpret_cast<const char*>(data), size);
  const std::string clean = karvelo::CleanEntryName(raw);

  Require(clean == ReferenceClean(raw));
  Require(raw.ends_with(clean));  // only leading parts are removed
  Require(karvelo::CleanEntryName(clean) == clean);
  Require(clean.empty() || (clean[0] != '/' && clean[0] != '\\'));
  Require(clean.size() < 2 || clean[1] != ':');

  // As the writer stores it: every '\' becomes '/'. Only a last component may be "..".
  std::string stored = clean;
  for (char& c : stored) {
    if (c == '\\') c = '/';
  }
  size_t start = 0;
  for (size_t end = stored.find('/'); end != std::string::npos; end = stored.find('/', start)) {
    Require(std::string_view(stored).substr(start, end - start) != "..");
    start = end + 1;
  }

  if (const auto copy = karvelo::TempCopyName(clean)) {
    Require(!copy->empty() && *copy != "." && *copy != "..");
    Require(copy->find('/') == std::string::npos && copy->find('\\') == std::string::npos);
    Require(copy->find('\0') == std::string::npos || clean.find('\0') != std::string::npos);
  } else {
    // Nothing is extracted: a folder entry, or a last component that names no file.
    const size_t slash = clean.rfind('/');
    const std::string_view last = slash == std::string::npos ? std::string_view(clean)
                                                             : std::string_view(clean).substr(slash + 1);
    const size_t backslash = last.rfind('\\');
    const std::string_view name = backslash == std::string_view::npos ? last : last.substr(backslash + 1);
    Require(name.empty() || name == "." || name == "..");
  }
  (void)karvelo::IsDroppedMapName(clean);
  (void)karvelo::IsStoredByName(clean);
  return 0;
}
