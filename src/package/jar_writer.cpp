#include "package/jar_writer.h"

#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "fsutil/file_io.h"
#include "package/entry_names.h"
#include "package/entry_stamp.h"
#include "package/file_handle.h"

namespace karvelo {
namespace {

constexpr size_t kChunk = 64 * 1024;
constexpr uint64_t kLocalHeaderSize = 30;
constexpr int kMemLevel = 8;

// A raw deflate stream (no zlib header), released however the entry ends.
class RawDeflate {
 public:
  RawDeflate() {
    ok_ = deflateInit2(&stream_, kDeflateLevel, Z_DEFLATED, -MAX_WBITS, kMemLevel,
                       Z_DEFAULT_STRATEGY) == Z_OK;
  }
  ~RawDeflate() {
    if (ok_) deflateEnd(&stream_);
  }
  RawDeflate(const RawDeflate&) = delete;
  RawDeflate& operator=(const RawDeflate&) = delete;
  bool ok() const { return ok_; }
  z_stream& stream() { return stream_; }

 private:
  z_stream stream_{};
  bool ok_ = false;
};

}  // namespace

std::optional<JarWriter> JarWriter::Create(const std::string& path, std::string& why,
                                           ArchiveLimits limits) {
  errno = 0;
  ZipPtr zip(zipOpen64(path.c_str(), APPEND_STATUS_CREATE));
  if (!zip) {
    why = "cannot create '" + path + "': " + ErrnoText(errno ? errno : EIO);
    return std::nullopt;
  }
  return JarWriter(std::move(zip), limits);
}

bool JarWriter::Add(const std::string& entryName, const std::string& sourcePath, std::string& why) {
  why.clear();
  if (!zip_ || writeFailed_) {
    why = "the new JAR can take no more entries";
    return false;
  }
  std::string name = entryName.substr(0, entryName.find('\0'));
  std::replace(name.begin(), name.end(), '\\', '/');
  if (name.size() > 0xFFFF) {
    why = "entry name too long";
    return false;
  }

  FileHandle source;
  if (!source.Open(sourcePath)) {
    why = "cannot open '" + sourcePath + "': " + ErrnoText(errno ? errno : EINVAL);
    return false;
  }
  struct stat st {};
  if (::fstat(source.Descriptor(), &st) != 0) {
    why = "cannot read '" + sourcePath + "': " + ErrnoText(errno);
    source.Close();
    return false;
  }
  const uint64_t size = static_cast<uint64_t>(st.st_size);
  const bool stored = IsStoredByName(name);
  const uint64_t headerSize = kLocalHeaderSize + name.size() + kLocalTimestampFieldSize;
  const uint64_t worstData = stored ? size : compressBound(static_cast<uLong>(size));
  if (size > kLargestEntrySize || offset_ + headerSize + worstData > limits_.maxOffset) {
    why = "'" + sourcePath + "' does not fit: a JAR ends at 4 GiB";
    source.Close();
    return false;
  }
  if (entries_ >= limits_.maxEntries) {
    why = "a JAR holds at most " + std::to_string(limits_.maxEntries) + " entries";
    source.Close();
    return false;
  }

  const EntryStamp stamp = StampOfOpenFile(source.Descriptor(), st);
  zip_fileinfo info{};
  info.dosDate = stamp.DosDateTime();
  info.internal_fa = 0;
  info.external_fa = stamp.ExternalAttributes();
  const auto localExtra = stamp.LocalExtraField();
  const auto centralExtra = stamp.CentralExtraField();

  RawDeflate deflater;
  if (!stored && !deflater.ok()) {
    why = "out of memory for the deflate stream";
    source.Close();
    return false;
  }
  const int method = stored ? 0 : Z_DEFLATED;
  const int level = stored ? 0 : kDeflateLevel;  // level 8 gives flags 2; level 0 flags 0
  if (zipOpenNewFileInZip4_64(zip_.get(), name.c_str(), &info, localExtra.data(), localExtra.size(),
                              centralExtra.data(), centralExtra.size(), nullptr, method, level,
                              /*raw=*/1, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0,
                              kVersionMadeBy, 0,
                              /*zip64=*/0) != ZIP_OK) {
    writeFailed_ = true;
    why = "cannot write the new JAR";
    source.Close();
    return false;
  }

  std::vector<unsigned char> in(kChunk);
  std::vector<unsigned char> out(stored ? 0 : kChunk);
  uLong crc = crc32(0, nullptr, 0);
  uint64_t readTotal = 0;
  uint64_t written = 0;
  auto put = [&](const unsigned char* bytes, size_t count) {
    if (count == 0 || writeFailed_) return;
    if (zipWriteInFileInZip(zip_.get(), bytes, static_cast<unsigned>(count)) != ZIP_OK) {
      writeFailed_ = true;
    }
    written += count;
  };

  // Only the bytes the file had when it was opened are taken, so a growing file cannot push
  // the entry past what was checked above.
  bool readFailed = false;
  for (;;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, size - readTotal));
    const int32_t got = want == 0 ? 0 : source.Read(in.data(), static_cast<int32_t>(want));
    if (got == 0 && readTotal < size) readFailed = true;
    const bool last = got <= 0;
    crc = crc32(crc, in.data(), static_cast<uInt>(std::max(got, 0)));
    readTotal += static_cast<uint64_t>(std::max(got, 0));
    if (stored) {
      put(in.data(), static_cast<size_t>(std::max(got, 0)));
    } else {
      z_stream& z = deflater.stream();
      z.next_in = in.data();
      z.avail_in = static_cast<uInt>(std::max(got, 0));
      int status = Z_OK;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        put(out.data(), out.size() - z.avail_out);
      } while (status == Z_OK && (z.avail_out == 0 || last));
      if (status == Z_STREAM_ERROR || (last && status != Z_STREAM_END)) writeFailed_ = true;
    }
    if (last || writeFailed_) break;
  }
  source.Close();

  if (zipCloseFileInZipRaw64(zip_.get(), readTotal, crc) != ZIP_OK || writeFailed_) {
    writeFailed_ = true;
    why = "cannot write the new JAR";
    return false;
  }
  offset_ += headerSize + written;
  ++entries_;
  if (readFailed) why = "'" + sourcePath + "' could not be read to its end";
  return true;
}

bool JarWriter::Close(std::string& why) {
  if (!zip_) {
    why = "the new JAR was already closed";
    return false;
  }
  const int result = zipClose(zip_.release(), nullptr);
  if (result != ZIP_OK || writeFailed_) {
    why = "cannot write the new JAR";
    return false;
  }
  return true;
}

}  // namespace karvelo
