/*
 * Reads a regular file whole, handing open and read errors back unchanged.
 */
#include "geo/small_file.h"

#include "fsutil/file_io.h"

namespace karvelo {

Result<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  Result<UniqueFd> file = OpenRegularToRead(path);
  if (!file) return std::move(file).error();
  Result<std::string> text = ReadUpTo(file->get(), limit, path);
  // Exactly `limit` bytes still pass; one byte more marks the file as too large.
  if (text && text->size() > limit) {
    return MakeError(ErrorCode::kLimit, path,
                     "more than " + std::to_string(limit >> 10) + " KiB: not a file of this kind");
  }
  return text;
}

}  // namespace karvelo
