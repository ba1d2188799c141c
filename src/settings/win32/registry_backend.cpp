#include "settings/win32/registry_backend.h"

#include <windows.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <optional>
#include <type_traits>

#include "fsutil/win32/wide_path.h"

namespace karvelo {
namespace {

struct KeyClose {
  void operator()(HKEY key) const { RegCloseKey(key); }
};
using KeyPtr = std::unique_ptr<std::remove_pointer_t<HKEY>, KeyClose>;

// Names and key paths are UTF-8 without a NUL; one that is not names nothing.
std::wstring WideName(std::string_view text) {
  std::wstring wide;
  if (!sys::WideOf(text, wide)) wide.clear();
  return wide;
}

std::string SystemText(LSTATUS status) {
  wchar_t* text = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? sys::Utf8Of({text, length}) : std::string();
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "registry error " + std::to_string(status) : message;
}

// The registry's failure on the key `location`, in the system's words.
Error RegistryError(std::string location, LSTATUS status) {
  sys::SetErrnoFromWindows(static_cast<unsigned long>(status));
  return Error{ErrorCode::kSystem, std::move(location), SystemText(status), errno};
}

bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// `text` with its %NAME% references to the environment replaced, as REG_EXPAND_SZ means.
bool Expanded(std::wstring& text) {
  const std::wstring source = text.c_str();
  const DWORD needed = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
  if (needed == 0) return false;
  std::wstring expanded(needed, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(source.c_str(), expanded.data(), needed);
  if (written == 0 || written > needed) return false;
  expanded.resize(written - 1);  // without the terminator
  text = std::move(expanded);
  return true;
}

// The value `name` of `key`, texts as UTF-8; nothing when it is missing or cannot be read.
std::optional<StoredValue> QueryValue(HKEY key, std::string_view name) {
  const std::wstring wideName = WideName(name);
  DWORD type = REG_NONE, bytes = 0;
  if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // Another writer may change the value between the two calls: the second says so.
  std::vector<BYTE> raw(bytes);
  if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, raw.data(), &bytes) !=
      ERROR_SUCCESS) {
    return std::nullopt;
  }
  raw.resize(bytes);
  StoredValue value{std::string(name), type, {}};
  if (!IsText(type)) {
    value.bytes.assign(raw.begin(), raw.end());
    return value;
  }
  std::wstring wide(raw.size() / sizeof(wchar_t), L'\0');
  std::memcpy(wide.data(), raw.data(), wide.size() * sizeof(wchar_t));
  // A terminating NUL, which other tools (and some registries) store, is not the text's.
  if (!wide.empty() && wide.back() == L'\0') wide.pop_back();
  if (type == REG_EXPAND_SZ) {
    if (!Expanded(wide)) return std::nullopt;
    value.type = kRegSz;
  }
  const std::string text = sys::Utf8Of(wide);
  value.bytes.assign(text.begin(), text.end());
  return value;
}

// Stores one value; texts as UTF-16 with their terminator (an empty text of 0 bytes is
// misread by some readers).
LSTATUS SetValue(HKEY key, const StoredValue& value) {
  const std::wstring wideName = WideName(value.name);
  if (value.type != kRegSz) {
    return RegSetValueExW(key, wideName.c_str(), 0, value.type, value.bytes.data(),
                          static_cast<DWORD>(value.bytes.size()));
  }
  std::wstring wide;
  const std::string_view text(reinterpret_cast<const char*>(value.bytes.data()),
                              value.bytes.size());
  if (!sys::WideOf(text, wide)) return ERROR_INVALID_DATA;
  wide.push_back(L'\0');
  return RegSetValueExW(key, wideName.c_str(), 0, REG_SZ,
                        reinterpret_cast<const BYTE*>(wide.data()),
                        static_cast<DWORD>(wide.size() * sizeof(wchar_t)));
}

}  // namespace

RegistryBackend::RegistryBackend(std::string keyPath) : keyPath_(std::move(keyPath)) {}

std::string RegistryBackend::Location() const {
  return "HKEY_CURRENT_USER\\" + keyPath_;
}

Result<std::vector<StoredValue>> RegistryBackend::Read(
    std::span<const std::string_view> names) const {
  HKEY raw = nullptr;
  const LSTATUS status =
      RegOpenKeyExW(HKEY_CURRENT_USER, WideName(keyPath_).c_str(), 0, KEY_QUERY_VALUE, &raw);
  if (status != ERROR_SUCCESS) return RegistryError(Location(), status);
  const KeyPtr key(raw);
  std::vector<StoredValue> found;
  for (std::string_view name : names) {
    if (std::optional<StoredValue> value = QueryValue(key.get(), name)) {
      found.push_back(std::move(*value));
    }
  }
  return found;
}

Result<void> RegistryBackend::Write(std::span<const StoredValue> values) {
  HKEY raw = nullptr;
  LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, WideName(keyPath_).c_str(), 0, nullptr,
                                   REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr, &raw, nullptr);
  if (status != ERROR_SUCCESS) return RegistryError(Location(), status);
  KeyPtr key(raw);
  for (const StoredValue& value : values) {
    status = SetValue(key.get(), value);
    if (status != ERROR_SUCCESS) return RegistryError(Location(), status);
  }
  status = RegCloseKey(key.release());
  if (status != ERROR_SUCCESS) return RegistryError(Location(), status);
  return Ok();
}

}  // namespace karvelo
