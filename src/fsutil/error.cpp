/*
 * Builds a kSystem error, taking its text from the errno value given.
 */
#include "fsutil/error.h"

#include "fsutil/file_system.h"

namespace karvelo {

Error SystemError(std::string path, int error) {
  return Error{ErrorCode::kSystem, std::move(path), sys::ErrorWords(error), error};
}

}  // namespace karvelo
