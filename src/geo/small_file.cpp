#include "geo/small_file.h"

#include "fsutil/file_io.h"

namespace karvelo {

Result<std::string> ReadSmallFile(const std::string& path, size_t limit) {
  Result<UniqueFd> file = OpenRegularToRead(path);
  if (!file) return std::move(file).error();
  std::string text;
  char chunk[4096];
  for (;;) {
    const long got = ReadSome(file->get(), chunk, sizeof chunk);
    if (got < 0) return SystemError(path);
    if (got == 0) return text;
    if (text.size() + static_cast<size_t>(got) > limit) {
      return MakeError(ErrorCode::kLimit, path,
                       "more than " + std::to_string(limit >> 10) + " KiB: not a file of this kind");
    }
    text.append(chunk, static_cast<size_t>(got));
  }
}

}  // namespace karvelo
