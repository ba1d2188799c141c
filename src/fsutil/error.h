// One failure as it travels: made where the operating system or a library fails, carried up
// unchanged, and worded once by each front end. `Result<T>` is a value or an Error; dropping
// one is a compiler warning, and the build allows none.
#pragma once

#include <cerrno>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace karvelo {

enum class ErrorCode {
  kSystem,   // a call of the operating system failed; `systemError` holds its errno value
  kFormat,   // the content is not what its format allows, or ends early
  kLimit,    // the content asks for more than a limit the program sets (memory, size, count)
  kRefused,  // a choice or an input the program does not take (the detail says why)
  kStopped,  // the user asked the work to stop
};

struct Error {
  ErrorCode code = ErrorCode::kSystem;
  std::string path;    // the file or folder concerned, when there is one
  std::string detail;  // the system's or the codec's words, without any function name
  int systemError = 0; // the errno value of a kSystem error (Windows errors mapped at the seam)
};

// An error of the system call that failed on `path`, worded as the system words `error`.
Error SystemError(std::string path, int error = errno);
// An error that is not the system's: `detail` says what is wrong.
inline Error MakeError(ErrorCode code, std::string path, std::string detail) {
  return Error{code, std::move(path), std::move(detail), 0};
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const& { return std::get<1>(state_); }
  Error&& error() && { return std::get<1>(std::move(state_)); }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)) {}

  bool ok() const { return !error_.has_value(); }
  explicit operator bool() const { return ok(); }

  const Error& error() const& { return *error_; }
  Error&& error() && { return std::move(*error_); }

 private:
  std::optional<Error> error_;
};

inline Result<void> Ok() { return {}; }

}  // namespace karvelo
