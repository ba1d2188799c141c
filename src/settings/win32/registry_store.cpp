/*
 * Opens, creates and deletes keys under HKEY_CURRENT_USER and carries values in and out of them,
 * texts being UTF-8 for the caller and UTF-16 in the registry. Open and Create hand their status
 * and handle to Opened, which wraps the handle in a key object or keeps the system's message. From
 * then on that object owns the handle, and reads and writes go through it until it is closed. Its
 * methods, like Delete, answer 1 for success and 0 for failure, without a reason.
 */
#include "settings/win32/registry_store.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "fsutil/win32/wide_path.h"

namespace karvelo {
namespace {

// Names and key paths are UTF-8 without a NUL; one that is not names nothing.
std::wstring WideName(std::string_view text) {
  std::wstring wide;
  if (!sys::WideOf(text, wide)) wide.clear();
  return wide;
}

HKEY RootHandle(RootKey root) {
  switch (root) {
    case RootKey::CurrentUser:
      break;
  }
  return HKEY_CURRENT_USER;
}

std::string SystemText(LSTATUS status) {
  wchar_t* text = nullptr;
  // The system allocates the buffer and stores its address in `text`, hence the cast and the
  // LocalFree below. Inserts are ignored because there are no arguments to fill them.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? sys::Utf8Of({text, length}) : std::string();
  if (text != nullptr) LocalFree(text);
  // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
  // is denied", ready to stand inside a longer message.
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' ||
                              message.back() == '.' || message.back() == ' ')) {
    message.pop_back();
  }
  return message.empty() ? "registry error " + std::to_string(status) : message;
}

bool IsText(DWORD type) {
  return type == REG_SZ || type == REG_EXPAND_SZ || type == REG_MULTI_SZ;
}

// `text` with its %NAME% references to the environment replaced, as REG_EXPAND_SZ means.
bool Expanded(std::wstring& text) {
  // The copy ends at the first NUL, which is also where the system call stops reading.
  const std::wstring source = text.c_str();
  // This call only measures, and its count includes the terminator: a result of "ab" needs 3.
  const DWORD needed = ExpandEnvironmentStringsW(source.c_str(), nullptr, 0);
  if (needed == 0) return false;
  std::wstring expanded(needed, L'\0');
  const DWORD written = ExpandEnvironmentStringsW(source.c_str(), expanded.data(), needed);
  // The environment may have grown since the measuring call; the buffer is then too short and its
  // content unusable.
  if (written == 0 || written > needed) return false;
  expanded.resize(written - 1);  // without the terminator
  text = std::move(expanded);
  return true;
}

// Sole owner of one open key: copying is barred so that the handle is closed once. After Close
// `key_` is null and each public method returns 0.
class RegistryKeyHandle final : public BackendKey {
 public:
  explicit RegistryKeyHandle(HKEY key) : key_(key) {}
  ~RegistryKeyHandle() override { Close(); }
  RegistryKeyHandle(const RegistryKeyHandle&) = delete;
  RegistryKeyHandle& operator=(const RegistryKeyHandle&) = delete;

  int SetValue(std::string_view name, uint32_t type, std::span<const uint8_t> bytes) override {
    if (key_ == nullptr) return 0;
    const std::wstring wideName = WideName(name);
    // An empty name addresses the key's default value, so a name that failed to convert must stop
    // here instead of overwriting that value.
    if (wideName.empty() && !name.empty()) return 0;
    if (type == kRegSz) {
      // UTF-8 bytes to UTF-16 units; a terminating NUL the caller stores is kept.
      std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      // One NUL comes off because one is added below: "ab" with or without its terminator is
      // stored as 3 units, 6 bytes.
      if (!text.empty() && text.back() == '\0') text.remove_suffix(1);
      std::wstring wide;
      if (!sys::WideOf(text, wide)) return 0;
      // Stored with its terminator, as every reader of the registry expects (an empty text
      // of 0 bytes is misread by some).
      wide.push_back(L'\0');
      return Set(wideName, REG_SZ, reinterpret_cast<const BYTE*>(wide.data()),
                 wide.size() * sizeof(wchar_t));
    }
    // Other types go in byte for byte, so the caller supplies a number already in little-endian
    // order.
    return Set(wideName, type, bytes.data(), bytes.size());
  }

