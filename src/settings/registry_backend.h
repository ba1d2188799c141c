// The seam between RegistryKey and the store that keeps its keys. Here the store is one text
// file per user (file_store.h); a Windows build puts the registry itself behind the same seam.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace karvelo {

// Value types, numbered as the registry numbers them.
inline constexpr uint32_t kRegNone = 0;
inline constexpr uint32_t kRegSz = 1;
inline constexpr uint32_t kRegExpandSz = 2;
inline constexpr uint32_t kRegBinary = 3;
inline constexpr uint32_t kRegDword = 4;
inline constexpr uint32_t kRegMultiSz = 7;
inline constexpr uint32_t kRegQword = 11;

// The registry's name of a value type ("REG_SZ"), or "type <n>".
std::string RegTypeName(uint32_t type);

// The top of a key path. The settings live under the current user's.
enum class RootKey { CurrentUser };

// One open key of a backend. Values set through it may be staged until Close; a key that is
// destroyed without Close keeps nothing of what was set through it.
class BackendKey {
 public:
  virtual ~BackendKey() = default;

  // Stores `bytes` as the value `name` of type `type`; 1 on success, 0 on failure.
  virtual int SetValue(std::string_view name, uint32_t type, std::span<const uint8_t> bytes) = 0;

  // Copies the value `name` into the front of `dest` when it fits and returns 1, with `size`
  // its byte count and `type` its type. Returns 0 when the value is missing (`size` 0, `type`
  // kRegNone) or larger than `dest` (`size` the byte count it would need, `type` its type,
  // `dest` untouched). Texts come as UTF-8; a REG_EXPAND_SZ value of the registry comes
  // expanded, as the REG_SZ text it stands for.
  virtual int QueryValue(std::string_view name, std::span<uint8_t> dest, uint32_t& size,
                         uint32_t& type) = 0;

  // Makes what was set through the key last; 1 on success, 0 when it could not.
  virtual int Close() = 0;
};

// An opened key, or why there is none.
struct BackendOpen {
  std::unique_ptr<BackendKey> key;
  std::string failure;  // a few words, empty on success
};

class RegistryBackend {
 public:
  virtual ~RegistryBackend() = default;

  // Opens an existing key.
  virtual BackendOpen Open(RootKey parent, std::string_view subKey) = 0;
  // Opens the key, creating it (and making it last) when it does not exist.
  virtual BackendOpen Create(RootKey parent, std::string_view subKey) = 0;
  // Deletes the key with its values; 1 on success, 0 on failure.
  virtual int Delete(RootKey parent, std::string_view subKey) = 0;
  // Where the key is kept, for people (a file path); empty when that cannot be told.
  virtual std::string Location(RootKey parent, std::string_view subKey) const = 0;
};

}  // namespace karvelo
