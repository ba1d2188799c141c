#include "imagekit/band_source.h"

#include <cstring>
#include <new>

#include "imagekit/decoders/decode_support.h"

namespace karvelo {

BandSource::BandSource() = default;
BandSource::~BandSource() = default;

bool BandSource::Fail(std::string text) {
  lastError_ = std::move(text);
  return false;
}

bool BandSource::FailStopped() {
  stopped_ = true;
  failed_ = true;
  return Fail(kStoppedText);
}

namespace {

// What the content tests see of a file before a decoder is chosen: every format's header
// lies within it.
constexpr size_t kHeadBytes = size_t{64} << 10;

}  // namespace

void BandSource::Reset(const std::atomic<bool>* stop) {
  reader_.reset();
  whole_.Destroy();
  header_ = {};
  nextRow_ = 0;
  failed_ = false;
  open_ = false;
  stopped_ = false;
  stop_ = stop;
  failedRow_ = 0;
  lastError_.clear();
}

void BandSource::Close() {
  Reset(nullptr);
  source_.reset();
  bytes_ = {};
}

bool BandSource::Open(const std::string& path, bool wholeImage, const std::atomic<bool>* stop) {
  Close();
  stop_ = stop;
  auto file = std::make_unique<SourceFile>();
  std::string error;
  if (!file->Open(path, error)) return Fail(std::move(error));
  source_ = std::move(file);
  return OpenSource(wholeImage);
}

bool BandSource::OpenBytes(ByteView bytes, bool wholeImage, const std::atomic<bool>* stop) {
  Close();
  stop_ = stop;
  bytes_ = bytes;
  source_ = std::make_unique<MemorySource>(bytes);
  return OpenSource(wholeImage);
}

bool BandSource::OpenSource(bool wholeImage) {
  Reset(stop_);
  const DecodeControl control(stop_, memoryBudget_);
  if (wholeImage) return OpenWhole(control);
  std::vector<uint8_t> head;
  std::string error;
  if (!ReadHead(*source_, kHeadBytes, head, error)) return Fail("Load: " + error);
  const SourceHead sniff(head, source_->Size());
  // The decoder chosen is the one Image::Load would choose: the first whose test accepts and
  // that reads the file. A format that streams fails here only where its whole-image load
  // fails on the header too, so the next decoders get their turn as they would there.
  std::string firstError;
  bool matched = false;
  for (const Decoder* decoder : DecoderRegistry()) {
    if (!decoder->test(sniff)) continue;
    if (decoder->openBands == nullptr) return OpenWhole(control);
    BandHeader header;
    std::string cause;
    std::unique_ptr<BandReader> reader;
    try {
      reader = decoder->openBands(*source_, header, cause, control);
    } catch (const std::bad_alloc&) {
      return Fail(std::string(decoder->name) + ": out of memory for the decoder's buffers (" +
                  "a picture of " + std::to_string(header.width) + " x " +
                  std::to_string(header.height) + " pixels)");
    }
    if (reader) {
      reader_ = std::move(reader);
      header_ = std::move(header);
      open_ = true;
      return true;
    }
    if (cause.empty()) return OpenWhole(control);  // a layout decoded whole
    if (!matched) {
      matched = true;
      firstError = std::move(cause);
    }
  }
  if (matched) return Fail(std::move(firstError));
  // A test that needs more than the head said no: the whole file decides.
  if (head.size() < source_->Size()) return OpenWhole(control);
  return Fail("Decode: Unknown or wrong format");
}

bool BandSource::OpenWhole(const DecodeControl& control) {
  std::string error;
  std::vector<uint8_t> file;
  ByteView bytes = bytes_;
  if (bytes.empty()) {
    // Formats decoded whole read the file into memory first, bounded by its size.
    if (!ReadHead(*source_, 0, file, error)) return Fail("Load: " + error);
    if (!source_->Unchanged(error)) return Fail("Load: " + error);
    bytes = file;
  }
  bool decoded = false;
  try {
    decoded = DecodeBytes(bytes, whole_, error, control);
  } catch (const std::bad_alloc&) {
    error = "out of memory while decoding the picture whole (" + std::to_string(bytes.size()) +
            " bytes of file)";
  }
  if (!decoded) {
    if (control.Stopped()) return FailStopped();
    return Fail(std::move(error));
  }
  header_.width = whole_.GetWidth();
  header_.height = whole_.GetHeight();
  header_.bpp = whole_.GetBpp();
  if (const RgbQuad* palette = whole_.GetPalette()) {
    header_.palette.assign(palette, palette + whole_.GetNumColors());
  }
  header_.alpha = whole_.HasAlpha();
  open_ = true;
  return true;
}

bool BandSource::ReadBand(uint32_t firstRow, uint32_t rows, Image& band) {
  band.Destroy();
  if (!open_) return Fail("ReadBand: no source is open");
  if (failed_) return Fail(lastError_);
  if (stop_ != nullptr && stop_->load(std::memory_order_relaxed)) {
    failedRow_ = firstRow;
    return FailStopped();
  }
  if (firstRow != nextRow_ || rows == 0 || uint64_t{firstRow} + rows > header_.height) {
    return Fail("ReadBand: bands must follow each other from the top, within the image");
  }
  const uint32_t width = header_.width;
  const std::string bandName = "band of rows " + std::to_string(firstRow) + " to " +
                               std::to_string(uint64_t{firstRow} + rows - 1);
  if (decode::BitmapBytes(width, rows, header_.bpp) > decode::kMaxBitmapBytes) {
    return Fail(bandName + ": " + decode::TooLargeText(width, rows, header_.bpp));
  }
  const uint64_t bandBytes = decode::WholeBytes(width, rows, header_.bpp, header_.alpha);
  const DecodeControl control(stop_, memoryBudget_);
  if (bandBytes > decode::BandBudget(control)) {
    return Fail(bandName + ": a band of " + std::to_string(width) + " x " + std::to_string(rows) +
                " pixels needs " + decode::SizeText(bandBytes) + "; the memory budget of " +
                decode::SizeText(memoryBudget_) + " allows bands of " +
                decode::SizeText(decode::BandBudget(control)) +
                " (raise it with --max-memory, or use a lower tile height)");
  }
  if (band.Create(width, rows, header_.bpp) == nullptr) {
    return Fail(bandName + ": " + band.GetLastError());
  }
  if (!header_.palette.empty()) {
    band.SetPalette(header_.palette.data(), static_cast<uint32_t>(header_.palette.size()));
  }
  if (header_.alpha && !band.AlphaCreate()) {
    std::string cause = band.GetLastError();
    band.Destroy();
    return Fail(bandName + ": " + cause);
  }
  if (reader_ == nullptr) {
    // Rows of the whole image; stored rows run bottom first in both bitmaps.
    const uint32_t bottom = header_.height - firstRow - rows;
    for (uint32_t i = 0; i < rows; ++i) {
      std::memcpy(band.GetBits(i), whole_.GetBits(bottom + i), band.GetEffWidth());
    }
    if (header_.alpha) {
      std::memcpy(band.GetAlpha(), whole_.GetAlpha() + size_t{bottom} * width,
                  size_t{rows} * width);
    }
  } else {
    std::string error;
    uint32_t failedRow = firstRow;
    bool read = false;
    try {
      read = reader_->ReadRows(firstRow, band, error, failedRow);
    } catch (const std::bad_alloc&) {
      error = bandName + ": out of memory for the decoder's buffers of a band of " +
              std::to_string(width) + " x " + std::to_string(rows) + " pixels";
    }
    // A band read from a file that has changed since it was opened may mix old and new bytes:
    // it is not handed out, whatever the decoder made of it.
    std::string changed;
    if (!source_->Unchanged(changed)) {
      failed_ = true;
      failedRow_ = firstRow;
      band.Destroy();
      return Fail("Decode: " + changed);
    }
    if (!read) {
      failed_ = true;
      failedRow_ = failedRow;
      band.Destroy();
      return Fail(error.empty() ? std::string("Decode: damaged data") : std::move(error));
    }
  }
  nextRow_ = firstRow + rows;
  if (nextRow_ == header_.height) whole_.Destroy();  // the last band: the whole image has served
  return true;
}

}  // namespace karvelo
