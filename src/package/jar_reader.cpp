#include "package/jar_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "package/entry_stamp.h"

namespace karvelo {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMaxField = 0xFFFF;  // names and extra fields have 16-bit lengths

// The modification time of an extended timestamp field in a central extra block, if any.
std::optional<int64_t> ExtendedModificationTime(const unsigned char* extra, size_t size) {
  size_t at = 0;
  while (at + 4 <= size) {
    const unsigned id = extra[at] | (extra[at + 1] << 8);
    const size_t length = extra[at + 2] | (extra[at + 3] << 8);
    const unsigned char* data = extra + at + 4;
    if (at + 4 + length > size) break;
    if (id == kExtendedTimestampId && length >= 5 && (data[0] & 0x01) != 0) {
      const uint32_t seconds = static_cast<uint32_t>(data[1]) | (data[2] << 8) | (data[3] << 16) |
                               (static_cast<uint32_t>(data[4]) << 24);
      return static_cast<int64_t>(seconds);
    }
    at += 4 + length;
  }
  return std::nullopt;
}

// minizip never looks for the end record at offset 0, so it refuses an archive without
// entries (nothing but the end record). Such an archive is recognised here.
bool IsArchiveWithoutEntries(const std::string& path, const sys::FileStatus& st) {
  constexpr uint64_t kEndRecordSize = 22;
  if (st.size < kEndRecordSize || st.size > kEndRecordSize + 0xFFFF) return false;
  std::vector<unsigned char> bytes(static_cast<size_t>(kEndRecordSize));
  const UniqueFd fd(sys::OpenToRead(path));
  if (!fd.valid()) return false;
  const long got = ReadSome(fd.get(), bytes.data(), bytes.size());
  if (got != static_cast<long>(kEndRecordSize)) return false;
  static constexpr unsigned char kSignature[4] = {0x50, 0x4b, 0x05, 0x06};
  const size_t commentLength = bytes[20] | (bytes[21] << 8);
  return std::memcmp(bytes.data(), kSignature, 4) == 0 &&
         std::all_of(bytes.begin() + 4, bytes.begin() + 20,
                     [](unsigned char b) { return b == 0; }) &&
         kEndRecordSize + commentLength == st.size;
}

// Where the central directory lies and how many entries the end record counts for it. The
// end record is the last one in the file's tail, as minizip finds it; a ZIP64 locator right
// before it points to the ZIP64 end record, whose fields then hold.
struct DirectoryBounds {
  uint64_t offset = 0;  // as recorded: minizip adds what lies in front of the archive
  uint64_t size = 0;
  uint64_t entries = 0;
  bool zip64 = false;
};

uint64_t Little(const unsigned char* at, int bytes) {
  uint64_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
  return value;
}

std::optional<DirectoryBounds> ReadDirectoryBounds(const std::string& path, uint64_t fileSize) {
  constexpr size_t kEndSize = 22;
  constexpr size_t kLocatorSize = 20;
  const UniqueFd fd(sys::OpenToRead(path));
  const size_t tail = static_cast<size_t>(std::min<uint64_t>(fileSize, kEndSize + 0xFFFF));
  std::vector<unsigned char> bytes(tail);
  if (!fd.valid() || tail < kEndSize ||
      sys::ReadAt(fd.get(), bytes.data(), tail, fileSize - tail) != static_cast<long>(tail)) {
    return std::nullopt;
  }
  static constexpr unsigned char kEnd[4] = {0x50, 0x4b, 0x05, 0x06};
  size_t at = tail - kEndSize + 1;
  do {
    if (at-- == 0) return std::nullopt;
  } while (std::memcmp(&bytes[at], kEnd, 4) != 0);
  DirectoryBounds bounds{Little(&bytes[at + 16], 4), Little(&bytes[at + 12], 4),
                         Little(&bytes[at + 10], 2), false};
  const uint64_t endAt = fileSize - tail + at;
  unsigned char locator[kLocatorSize];
  if (endAt < kLocatorSize ||
      sys::ReadAt(fd.get(), locator, kLocatorSize, endAt - kLocatorSize) != long{kLocatorSize} ||
      Little(locator, 4) != 0x07064b50) {
    return bounds;
  }
  unsigned char end64[56];
  if (sys::ReadAt(fd.get(), end64, sizeof end64, Little(locator + 8, 8)) != long{sizeof end64} ||
      Little(end64, 4) != 0x06064b50) {
    return std::nullopt;
  }
  return DirectoryBounds{Little(end64 + 48, 8), Little(end64 + 40, 8), Little(end64 + 32, 8),
                         true};
}

// The text that says why the end record's count was passed over; empty when the 16-bit field
// explains it (written modulo 65536 or left at its largest value).
std::string NoteOnTheCount(const DirectoryBounds& bounds, uint64_t walked) {
  if (!bounds.zip64 && (bounds.entries == (walked & 0xFFFF) ||
                        (bounds.entries == 0xFFFF && walked > 0xFFFF))) {
    return {};
  }
  return "the viewer JAR's end record counts " + std::to_string(bounds.entries) +
         " entries, its central directory holds " + std::to_string(walked) +
         "; all of them were read";
}

// minizip's own open takes the path in the system's code page on Windows; this one takes
// UTF-8 everywhere. The archive is only read.
voidpf OpenArchiveStream(voidpf /*opaque*/, const void* path, int /*mode*/) {
  return sys::OpenStream(static_cast<const char*>(path), "rb");
}

}  // namespace

