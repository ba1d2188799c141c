#include "package/jar_writer.h"

#include <minizip/ioapi.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "fsutil/file_io.h"
#include "fsutil/file_system.h"
#include "fsutil/replacing_file.h"
#include "package/entry_names.h"
#include "package/entry_stamp.h"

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

// Closes a stream that CloseOutput did not: an archive abandoned on the way.
struct StreamClose {
  void operator()(FILE* stream) const { std::fclose(stream); }
};

// The temporary file and the stdio stream over its descriptor. minizip reaches the stream only
// through the callbacks below, so the archive goes exactly where the temporary file was made.
struct JarOutput {
  // Destroyed after the stream: it removes the temporary file unless it was committed.
  ReplacingFile file;
  std::unique_ptr<FILE, StreamClose> stream;
  int error = 0;            // the first errno of a failed write, seek or close
  bool discarding = false;  // the archive is abandoned: nothing more is written

  void Fail(int reason) {
    if (error == 0) error = reason != 0 ? reason : EIO;
  }
};

namespace {

JarOutput& OutputOf(voidpf opaque) {
  return *static_cast<JarOutput*>(opaque);
}

voidpf OpenOutput(voidpf opaque, const void* /*name*/, int /*mode*/) {
  return OutputOf(opaque).stream != nullptr ? opaque : nullptr;
}

uLong ReadOutput(voidpf /*opaque*/, voidpf /*stream*/, void* /*buffer*/, uLong /*size*/) {
  return 0;  // an archive being created is never read back
}

uLong WriteOutput(voidpf opaque, voidpf /*stream*/, const void* bytes, uLong size) {
  JarOutput& out = OutputOf(opaque);
  if (out.discarding || out.error != 0 || out.stream == nullptr) return 0;
  errno = 0;
  const size_t put = std::fwrite(bytes, 1, size, out.stream.get());
  if (put != size) out.Fail(errno);
  return static_cast<uLong>(put);
}

ZPOS64_T TellOutput(voidpf opaque, voidpf /*stream*/) {
  JarOutput& out = OutputOf(opaque);
  const int64_t at = out.stream != nullptr ? sys::StreamTell(out.stream.get()) : -1;
  if (at < 0) {
    out.Fail(errno);
    return static_cast<ZPOS64_T>(-1);
  }
  return static_cast<ZPOS64_T>(at);
}

// minizip seeks back to fill a local header's CRC and sizes; a seek flushes the buffer, so a
// failed write can show here first.
long SeekOutput(voidpf opaque, voidpf /*stream*/, ZPOS64_T offset, int origin) {
  JarOutput& out = OutputOf(opaque);
  if (out.discarding || out.error != 0 || out.stream == nullptr) return -1;
  const int whence = origin == ZLIB_FILEFUNC_SEEK_CUR   ? SEEK_CUR
                     : origin == ZLIB_FILEFUNC_SEEK_END ? SEEK_END
                                                        : SEEK_SET;
  errno = 0;
  if (!sys::StreamSeek(out.stream.get(), static_cast<int64_t>(offset), whence)) {
    out.Fail(errno);
    return -1;
  }
  return 0;
}

// Flushes and syncs a complete archive, so that what the rename puts in place is on disk; a
// failure at any point (a delayed ENOSPC, EIO, a quota) makes the archive a failed one.
int CloseOutput(voidpf opaque, voidpf /*stream*/) {
  JarOutput& out = OutputOf(opaque);
  FILE* stream = out.stream.release();
  if (stream == nullptr) return -1;
  if (!out.discarding && out.error == 0) {
    errno = 0;
    if (std::fflush(stream) != 0) {
      out.Fail(errno);
    } else if (!sys::SyncStream(stream) && errno != EINVAL && errno != EROFS) {
      out.Fail(errno);  // EINVAL, EROFS: the file system has no sync to offer
    }
  }
  errno = 0;
  if (std::fclose(stream) != 0 && !out.discarding) out.Fail(errno);
  return out.error == 0 ? 0 : -1;
}

int TestOutputError(voidpf opaque, voidpf /*stream*/) {
  return OutputOf(opaque).error != 0 ? 1 : 0;
}

// Starts the raw entry `name` with the source's stamp: stored entries at level 0 (flags 0),
// deflated ones at level 8 (flags 2).
bool OpenEntry(zipFile zip, const std::string& name, const EntryStamp& stamp, bool stored) {
  zip_fileinfo info{};
  info.dosDate = stamp.DosDateTime();
  info.internal_fa = 0;
  info.external_fa = stamp.ExternalAttributes();
  const auto localExtra = stamp.LocalExtraField();
  const auto centralExtra = stamp.CentralExtraField();
  const int method = stored ? 0 : Z_DEFLATED;
  const int level = stored ? 0 : kDeflateLevel;
  return zipOpenNewFileInZip4_64(zip, name.c_str(), &info, localExtra.data(), localExtra.size(),
                                 centralExtra.data(), centralExtra.size(), nullptr, method, level,
                                 /*raw=*/1, -MAX_WBITS, kMemLevel, Z_DEFAULT_STRATEGY, nullptr, 0,
                                 kVersionMadeBy, 0,
                                 /*zip64=*/0) == ZIP_OK;
}

// Reads up to `size` bytes, fewer only at the end of the file or when a read fails.
size_t ReadFull(int fd, unsigned char* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    const long got = ReadSome(fd, data + done, size - done);
    if (got <= 0) break;
    done += static_cast<size_t>(got);
  }
  return done;
}

