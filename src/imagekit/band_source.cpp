#include "imagekit/band_source.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "imagekit/decoders/decode_support.h"

namespace karvelo {

BandSource::BandSource() = default;
BandSource::~BandSource() = default;

Result<void> BandSource::Fail(Error error) {
  if (error.path.empty()) error.path = path_;
  return error;
}

Result<void> BandSource::FailStopped() {
  stopped_ = true;
  failure_ = MakeError(ErrorCode::kStopped, path_, kStoppedText);
  return *failure_;
}

namespace {

// What the content tests see of a file before a decoder is chosen: every format's header
// lies within it.
constexpr size_t kHeadBytes = size_t{64} << 10;

// "band of rows 40 to 79": the band named in its errors.
std::string BandName(uint32_t firstRow, uint32_t rows) {
  return "band of rows " + std::to_string(firstRow) + " to " +
         std::to_string(uint64_t{firstRow} + rows - 1);
}

// The error `error` of the band, its detail after the band's name.
Error BandError(Error error, uint32_t firstRow, uint32_t rows) {
  error.detail = BandName(firstRow, rows) + ": " + error.detail;
  return error;
}

}  // namespace

void BandSource::Reset(const std::atomic<bool>* stop) {
  reader_.reset();
  whole_.Destroy();
  header_ = {};
  nextRow_ = 0;
  failure_.reset();
  open_ = false;
  stopped_ = false;
  stop_ = stop;
  failedRow_ = 0;
}

void BandSource::Close() {
  Reset(nullptr);
  source_.reset();
  bytes_ = {};
  path_.clear();
}

Result<void> BandSource::Open(const std::string& path, bool wholeImage,
                              const std::atomic<bool>* stop) {
  Close();
  stop_ = stop;
  auto file = std::make_unique<SourceFile>();
  if (Result<void> opened = file->Open(path); !opened) return opened;
  source_ = std::move(file);
  path_ = path;
  return OpenSource(wholeImage);
}

Result<void> BandSource::OpenBytes(ByteView bytes, bool wholeImage, const std::atomic<bool>* stop) {
  Close();
  stop_ = stop;
  bytes_ = bytes;
  source_ = std::make_unique<MemorySource>(bytes);
  return OpenSource(wholeImage);
}

Result<void> BandSource::OpenSource(bool wholeImage) {
  Reset(stop_);
  const DecodeControl control(stop_, memoryBudget_);
  if (wholeImage) return OpenWhole(control);
  std::vector<uint8_t> head;
  if (Result<void> read = ReadSource(*source_, path_, head, kHeadBytes); !read) return read;
  const SourceHead sniff(head, source_->Size());
  // The decoder chosen is the one Image::Load would choose: the first whose test accepts and
  // that reads the file. A format that streams fails here only where its whole-image load
  // fails on the header too, so the next decoders get their turn as they would there.
  std::optional<Error> firstError;
  for (const Decoder* decoder : DecoderRegistry()) {
    if (!decoder->test(sniff)) continue;
    if (decoder->openBands == nullptr) return OpenWhole(control);
    BandHeader header;
    bool outOfMemory = false;
    Result<std::unique_ptr<BandReader>> reader = OpenReader(*decoder, header, control, outOfMemory);
    if (outOfMemory) return Fail(std::move(reader).error());
    if (!reader) {
      if (!firstError) firstError = std::move(reader).error();
      continue;
    }
    if (reader.value() == nullptr) return OpenWhole(control);  // a layout decoded whole
    reader_ = std::move(reader.value());
    header_ = std::move(header);
    open_ = true;
    return Ok();
  }
  if (firstError) return Fail(std::move(*firstError));
  // A test that needs more than the head said no: the whole file decides.
  if (head.size() < source_->Size()) return OpenWhole(control);
  return Fail(MakeError(ErrorCode::kFormat, {}, "Unknown or wrong format"));
}

// The decoder's band reader; a failure to allocate its buffers sets `outOfMemory`.
Result<std::unique_ptr<BandReader>> BandSource::OpenReader(const Decoder& decoder,
                                                           BandHeader& header,
                                                           const DecodeControl& control,
                                                           bool& outOfMemory) {
  try {
    return decoder.openBands(*source_, header, control);
  } catch (const std::bad_alloc&) {
    outOfMemory = true;
    Error error = MakeError(
        ErrorCode::kSystem, {},
        std::string(decoder.name) + ": out of memory for the decoder's buffers (a picture of " +
            std::to_string(header.width) + " x " + std::to_string(header.height) + " pixels)");
    error.systemError = ENOMEM;
    return error;
  }
}

Result<void> BandSource::OpenWhole(const DecodeControl& control) {
  std::vector<uint8_t> file;
  ByteView bytes = bytes_;
  if (bytes.empty()) {
    // Formats decoded whole read the file into memory first, bounded by its size.
    if (Result<void> read = ReadSource(*source_, path_, file); !read) return read;
    bytes = file;
  }
  Result<void> decoded = Ok();
  try {
    decoded = DecodeBytes(bytes, whole_, control);
  } catch (const std::bad_alloc&) {
    decoded = MakeError(ErrorCode::kSystem, {},
                        "out of memory while decoding the picture whole (" +
                            std::to_string(bytes.size()) + " bytes of file)");
  }
  if (!decoded) {
    if (control.Stopped()) return FailStopped();
    return Fail(std::move(decoded).error());
  }
  header_.width = whole_.GetWidth();
  header_.height = whole_.GetHeight();
  header_.bpp = whole_.BitsPerPixel();
  if (const RgbQuad* palette = whole_.GetPalette()) {
    header_.palette.assign(palette, palette + whole_.GetNumColors());
  }
  header_.alpha = whole_.HasAlpha();
  ReadGeoreferenceOfWhole(control);
  open_ = true;
  return Ok();
}

// A TIFF decoded whole says where it lies as its band reader's header does: the band opener
// reads the header again for it (no other format carries georeferencing). Whatever fails there
// leaves no georeference.
void BandSource::ReadGeoreferenceOfWhole(const DecodeControl& control) {
  std::vector<uint8_t> head;
  if (!source_ || !ReadSource(*source_, path_, head, kHeadBytes)) return;
  if (!kTiffDecoder.test(SourceHead(head, source_->Size()))) return;
  BandHeader header;
  bool outOfMemory = false;
  if (OpenReader(kTiffDecoder, header, control, outOfMemory)) {
    header_.georeference = std::move(header.georeference);
  }
}

Result<void> BandSource::CheckBand(uint32_t firstRow, uint32_t rows) const {
  if (firstRow != nextRow_ || rows == 0 || uint64_t{firstRow} + rows > header_.height) {
    return MakeError(ErrorCode::kRefused, path_,
                     "bands must follow each other from the top, within the image");
  }
  const uint32_t width = header_.width;
  if (decode::BitmapBytes(width, rows, header_.bpp) > decode::kMaxBitmapBytes) {
    return MakeError(
        ErrorCode::kLimit, path_,
        BandName(firstRow, rows) + ": " + decode::TooLargeText(width, rows, header_.bpp));
  }
  const uint64_t bandBytes = decode::WholeBytes(width, rows, header_.bpp, header_.alpha);
  const DecodeControl control(stop_, memoryBudget_);
  if (bandBytes > decode::BandBudget(control)) {
    return MakeError(ErrorCode::kLimit, path_,
                     BandName(firstRow, rows) + ": a band of " + std::to_string(width) + " x " +
                         std::to_string(rows) + " pixels needs " + decode::SizeText(bandBytes) +
                         "; the memory budget of " + decode::SizeText(memoryBudget_) +
                         " allows bands of " + decode::SizeText(decode::BandBudget(control)) +
                         " (raise it with --max-memory, or use a lower tile height)");
  }
  return Ok();
}

// The band's bitmap: the source's width, depth and palette, and its alpha plane.
Result<void> BandSource::MakeBand(uint32_t firstRow, uint32_t rows, Image& band) const {
  if (Result<uint8_t*> made = band.Create(header_.width, rows, header_.bpp); !made) {
    return BandError(std::move(made).error(), firstRow, rows);
  }
  if (!header_.palette.empty()) {
    band.SetPalette(header_.palette.data(), static_cast<uint32_t>(header_.palette.size()));
  }
  if (header_.alpha) {
    if (Result<void> alpha = band.AlphaCreate(); !alpha) {
      band.Destroy();
      return BandError(std::move(alpha).error(), firstRow, rows);
    }
  }
  return Ok();
}

// Rows of the image decoded whole; stored rows run bottom first in both bitmaps.
void BandSource::CopyWholeRows(uint32_t firstRow, uint32_t rows, Image& band) const {
  const uint32_t bottom = header_.height - firstRow - rows;
  for (uint32_t i = 0; i < rows; ++i) {
    std::memcpy(band.GetBits(i), whole_.GetBits(bottom + i), band.RowBytes());
  }
  if (header_.alpha) {
    std::memcpy(band.GetAlpha(), whole_.GetAlpha() + size_t{bottom} * header_.width,
                size_t{rows} * header_.width);
  }
}

Result<void> BandSource::ReadStreamingRows(uint32_t firstRow, uint32_t rows, Image& band) {
  uint32_t failedRow = firstRow;
  Result<void> read = Ok();
  try {
    read = reader_->ReadRows(firstRow, band, failedRow);
  } catch (const std::bad_alloc&) {
    Error error = MakeError(
        ErrorCode::kSystem, {},
        BandName(firstRow, rows) + ": out of memory for the decoder's buffers of a band of " +
            std::to_string(header_.width) + " x " + std::to_string(rows) + " pixels");
    error.systemError = ENOMEM;
    read = std::move(error);
  }
  // A band read from a file that has changed since it was opened may mix old and new bytes:
  // it is not handed out, whatever the decoder made of it.
  std::string changed;
  if (!source_->Unchanged(changed)) {
    failedRow = firstRow;
    read = MakeError(ErrorCode::kSystem, {}, std::move(changed));
  } else if (!read && read.error().detail.empty()) {
    read = MakeError(read.error().code, {}, "damaged data");
  }
  if (!read) {
    failedRow_ = failedRow;
    band.Destroy();
    failure_ = Fail(std::move(read).error()).error();
    return *failure_;
  }
  return Ok();
}

Result<void> BandSource::ReadBand(uint32_t firstRow, uint32_t rows, Image& band) {
  band.Destroy();
  if (!open_) return MakeError(ErrorCode::kRefused, path_, "no source is open");
  if (failure_) return *failure_;
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
    failedRow_ = firstRow;
    return FailStopped();
  }
  if (Result<void> fits = CheckBand(firstRow, rows); !fits) return fits;
  if (Result<void> made = MakeBand(firstRow, rows, band); !made) return made;
  if (reader_ == nullptr) {
    CopyWholeRows(firstRow, rows, band);
  } else if (Result<void> read = ReadStreamingRows(firstRow, rows, band); !read) {
    return read;
  }
  nextRow_ = firstRow + rows;
  if (nextRow_ == header_.height) whole_.Destroy();  // the last band: the whole image has served
  return Ok();
}

}  // namespace karvelo
