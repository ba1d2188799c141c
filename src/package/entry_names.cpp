#include "package/entry_names.h"

#include <array>

#include "fsutil/path_parts.h"

namespace karvelo {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Applies the first clean-up rule that fits; false when none does.
bool StripOnce(std::string_view& name) {
  if (name.size() >= 2 && name[1] == ':') {
    name.remove_prefix(2);
    return true;
  }
  if (!name.empty() && (name[0] == '\\' || name[0] == '/')) {
    name.remove_prefix(1);
    return true;
  }
  for (std::string_view climb : {"\\..\\", "\\../", "/../", "/..\\"}) {
    const size_t at = name.find(climb);
    if (at != std::string_view::npos) {
      name.remove_prefix(at + climb.size());
      return true;
    }
  }
  if (name.starts_with("../") || name.starts_with("..\\")) {
    name.remove_prefix(3);
    return true;
  }
  return false;
}

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string CleanEntryName(std::string_view name) {
  while (StripOnce(name)) {
  }
  return std::string(name);
}

std::optional<std::string> TempCopyName(std::string_view cleanName) {
  const std::optional<std::string_view> last = EntryLeafName(cleanName);
  if (!last) return std::nullopt;
  std::string_view copy = *last;
  const size_t backslash = copy.rfind('\\');
  if (backslash != std::string_view::npos) copy.remove_prefix(backslash + 1);
  if (copy.empty() || copy == "." || copy == "..") return std::nullopt;
  return std::string(copy);
}

bool IsDroppedMapName(std::string_view lastComponent) {
  for (std::string_view dropped : {"world.map", "world.set", "world_0_0.png"}) {
    if (EqualsIgnoringAsciiCase(lastComponent, dropped)) return true;
  }
  return false;
}

bool IsManifestName(std::string_view lastComponent) {
  return EqualsIgnoringAsciiCase(lastComponent, "manifest.mf");
}

bool IsStoredByName(std::string_view entryName) {
  const size_t dot = entryName.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view tail = entryName.substr(dot);
  for (std::string_view stored : {".Z", ".zip", ".zoo", ".arc", ".lzh", ".arj", ".gz", ".tgz"}) {
    if (EqualsIgnoringAsciiCase(tail, stored)) return true;
  }
  return false;
}

}  // namespace karvelo