  // A missing value gives 0 with size 0 and kRegNone. A `dest` that is too small also gives 0, but
  // type and size are then set, so the caller can retry with `size` bytes.
  int QueryValue(std::string_view name, std::span<uint8_t> dest, uint32_t& size,
                 uint32_t& type) override {
    size = 0;
    type = kRegNone;
    if (key_ == nullptr) return 0;
    const std::wstring wideName = WideName(name);
    DWORD stored = REG_NONE, bytes = 0;
    if (RegQueryValueExW(key_, wideName.c_str(), nullptr, &stored, nullptr, &bytes) !=
        ERROR_SUCCESS) {
      return 0;
    }
    // Another writer may change the value between the two calls: the second says so.
    std::vector<BYTE> raw(bytes);
    if (RegQueryValueExW(key_, wideName.c_str(), nullptr, &stored, raw.data(), &bytes) !=
        ERROR_SUCCESS) {
      return 0;
    }
    // The value may have shrunk since it was measured; `bytes` now holds what was really read.
    raw.resize(bytes);
    type = stored;
    // Declared outside the branch because `value` may point into it until the final copy.
    std::string text;
    std::span<const uint8_t> value(raw.data(), raw.size());
    if (IsText(stored)) {
      // An odd last byte is dropped: 7 bytes make 3 units.
      std::wstring wide(raw.size() / sizeof(wchar_t), L'\0');
      std::memcpy(wide.data(), raw.data(), wide.size() * sizeof(wchar_t));
      // A terminating NUL, which other tools (and some registries) store, is not the text's.
      if (!wide.empty() && wide.back() == L'\0') wide.pop_back();
      if (stored == REG_EXPAND_SZ) {
        if (!Expanded(wide)) return 0;
        type = kRegSz;
      }
      text = sys::Utf8Of(wide);
      value = {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
    }
    // Counts the converted bytes, not the registry's: é stored with its terminator takes 4 bytes
    // there and 2 here.
    size = static_cast<uint32_t>(value.size());
    if (value.size() > dest.size()) return 0;
    std::memcpy(dest.data(), value.data(), value.size());
    return 1;
  }

  int Close() override {
    if (key_ == nullptr) return 0;
    const LSTATUS status = RegCloseKey(key_);
    // Cleared even when closing failed, so that the destructor does not close the handle a second
    // time.
    key_ = nullptr;
    return status == ERROR_SUCCESS ? 1 : 0;
  }

 private:
  int Set(const std::wstring& name, DWORD type, const BYTE* data, size_t bytes) {
    return RegSetValueExW(key_, name.c_str(), 0, type, data, static_cast<DWORD>(bytes)) ==
                   ERROR_SUCCESS
               ? 1
               : 0;
  }

  HKEY key_;
};

BackendOpen Opened(LSTATUS status, HKEY key) {
  BackendOpen opened;
  if (status == ERROR_SUCCESS) {
    opened.key = std::make_unique<RegistryKeyHandle>(key);
  } else {
    opened.failure = SystemText(status);
  }
  return opened;
}

}  // namespace

BackendOpen RegistryStore::Open(RootKey parent, std::string_view subKey) {
  HKEY key = nullptr;
  // A missing key is an error here, not created; the rights cover reading and writing values only.
  const LSTATUS status = RegOpenKeyExW(RootHandle(parent), WideName(subKey).c_str(), 0,
                                       KEY_QUERY_VALUE | KEY_SET_VALUE, &key);
  return Opened(status, key);
}

BackendOpen RegistryStore::Create(RootKey parent, std::string_view subKey) {
  HKEY key = nullptr;
  // Opens the key if it exists, otherwise makes it along with missing parents; non-volatile keys
  // survive a restart.
  const LSTATUS status =
      RegCreateKeyExW(RootHandle(parent), WideName(subKey).c_str(), 0, nullptr,
                      REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  return Opened(status, key);
}

int RegistryStore::Delete(RootKey parent, std::string_view subKey) {
  // Takes the key's values with it, but fails while the key still has subkeys.
  return RegDeleteKeyW(RootHandle(parent), WideName(subKey).c_str()) == ERROR_SUCCESS ? 1
                                                                                          : 0;
}

std::string RegistryStore::Location(RootKey /*parent*/, std::string_view subKey) const {
  // The root is spelled out because RootHandle returns this one for every RootKey; the two must
  // change together.
  return "HKEY_CURRENT_USER\\" + std::string(subKey);
}

}  // namespace karvelo
