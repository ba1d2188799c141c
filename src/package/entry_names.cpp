#include "package/entry_names.h"

#include <array>
#include <iterator>

#include "fsutil/path_parts.h"

namespace karvelo {
namespace {

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

constexpr std::string_view kClimbs[] = {"\\..\\", "\\../", "/../", "/..\\"};

// Applies the clean-up rules to a name. Rules only ever remove a prefix, so the first
// occurrence of each climb pattern at or after the current start is remembered and searched
// for again only once the start has passed it: the whole clean-up stays linear in the name's
// length, however many rules apply.
class NameCleaner {
 public:
  explicit NameCleaner(std::string_view name) : name_(name) {
    for (size_t i = 0; i < std::size(kClimbs); ++i) next_[i] = name_.find(kClimbs[i]);
  }

  std::string_view Clean() {
    while (StripOnce()) {
    }
    return name_.substr(start_);
  }

 private:
  // Applies the first rule that fits; false when none does.
  bool StripOnce() {
    const std::string_view rest = name_.substr(start_);
    if (rest.size() >= 2 && rest[1] == ':') return Skip(2);
    if (!rest.empty() && (rest[0] == '\\' || rest[0] == '/')) return Skip(1);
    for (size_t i = 0; i < std::size(kClimbs); ++i) {
      if (next_[i] != std::string_view::npos && next_[i] < start_) {
        next_[i] = name_.find(kClimbs[i], start_);
      }
      if (next_[i] != std::string_view::npos) {
        start_ = next_[i] + kClimbs[i].size();
        return true;
      }
    }
    if (rest.starts_with("../") || rest.starts_with("..\\")) return Skip(3);
    return false;
  }

  bool Skip(size_t count) {
    start_ += count;
    return true;
  }

  std::string_view name_;
  size_t start_ = 0;
  size_t next_[std::size(kClimbs)] = {};
};

}  // namespace

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  }
  return true;
}

std::string CleanEntryName(std::string_view name) {
  return std::string(NameCleaner(name).Clean());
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

bool IsManifestEntryName(std::string_view jarEntryName) {
  return jarEntryName == "META-INF/MANIFEST.MF";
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