Result<JarReader> JarReader::Open(const std::string& path) {
  // A FIFO or a device would block or never end: only regular files are read.
  sys::FileStatus st;
  if (!sys::StatusOfPath(path, st)) return SystemError(path);
  if (st.kind != sys::FileKind::kRegular) {
    return MakeError(ErrorCode::kRefused, path, "not a regular file");
  }
  const Error notZip = MakeError(ErrorCode::kFormat, path, "not a zip archive");
  errno = 0;
  zlib_filefunc64_def files{};
  fill_fopen64_filefunc(&files);
  files.zopen64_file = OpenArchiveStream;
  UnzPtr unz(unzOpen2_64(path.c_str(), &files));
  if (!unz && IsArchiveWithoutEntries(path, st)) return JarReader(nullptr, 0, 0, 0);
  if (!unz) return errno != 0 && errno != ENOENT ? SystemError(path) : notZip;
  const std::optional<DirectoryBounds> bounds = ReadDirectoryBounds(path, st.size);
  if (!bounds || bounds->size > UINT64_MAX - bounds->offset) return notZip;
  const auto damaged = [&](const std::string& detail) {
    return MakeError(ErrorCode::kFormat, path, "a damaged zip archive (" + detail + ")");
  };
  // Every record is walked once here, so a directory that breaks off is refused before any
  // entry is taken from it.
  const uint64_t end = bounds->offset + bounds->size;
  JarReader reader(std::move(unz), bounds->offset, end, 0);
  uint64_t walked = 0;
  for (uint64_t at = bounds->offset; at != end; at = reader.next_, ++walked) {
    if (at > end || !reader.MoveTo(at)) {
      return damaged("its central directory breaks off after " + std::to_string(walked) +
                     " of its records");
    }
  }
  if (walked < bounds->entries) {
    return damaged("its end record counts " + std::to_string(bounds->entries) +
                   " entries, its central directory holds " + std::to_string(walked));
  }
  reader.count_ = walked;
  reader.countNote_ = NoteOnTheCount(*bounds, walked);
  return reader;
}

bool JarReader::MoveTo(uint64_t at) {
  unz_file_info64 info{};
  if (unzSetOffset64(unz_.get(), at) != UNZ_OK ||
      unzGetCurrentFileInfo64(unz_.get(), &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
    return false;
  }
  constexpr uint64_t kRecordSize = 46;  // the fixed part of a central directory record
  next_ = at + kRecordSize + info.size_filename + info.size_file_extra + info.size_file_comment;
  return true;
}

bool JarReader::First() {
  return count_ > 0 && MoveTo(first_);
}

bool JarReader::Next() {
  return next_ < end_ && MoveTo(next_);
}

bool JarReader::Current(JarEntry& entry) {
  name_.resize(kMaxField + 1);
  extra_.resize(kMaxField);
  unz_file_info64 info{};
  if (unzGetCurrentFileInfo64(unz_.get(), &info, name_.data(), name_.size(), extra_.data(),
                              extra_.size(), nullptr, 0) != UNZ_OK) {
    return false;
  }
  const size_t nameSize = std::min<size_t>(info.size_filename, kMaxField);
  entry.name.assign(name_.data(), strnlen(name_.data(), nameSize));
  const size_t extraSize = std::min<size_t>(info.size_file_extra, kMaxField);
  entry.modified = ExtendedModificationTime(extra_.data(), extraSize)
                       .value_or(SecondsOfDosDateTime(static_cast<uint32_t>(info.dosDate)));
  entry.size = info.uncompressed_size;
  entry.packedSize = info.compressed_size;
  entry.encrypted = (info.flag & 1u) != 0;
  return true;
}

Result<std::optional<Error>> JarReader::ExtractCurrent(const JarEntry& entry,
                                                       const std::string& path) {
  if (entry.encrypted) return MakeError(ErrorCode::kRefused, entry.name, "entry is encrypted");
  if (unzOpenCurrentFile(unz_.get()) != UNZ_OK) {
    return MakeError(ErrorCode::kFormat, entry.name,
                     "entry cannot be read (damaged, or an unsupported compression method)");
  }
  // O_NOFOLLOW: a link planted in the temporary folder is not followed out of it.
  const UniqueFd fd(sys::CreateEmptied(path, sys::Access::kWrite, false));
  if (!fd.valid()) {
    Error error = SystemError(path);
    unzCloseCurrentFile(unz_.get());
    return error;
  }
  std::optional<Error> cut = CopyCurrentData(fd.get(), entry, path);
  if (unzCloseCurrentFile(unz_.get()) == UNZ_CRCERROR && !cut) {
    cut = MakeError(ErrorCode::kFormat, entry.name, "entry data fails its CRC check");
  }
  sys::SetFileTime(fd.get(), entry.modified);
  return cut;
}

std::optional<Error> JarReader::CopyCurrentData(int fd, const JarEntry& entry,
                                                const std::string& path) {
  std::vector<char> chunk(kChunk);
  uint64_t extracted = 0;
  for (;;) {
    const int got = unzReadCurrentFile(unz_.get(), chunk.data(), static_cast<unsigned>(kChunk));
    if (got == 0) {
      // minizip checks the CRC only when the declared size was reached.
      if (extracted == entry.size) return std::nullopt;
      return MakeError(ErrorCode::kFormat, entry.name, "entry data ends before its declared size");
    }
    if (got < 0) return MakeError(ErrorCode::kFormat, entry.name, "entry data is damaged");
    extracted += static_cast<uint64_t>(got);
    if (!WriteAll(fd, chunk.data(), static_cast<size_t>(got))) return SystemError(path);
  }
}

}  // namespace karvelo