// What writing an entry's data came to.
struct EntryData {
  uLong crc = crc32(0, nullptr, 0);
  uint64_t readTotal = 0;
  uint64_t written = 0;
  bool readFailed = false;   // the source ended before its size
  bool writeFailed = false;  // the archive or the deflate stream failed
};

// Copies the source's first `size` bytes into the open entry, deflated unless `stored`. Only
// the bytes the file had when it was opened are taken, so a growing file cannot push the
// entry past what was checked.
EntryData WriteEntryData(zipFile zip, int source, uint64_t size, bool stored,
                         RawDeflate& deflater) {
  EntryData data;
  std::vector<unsigned char> in(kChunk);
  std::vector<unsigned char> out(stored ? 0 : kChunk);
  auto put = [&](const unsigned char* bytes, size_t count) {
    if (count == 0 || data.writeFailed) return;
    if (zipWriteInFileInZip(zip, bytes, static_cast<unsigned>(count)) != ZIP_OK) {
      data.writeFailed = true;
    }
    data.written += count;
  };
  for (;;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(kChunk, size - data.readTotal));
    const size_t got = want == 0 ? 0 : ReadFull(source, in.data(), want);
    if (got == 0 && data.readTotal < size) data.readFailed = true;
    const bool last = got == 0;
    const uInt taken = static_cast<uInt>(got);
    data.crc = crc32(data.crc, in.data(), taken);
    data.readTotal += taken;
    if (stored) {
      put(in.data(), taken);
    } else {
      z_stream& z = deflater.stream();
      z.next_in = in.data();
      z.avail_in = taken;
      int status = Z_OK;
      do {
        z.next_out = out.data();
        z.avail_out = static_cast<uInt>(out.size());
        status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
        put(out.data(), out.size() - z.avail_out);
      } while (status == Z_OK && (z.avail_out == 0 || last));
      if (status == Z_STREAM_ERROR || (last && status != Z_STREAM_END)) data.writeFailed = true;
    }
    if (last || data.writeFailed) break;
  }
  return data;
}

}  // namespace

std::string JarEntryName(std::string_view name) {
  std::string clean(name.substr(0, name.find('\0')));
  std::replace(clean.begin(), clean.end(), '\\', '/');
  return clean;
}

JarWriter::JarWriter(std::unique_ptr<JarOutput> output, ZipPtr zip, ArchiveLimits limits)
    : output_(std::move(output)), zip_(std::move(zip)), limits_(limits) {}

JarWriter::JarWriter(JarWriter&& other) noexcept = default;

JarWriter::~JarWriter() {
  // minizip frees its handle only through zipClose, which would write the central directory:
  // the archive is marked abandoned first, so nothing more reaches the disk.
  if (output_ != nullptr) output_->discarding = true;
  zip_.reset();
}

