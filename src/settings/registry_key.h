// A thin wrapper over one open key of the current user's settings store. Each operation
// returns 1 on success and 0 on failure unless said otherwise. The wrapper does not close its
// key on destruction: every successful OpenKey or CreateKey is paired with CloseKey, and
// values set through a key are kept only once it is closed. Opening another key while one is
// held drops the held one unclosed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "settings/registry_backend.h"

namespace karvelo {

// The bytes a query offers for a text or binary value; a larger value fails the query. A field
// of 259 characters takes up to 4 bytes a character in UTF-8, and a terminator may follow.
inline constexpr size_t kQueryBytes = 259 * 4 + 4;

// What a typed query found.
enum class ValueCheck { kFound, kMissing, kWrongType, kWrongSize, kTooLong };

// What a typed query found, and when it is not what was asked for, the value's type
// (kWrongType: "REG_SZ") or byte count (kWrongSize, kTooLong: "2").
struct QueryCheck {
  ValueCheck check = ValueCheck::kMissing;
  std::string found;
};

class RegistryKey {
 public:
  // A key of the current user's store on this system (user_store.h).
  RegistryKey();
  // A key of another store (tests, or a store in another place).
  explicit RegistryKey(std::shared_ptr<RegistryBackend> backend);

  // Opens an existing key.
  int OpenKey(std::string_view subKey, RootKey parent = RootKey::CurrentUser);
  // Opens the key, creating it first when it does not exist.
  int CreateKey(std::string_view subKey, RootKey parent = RootKey::CurrentUser);
  // Deletes the key; the held key is not involved.
  int DeleteKey(std::string_view subKey, RootKey parent = RootKey::CurrentUser);

  // A text value of `byteLength` bytes of `text`; 0 means the text's length. One byte more
  // than the length stores the terminating NUL with it; more than that fails.
  int SetString(std::string_view name, const std::string& text, size_t byteLength = 0);
  int SetBinary(std::string_view name, std::span<const uint8_t> bytes);
  int SetDword(std::string_view name, int32_t value);

  // Reads a value of at most kQueryBytes bytes, of any type, as a text that ends at its first
  // NUL (stored texts have none; a text written with its terminator reads without it). When
  // the query fails, `dest` takes `defaultText` when one is given, and 0 is returned.
  int QueryString(std::string_view name, std::string& dest, const char* defaultText = nullptr);
  // Reads a value of at most kQueryBytes bytes into `dest`, with `size` its byte count. On
  // failure `dest` is left alone and `size` is the byte count the value would need (0 when
  // it is missing).
  int QueryBinary(std::string_view name, std::vector<uint8_t>& dest, uint32_t& size);
  // Reads a value of at most 4 bytes, of any type, little-endian, a shorter one
  // zero-extended; returns `defaultValue` when the value is missing or longer.
  int32_t QueryDword(std::string_view name, int32_t defaultValue);
  // Reads a REG_SZ text (ending at its first NUL) into `dest`; a value of another type, or
  // one longer than kQueryBytes, leaves `dest` alone and says so.
  QueryCheck QueryText(std::string_view name, std::string& dest);
  // Reads a REG_DWORD of 4 bytes into `dest`; anything else leaves `dest` alone and says so.
  QueryCheck QueryNumber(std::string_view name, int32_t& dest);

  // Closes the held key, keeping what was set through it; 0 when that could not be kept or
  // no key was held.
  int CloseKey();

  // Why the last OpenKey or CreateKey failed, in a few words; empty after a success.
  const std::string& FailureText() const { return failure_; }
  // Where the store keeps `subKey`, for people (a file path).
  std::string Location(std::string_view subKey, RootKey parent = RootKey::CurrentUser) const;

 private:
  int Hold(BackendOpen opened);

  std::shared_ptr<RegistryBackend> backend_;
  std::unique_ptr<BackendKey> key_;
  std::string failure_;
};

}  // namespace karvelo
