/*
 * Finds the current user's configuration folder, asking the environment first and the password
 * database only when HOME gives nothing. An empty result means that no folder is known.
 */
#include "settings/config_root.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include "fsutil/file_io.h"

namespace karvelo {
namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] != '\0') return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 ||
      found == nullptr || found->pw_dir == nullptr) {
    return {};
  }
  // The path points into `buffer`, so it is copied into the returned string before the buffer
  // goes.
  return found->pw_dir;
}

}  // namespace

std::string UserConfigRoot() {
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  // A relative path such as "conf" is passed over, as the XDG rules ask.
  if (xdg != nullptr && xdg[0] == '/') return xdg;
  const std::string home = HomeFolder();
  return home.empty() ? std::string() : JoinPath(home, ".config");
}

}  // namespace karvelo
