/*
 * Decides whether one path component breaks a Windows naming rule and words the reason. The device
 * test runs on the part before the first dot, and the test of the last character follows, so
 * "con." is reported as a device.
 */
#include "fsutil/windows_names.h"

#include <array>
#include <cctype>

namespace karvelo {
namespace {

// Lower case is required here: SameLetters lowers only its first argument.
constexpr std::array<std::string_view, 4> kDevices = {"con", "prn", "aux", "nul"};
constexpr std::array<std::string_view, 2> kNumberedDevices = {"com", "lpt"};

bool SameLetters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) != b[i]) return false;
  }
  return true;
}

// "con", "COM7" or "lpt1 " before the first dot: a device, whatever follows.
bool IsDeviceName(std::string_view name) {
  // Without a dot, find gives npos and the whole name is the stem; "nul.tar.gz" gives "nul".
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  for (std::string_view device : kDevices) {
    if (SameLetters(stem, device)) return true;
  }
  // The digit must be 1 to 9, so "com0" and "com10" pass.
  if (stem.size() != 4 || stem[3] < '1' || stem[3] > '9') return false;
  for (std::string_view device : kNumberedDevices) {
    if (SameLetters(stem.substr(0, 3), device)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string> WindowsNameProblem(std::string_view name) {
  // "." and ".." would otherwise count as ending in a dot, and back() needs a non-empty name.
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  std::string named = "the name '";
  named.append(name).append("'");
  if (IsDeviceName(name)) {
    return named +
           " is reserved for a device on Windows (con, prn, aux, nul, com1 to com9, lpt1 to "
           "lpt9, with or without an extension)";
  }
  if (name.back() == '.' || name.back() == ' ') {
    return named + " ends in " + (name.back() == '.' ? "a dot" : "a space") +
           ", which Windows drops from file names";
  }
  return std::nullopt;
}

}  // namespace karvelo
