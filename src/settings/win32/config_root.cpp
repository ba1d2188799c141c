// The user's roaming application data folder (%APPDATA%), where a settings file is kept when
// the settings are not in the registry.
#include <windows.h>

#include "fsutil/win32/wide_path.h"
#include "settings/config_root.h"

namespace karvelo {

std::string UserConfigRoot() {
  wchar_t folder[MAX_PATH + 1];
  const DWORD length = GetEnvironmentVariableW(L"APPDATA", folder, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  return sys::Utf8Of(std::wstring_view(folder, length));
}

}  // namespace karvelo