Result<JarWriter> JarWriter::Create(const std::string& path, ArchiveLimits limits) {
  auto output = std::make_unique<JarOutput>();
  if (Result<void> made = output->file.Create(path); !made) return std::move(made).error();
  Result<FILE*> stream = output->file.ReleaseAsStream();
  if (!stream) return std::move(stream).error();
  output->stream.reset(*stream);

  zlib_filefunc64_def functions{};
  functions.zopen64_file = OpenOutput;
  functions.zread_file = ReadOutput;
  functions.zwrite_file = WriteOutput;
  functions.ztell64_file = TellOutput;
  functions.zseek64_file = SeekOutput;
  functions.zclose_file = CloseOutput;
  functions.zerror_file = TestOutputError;
  functions.opaque = output.get();
  ZipPtr zip(
      zipOpen2_64(output->file.tempPath().c_str(), APPEND_STATUS_CREATE, nullptr, &functions));
  if (!zip) {
    return SystemError(output->file.tempPath(), output->error != 0 ? output->error : ENOMEM);
  }
  return JarWriter(std::move(output), std::move(zip), limits);
}

Error JarWriter::WriteFailure() const {
  const int error = output_ != nullptr ? output_->error : 0;
  const std::string path = output_ != nullptr ? output_->file.tempPath() : std::string();
  return error != 0 ? SystemError(path, error) : MakeError(ErrorCode::kSystem, path, "");
}

std::optional<Error> JarWriter::LimitProblem(const std::string& sourcePath, uint64_t entryBytes,
                                             uint64_t size) const {
  if (size > kLargestEntrySize || offset_ + entryBytes > limits_.maxOffset) {
    return MakeError(ErrorCode::kLimit, sourcePath,
                     "'" + sourcePath + "' does not fit: a JAR ends at 4 GiB");
  }
  if (entries_ >= limits_.maxEntries) {
    return MakeError(ErrorCode::kLimit, sourcePath,
                     "a JAR holds at most " + std::to_string(limits_.maxEntries) + " entries");
  }
  return std::nullopt;
}

Result<bool> JarWriter::Add(const std::string& entryName, const std::string& sourcePath) {
  if (writeFailed_) return WriteFailure();
  if (!zip_) {
    return MakeError(ErrorCode::kRefused, sourcePath, "the new JAR can take no more entries");
  }
  const std::string name = JarEntryName(entryName);
  if (name.size() > 0xFFFF) return MakeError(ErrorCode::kLimit, name, "entry name too long");

  sys::FileStatus st;
  Result<UniqueFd> opened = OpenRegularToRead(sourcePath, &st);
  if (!opened) return std::move(opened).error();
  UniqueFd source = std::move(opened).value();
  const uint64_t size = st.size;
  const bool stored = IsStoredByName(name);
  const uint64_t headerSize = kLocalHeaderSize + name.size() + kLocalTimestampFieldSize;
  const uint64_t worstData = stored ? size : compressBound(static_cast<uLong>(size));
  if (std::optional<Error> problem = LimitProblem(sourcePath, headerSize + worstData, size)) {
    refusedForLimits_ = true;
    return std::move(*problem);
  }

  RawDeflate deflater;
  if (!stored && !deflater.ok()) {
    return MakeError(ErrorCode::kLimit, sourcePath, "out of memory for the deflate stream");
  }
  if (!OpenEntry(zip_.get(), name, StampOf(st), stored)) {
    writeFailed_ = true;
    return WriteFailure();
  }
  const EntryData data = WriteEntryData(zip_.get(), source.get(), size, stored, deflater);
  source.Reset();

  if (zipCloseFileInZipRaw64(zip_.get(), data.readTotal, data.crc) != ZIP_OK ||
      data.writeFailed || output_->error != 0) {
    writeFailed_ = true;
    return WriteFailure();
  }
  offset_ += headerSize + data.written;
  ++entries_;
  return !data.readFailed;
}

Result<void> JarWriter::Close() {
  if (!zip_) return MakeError(ErrorCode::kRefused, "", "the new JAR was already closed");
  const int result = zipClose(zip_.release(), nullptr);
  if (result != ZIP_OK || writeFailed_ || output_->error != 0) {
    writeFailed_ = true;
    Error failure = WriteFailure();
    output_->file.Discard();
    return failure;
  }
  return output_->file.Commit();
}

}  // namespace karvelo
