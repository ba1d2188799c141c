#include "cli/input_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "imagekit/decoders/decoder.h"

namespace karvelo::cli {
namespace {

// The end-of-central-directory record: its signature, its fixed size, and the longest
// archive comment that may follow it.
constexpr char kEndSignature[] = {'P', 'K', 5, 6};
constexpr uint64_t kEndRecordSize = 22;
constexpr uint64_t kLongestComment = 0xFFFF;

// What the content tests see of a source: every header they read lies within it, an icon
// directory of 65535 entries (1 MiB) included.
constexpr size_t kSourceHeadBytes = size_t{2} << 20;

std::optional<std::string> ReadProblem(int error) {
  return "cannot be read: " + ErrnoText(error);
}

// Up to `size` bytes from the start of `fd`; false with errno set when a read fails.
bool ReadHead(int fd, size_t size, std::vector<uint8_t>& head) {
  head.resize(size);
  size_t got = 0;
  while (got < size) {
    const long done = ReadSome(fd, head.data() + got, size - got);
    if (done < 0) return false;
    if (done == 0) break;
    got += static_cast<size_t>(done);
  }
  head.resize(got);
  return true;
}

}  // namespace

std::optional<std::string> UnreadableFileProblem(const std::string& path) {
  sys::FileStatus info;
  if (!sys::StatusOfPath(path, info)) {
    if (errno == ENOENT) return std::string("does not exist");
    return ReadProblem(errno);
  }
  // Checked before opening: opening a pipe for reading would wait for a writer.
  if (info.kind != sys::FileKind::kRegular) return std::string("is not a regular file");
  const UniqueFd fd(sys::OpenToRead(path));
  if (!fd.valid()) return ReadProblem(errno);
  char byte = 0;
  if (ReadSome(fd.get(), &byte, 1) < 0) return ReadProblem(errno);
  return std::nullopt;
}

std::optional<std::string> SourceProblem(const std::string& path) {
  if (std::optional<std::string> problem = UnreadableFileProblem(path)) return problem;
  const UniqueFd fd(sys::OpenToRead(path));
  sys::FileStatus info;
  if (!fd.valid() || !sys::StatusOfFd(fd.get(), info)) return ReadProblem(errno);
  if (info.size == 0) return std::string("is empty");
  std::vector<uint8_t> head;
  if (!ReadHead(fd.get(), static_cast<size_t>(std::min<uint64_t>(info.size, kSourceHeadBytes)),
                head)) {
    return ReadProblem(errno);
  }
  const SourceHead sniff(ByteView(head), info.size);
  for (const Decoder* decoder : DecoderRegistry()) {
    if (decoder->test(sniff)) return std::nullopt;
  }
  if (head.size() < info.size) return std::nullopt;
  return std::string("is not a picture in a format Karvelo reads");
}

std::optional<std::string> NotZipProblem(const std::string& path) {
  const UniqueFd fd(sys::OpenToRead(path));
  sys::FileStatus info;
  if (!fd.valid() || !sys::StatusOfFd(fd.get(), info)) return ReadProblem(errno);
  const uint64_t tail = std::min(info.size, kEndRecordSize + kLongestComment);
  std::vector<char> bytes(static_cast<size_t>(tail));
  if (tail < kEndRecordSize ||
      sys::SeekFd(fd.get(), static_cast<int64_t>(info.size - tail), SEEK_SET) < 0 ||
      ReadSome(fd.get(), bytes.data(), bytes.size()) != static_cast<long>(bytes.size())) {
    return std::string("is not a zip archive");
  }
  // The record is searched from the end: a comment may follow it.
  for (size_t at = bytes.size() - kEndRecordSize + 1; at-- > 0;) {
    if (std::memcmp(bytes.data() + at, kEndSignature, sizeof kEndSignature) == 0) {
      return std::nullopt;
    }
  }
  return std::string("is not a zip archive");
}

}  // namespace karvelo::cli
