// The words of a result for test messages.
#pragma once

#include <string>

#include "fsutil/error.h"

namespace karvelo {

// The detail of `result`'s error, or nothing when it succeeded.
template <class T>
std::string Detail(const Result<T>& result) {
  return result.ok() ? std::string() : result.error().detail;
}

}  // namespace karvelo
