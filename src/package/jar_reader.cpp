#include "package/jar_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "package/entry_stamp.h"

namespace karvelo {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMaxField = 0xFFFF;  // names and extra fields have 16-bit lengths
constexpr uint64_t kSaturatedCount = 0xFFFF;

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

// minizip's own open takes the path in the system's code page on Windows; this one takes
// UTF-8 everywhere. The archive is only read.
voidpf OpenArchiveStream(voidpf /*opaque*/, const void* path, int /*mode*/) {
  return sys::OpenStream(static_cast<const char*>(path), "rb");
}

}  // namespace

std::optional<JarReader> JarReader::Open(const std::string& path, std::string& why) {
  // A FIFO or a device would block or never end: only regular files are read.
  sys::FileStatus st;
  if (!sys::StatusOfPath(path, st)) {
    why = "cannot open '" + path + "': " + ErrnoText(errno);
    return std::nullopt;
  }
  if (st.kind != sys::FileKind::kRegular) {
    why = "'" + path + "' is not a regular file";
    return std::nullopt;
  }
  errno = 0;
  zlib_filefunc64_def files{};
  fill_fopen64_filefunc(&files);
  files.zopen64_file = OpenArchiveStream;
  UnzPtr unz(unzOpen2_64(path.c_str(), &files));
  if (!unz && IsArchiveWithoutEntries(path, st)) return JarReader(nullptr, 0);
  if (!unz) {
    why = errno != 0 && errno != ENOENT ? "cannot open '" + path + "': " + ErrnoText(errno)
                                        : "'" + path + "' is not a zip archive";
    return std::nullopt;
  }
  unz_global_info64 global{};
  if (unzGetGlobalInfo64(unz.get(), &global) != UNZ_OK) {
    why = "'" + path + "' is not a zip archive";
    return std::nullopt;
  }
  // minizip opens some archives whose end record is cut or whose directory lies elsewhere;
  // the first entry shows whether the directory can be read at all.
  if (global.number_entry > 0 && unzGoToFirstFile(unz.get()) != UNZ_OK) {
    why = "'" + path + "' is a damaged zip archive (its central directory cannot be read)";
    return std::nullopt;
  }
  uint64_t count = global.number_entry;
  // With more than 65535 entries and no ZIP64 records the end record's count stays at 0xFFFF;
  // the central directory itself then tells how many entries there are (minizip reads on past
  // 0xFFFF entries until the records end).
  if (count == kSaturatedCount) {
    uint64_t walked = 1;  // the first entry, reached above
    while (unzGoToNextFile(unz.get()) == UNZ_OK) ++walked;
    count = std::max(walked, kSaturatedCount);
  }
  return JarReader(std::move(unz), count);
}

bool JarReader::First() {
  return count_ > 0 && unzGoToFirstFile(unz_.get()) == UNZ_OK;
}

bool JarReader::Next() {
  return unzGoToNextFile(unz_.get()) == UNZ_OK;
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
  entry.encrypted = (info.flag & 1u) != 0;
  return true;
}

bool JarReader::ExtractCurrent(const JarEntry& entry, const std::string& path, std::string& why) {
  why.clear();
  if (entry.encrypted) {
    why = "entry is encrypted";
    return false;
  }
  if (unzOpenCurrentFile(unz_.get()) != UNZ_OK) {
    why = "entry cannot be read (damaged, or an unsupported compression method)";
    return false;
  }
  // O_NOFOLLOW: a link planted in the temporary folder is not followed out of it.
  const UniqueFd fd(sys::CreateEmptied(path, sys::Access::kWrite, false));
  if (!fd.valid()) {
    why = "cannot create '" + path + "': " + ErrnoText(errno);
    unzCloseCurrentFile(unz_.get());
    return false;
  }
  std::vector<char> chunk(kChunk);
  uint64_t extracted = 0;
  for (;;) {
    const int got = unzReadCurrentFile(unz_.get(), chunk.data(), static_cast<unsigned>(kChunk));
    if (got == 0) {
      // minizip checks the CRC only when the declared size was reached.
      if (extracted != entry.size) why = "entry data ends before its declared size";
      break;
    }
    extracted += static_cast<uint64_t>(std::max(got, 0));
    if (got < 0) {
      why = "entry data is damaged";
      break;
    }
    if (!WriteAll(fd.get(), chunk.data(), static_cast<size_t>(got))) {
      why = "cannot write '" + path + "': " + ErrnoText(errno);
      break;
    }
  }
  if (unzCloseCurrentFile(unz_.get()) == UNZ_CRCERROR && why.empty()) {
    why = "entry data fails its CRC check";
  }
  sys::SetFileTime(fd.get(), entry.modified);
  return true;
}

}  // namespace karvelo
