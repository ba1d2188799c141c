#include "geo/world_file.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <vector>

#include "fsutil/file_system.h"
#include "fsutil/path_parts.h"

namespace karvelo {
namespace {

char LowerAscii(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lowered(std::string_view text) {
  std::string lowered(text);
  std::transform(lowered.begin(), lowered.end(), lowered.begin(), LowerAscii);
  return lowered;
}

struct SourceParts {
  std::string folder;  // with its separator; empty for a bare file name
  std::string base;
  std::string extension;  // lower case, without the dot
};

SourceParts PartsOf(const std::string& source) {
  const std::string_view name = FileNamePart(source);
  const size_t dot = name.rfind('.');
  SourceParts parts;
  parts.folder = source.substr(0, source.size() - name.size());
  parts.base = std::string(dot == std::string_view::npos ? name : name.substr(0, dot));
  if (dot != std::string_view::npos) parts.extension = Lowered(name.substr(dot + 1));
  return parts;
}

// World file extensions by the source's extension, the usual one first; ".wld" is tried last
// for every format.
std::vector<std::string_view> WorldExtensions(std::string_view extension) {
  if (extension == "tif" || extension == "tiff") return {"tfw", "tifw", "tiffw"};
  if (extension == "png") return {"pgw", "pngw"};
  if (extension == "jpg" || extension == "jpeg") return {"jgw", "jpgw", "jpegw"};
  if (extension == "gif") return {"gfw", "gifw"};
  if (extension == "bmp") return {"bpw", "bmpw"};
  return {};
}

// The entry of `names` that is `wanted` in any letter case; the exact spelling first.
std::optional<std::string> Matching(const std::vector<std::string>& names,
                                    const std::string& wanted) {
  if (std::find(names.begin(), names.end(), wanted) != names.end()) return wanted;
  const std::string lowered = Lowered(wanted);
  for (const std::string& name : names) {
    if (Lowered(name) == lowered) return name;
  }
  return std::nullopt;
}

// The names in `folder` (as PartsOf gives it: ending in its separator, or empty), sorted.
std::vector<std::string> SortedNames(std::string folder) {
  // Listed without the separator, which the system adds, unless that leaves no folder ("/")
  // or a drive's current folder ("C:").
  if (folder.size() > 1 && folder[folder.size() - 2] != ':') folder.pop_back();
  std::vector<std::string> names;
  if (!sys::ListFolder(folder.empty() ? "." : folder, names)) names.clear();
  std::sort(names.begin(), names.end());
  return names;
}

// The first of `extensions` that names a regular file beside the source.
std::optional<std::string> FindFirst(const SourceParts& parts,
                                     const std::vector<std::string_view>& extensions) {
  const std::vector<std::string> names = SortedNames(parts.folder);
  for (std::string_view extension : extensions) {
    std::optional<std::string> name = Matching(names, parts.base + "." + std::string(extension));
    if (!name) continue;
    const std::string path = parts.folder + *name;
    sys::FileStatus status;
    if (sys::StatusOfPath(path, status) && status.kind == sys::FileKind::kRegular) return path;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> FindWorldFile(const std::string& source) {
  const SourceParts parts = PartsOf(source);
  std::vector<std::string_view> extensions = WorldExtensions(parts.extension);
  extensions.push_back("wld");
  return FindFirst(parts, extensions);
}

std::optional<std::string> FindBesideSource(const std::string& source,
                                            std::string_view extension) {
  return FindFirst(PartsOf(source), {extension});
}

Result<PixelToModel> ParseWorldFile(std::string_view text) {
  std::array<double, 6> numbers{};
  size_t count = 0;
  size_t at = 0;
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  for (;;) {
    at = text.find_first_not_of(kSpace, at);
    if (at == std::string_view::npos) break;
    const size_t end = std::min(text.find_first_of(kSpace, at), text.size());
    const std::string_view word = text.substr(at, end - at);
    if (count == numbers.size()) {
      return MakeError(ErrorCode::kFormat, {}, "the world file holds more than six numbers");
    }
    double value = 0;
    // from_chars reads C-locale numbers, whatever the locale, without a leading '+'.
    const std::string_view digits = word.front() == '+' ? word.substr(1) : word;
    const auto [stop, error] =
        std::from_chars(digits.data(), digits.data() + digits.size(), value);
    if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() ||
        !std::isfinite(value)) {
      return MakeError(ErrorCode::kFormat, {},
                       "value " + std::to_string(count + 1) + " of the world file is not a number");
    }
    numbers[count++] = value;
    at = end;
  }
  if (count < numbers.size()) {
    return MakeError(ErrorCode::kFormat, {},
                     "the world file holds " + std::to_string(count) + " numbers, not six");
  }
  const auto [a, d, b, e, c, f] = numbers;
  // From the top-left pixel's centre to its corner.
  return PixelToModel{a, b, c - 0.5 * (a + b), d, e, f - 0.5 * (d + e)};
}

}  // namespace karvelo
