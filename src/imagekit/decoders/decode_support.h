// Small helpers shared by the decoders: little/big-endian reads, the pixel budget that every
// decoder checks before it allocates, and palette builders.
#pragma once

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fsutil/error.h"
#include "imagekit/decoders/band_reader.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/dib.h"
#include "imagekit/image.h"
#include "imagekit/source_file.h"

namespace karvelo::decode {

inline uint16_t Le16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}
inline uint32_t Le32(const uint8_t* p) {
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}
inline uint16_t Be16(const uint8_t* p) {
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}
inline uint32_t Be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}

// Widest and tallest source: the bitmap header holds both sizes as signed 32-bit numbers.
inline constexpr uint64_t kMaxDimension = 0x7FFFFFFF;

// No cap on the pixel count of its own: what a header may claim is bounded by what the file
// can hold (below), one bitmap by 4 GiB (Image::Create), and band-wise decoding holds only a
// band. Fuzz harnesses and tests lower the cap to keep each run small.
inline constexpr uint64_t kMaxDecodePixels = kMaxDimension * kMaxDimension;

inline std::atomic<uint64_t>& MaxDecodePixels() {
  static std::atomic<uint64_t> cap{kMaxDecodePixels};
  return cap;
}
inline void SetMaxDecodePixels(uint64_t pixels) {
  MaxDecodePixels() = pixels;
}

// Below this many pixels a compressed source is allocated whatever its size: a tiny file may
// legitimately describe a small flat image.
inline constexpr uint64_t kFreePixels = uint64_t{1} << 16;

// Whether `fileBytes` of data coded at up to `maxPixelsPerByte` (0 = no ratio check) can
// describe `pixels` pixels.
inline bool FileCanHoldPixels(uint64_t pixels, uint64_t fileBytes, uint64_t maxPixelsPerByte) {
  return maxPixelsPerByte == 0 || pixels <= kFreePixels || pixels / maxPixelsPerByte <= fileBytes;
}

// The pixel budget, the same for every decoder. A compressed format can describe more pixels
// than it has bytes, but only up to a ratio that its coding allows; `maxPixelsPerByte` is
// that ratio (0 = no ratio check). True when both sizes are within kMaxDimension, width ×
// height is within the cap and within what `fileBytes` can describe; otherwise sets `error`
// and returns false. Call before anything is allocated for the pixels.
inline bool PixelBudgetOk(uint64_t width, uint64_t height, uint64_t fileBytes,
                          uint64_t maxPixelsPerByte, const char* format, std::string& error) {
  if (width == 0 || height == 0) {
    error = std::string(format) + ": zero width or height";
    return false;
  }
  const uint64_t cap = MaxDecodePixels();
  if (width > kMaxDimension || height > kMaxDimension || width > cap || height > cap ||
      width * height > cap) {
    error = std::string(format) + ": image too large";
    return false;
  }
  const uint64_t pixels = width * height;
  if (!FileCanHoldPixels(pixels, fileBytes, maxPixelsPerByte)) {
    error = std::string(format) + ": dimensions exceed what the file can hold";
    return false;
  }
  return true;
}

// Bytes of the packed bitmap of width × height pixels at `bpp` (header and palette included),
// the figure that one bitmap may not take past 4 GiB.
inline uint64_t BitmapBytes(uint64_t width, uint64_t height, uint32_t bpp) {
  const uint32_t bits = bpp <= 1 ? 1 : bpp <= 4 ? 4 : bpp <= 8 ? 8 : 24;
  return 40 + (bits == 24 ? 0 : 4ull << bits) + EffWidth(bits, width) * height;
}
inline constexpr uint64_t kMaxBitmapBytes = 0xFFFFFFFF;

// The reason given when a bitmap would pass the limit: it names the size.
inline std::string TooLargeText(uint64_t width, uint64_t height, uint32_t bpp) {
  return "a bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels at " +
         std::to_string(bpp <= 8 ? bpp : 24) + " bits needs " +
         std::to_string(BitmapBytes(width, height, bpp) >> 20) +
         " MiB, more than the 4 GiB one bitmap may hold";
}

// A size in bytes for a message: "1.2 GB", "512 MB", "96 KB" (powers of 1024).
inline std::string SizeText(uint64_t bytes) {
  constexpr uint64_t kMega = uint64_t{1} << 20;
  constexpr uint64_t kGiga = uint64_t{1} << 30;
  if (bytes >= kGiga) {
    const uint64_t tenths = (bytes * 10 + kGiga / 2) / kGiga;
    std::string text = std::to_string(tenths / 10);
    if (tenths % 10 != 0) text.append(".").append(std::to_string(tenths % 10));
    return text.append(" GB");
  }
  if (bytes >= kMega) return std::to_string((bytes + kMega / 2) / kMega) + " MB";
  return std::to_string((bytes + 1023) / 1024) + " KB";
}

// The refusal of a picture decoded whole that needs `bytes` where the budget allows less.
inline std::string OverBudgetText(const char* format, uint64_t bytes, uint64_t budget) {
  return std::string(format) + ": the picture needs " + SizeText(bytes) +
         " decoded whole; the memory budget is " + SizeText(budget) +
         " (raise it with --max-memory)";
}

// Bytes of a picture decoded whole: its bitmap, an alpha plane when it has one, and `extra`
// working bytes of the decoder.
inline uint64_t WholeBytes(uint64_t width, uint64_t height, uint32_t bpp, bool alpha,
                           uint64_t extra = 0) {
  return BitmapBytes(width, height, bpp) + (alpha ? width * height : 0) + extra;
}

// True when a picture decoded whole of `bytes` (WholeBytes) fits the control's budget;
// otherwise sets `error` to a text naming both and returns false. Call before allocating.
inline bool WithinBudget(const DecodeControl& control, uint64_t bytes, const char* format,
                         std::string& error) {
  if (bytes <= control.MemoryBudget()) return true;
  error = OverBudgetText(format, bytes, control.MemoryBudget());
  return false;
}

// Create with the error text of Image carried into `error`.
inline uint8_t* CreateImage(Image& image, uint32_t width, uint32_t height, uint32_t bpp,
                            std::string& error) {
  if (BitmapBytes(width, height, bpp) > kMaxBitmapBytes) {
    error = TooLargeText(width, height, bpp);
    return nullptr;
  }
  Result<uint8_t*> bits = image.Create(width, height, bpp);
  if (!bits) {
    error = bits.error().detail;
    return nullptr;
  }
  return *bits;
}

// CreateImage, then the palette (when there is one) and an alpha plane (when asked): the
// bitmap a decoder fills row by row. On failure the image is released and `error` says why.
inline bool CreateImageWith(Image& image, uint32_t width, uint32_t height, uint32_t bpp,
                            const std::vector<RgbQuad>& palette, bool alpha, const char* format,
                            std::string& error) {
  if (CreateImage(image, width, height, bpp, error) == nullptr) return false;
  if (!palette.empty()) image.SetPalette(palette.data(), static_cast<uint32_t>(palette.size()));
  if (alpha && !image.AlphaCreate().ok()) {
    image.Destroy();
    error = std::string(format) + ": out of memory for an alpha plane of " + std::to_string(width) +
            " x " + std::to_string(height) + " pixels (" +
            SizeText(uint64_t{width} * height) + ")";
    return false;
  }
  return true;
}

// Palette entry from red, green, blue with the fourth byte 0.
inline RgbQuad Rgb(uint8_t red, uint8_t green, uint8_t blue) {
  return RgbQuad{blue, green, red, 0};
}

// A ramp of `levels` grays from black to white (or white to black when `inverted`).
inline std::vector<RgbQuad> GrayRamp(uint32_t levels, bool inverted = false) {
  if (levels > 256) levels = 256;
  std::vector<RgbQuad> ramp(levels);
  for (uint32_t i = 0; i < levels; ++i) {
    const uint32_t v = levels > 1 ? (i * 255) / (levels - 1) : 0;
    const uint8_t g = static_cast<uint8_t>(inverted ? 255 - v : v);
    ramp[i] = Rgb(g, g, g);
  }
  return ramp;
}

// The same ramp into the image's palette.
inline void SetGrayPalette(Image& image, uint32_t levels, bool inverted = false) {
  const std::vector<RgbQuad> ramp = GrayRamp(levels, inverted);
  image.SetPalette(ramp.data(), static_cast<uint32_t>(ramp.size()));
}

// A band header's palette: every entry of a bitmap of `bpp` bits, the first `count` from
// `entries`, the rest zero, as SetPalette leaves a new bitmap's palette.
inline std::vector<RgbQuad> FullPalette(uint32_t bpp, const RgbQuad* entries, uint32_t count) {
  std::vector<RgbQuad> palette(size_t{1} << bpp);
  for (uint32_t i = 0; i < count && i < palette.size(); ++i) palette[i] = entries[i];
  return palette;
}

// A loader's poll: true, with `error` set to the stop text, when `control` says stop; the
// loader then returns false.
inline bool ShouldStop(const DecodeControl& control, std::string& error) {
  if (!control.StopRequested()) return false;
  error = kStoppedText;
  return true;
}

// The cause given when image data ends before the picture is filled: the source ends early,
// at `row` (counted from the top), the row the data stopped in. Never a success with the rest
// left blank.
inline std::string EndsEarlyText(const std::string& format, uint64_t row) {
  return format + ": " + kSourceEndsEarlyText + " at row " + std::to_string(row);
}

// Names `row` in a cause that says the source ends early, for row readers that do not know
// which row of the picture they read.
inline void NameEndRow(std::string& error, uint64_t row) {
  if (error.ends_with(kSourceEndsEarlyText)) error += " at row " + std::to_string(row);
}

// The most one band may take, its decoder's buffers for its rows included: a quarter of the
// budget, so that the bands in flight and the tiles cut from them stay within it.
inline uint64_t BandBudget(const DecodeControl& control) {
  return control.MemoryBudget() / 4;
}

// The refusal of a picture whose single row already needs more than a band may take.
inline std::string RowOverBudgetText(const char* format, uint64_t width, uint64_t bytes,
                                     const DecodeControl& control) {
  return std::string(format) + ": one row of " + std::to_string(width) + " pixels needs " +
         SizeText(bytes) + " to decode; the memory budget of " +
         SizeText(control.MemoryBudget()) + " allows bands of " + SizeText(BandBudget(control)) +
         " (raise it with --max-memory)";
}

// The code of a decoder's failure worded as `cause`. The causes that are not the content's
// fault all come from the helpers above and from ByteSource, and carry one of these phrases.
inline ErrorCode CodeOfCause(std::string_view cause, const DecodeControl& control) {
  if (control.Stopped()) return ErrorCode::kStopped;
  for (std::string_view mark :
       {"image too large", "memory budget", "one bitmap may hold", "the file is too large"}) {
    if (cause.find(mark) != std::string_view::npos) return ErrorCode::kLimit;
  }
  for (std::string_view mark :
       {std::string_view("out of memory"), std::string_view(kSourceChangedText),
        std::string_view(kReadFailedText)}) {
    if (cause.find(mark) != std::string_view::npos) return ErrorCode::kSystem;
  }
  return ErrorCode::kFormat;
}

// A decoder's failure worded as `cause` as the registry's contract carries it (decoder.h).
inline Error Failure(std::string cause, const DecodeControl& control) {
  const ErrorCode code = CodeOfCause(cause, control);
  Error error = MakeError(code, {}, code == ErrorCode::kStopped ? kStoppedText : std::move(cause));
  if (error.detail.find("out of memory") != std::string::npos) error.systemError = ENOMEM;
  return error;
}

// The registry's loader made of one that words its failure as a text.
template <bool (*Load)(ByteView, Image&, std::string&, const DecodeControl&)>
Result<void> Reported(ByteView file, Image& image, const DecodeControl& control) {
  std::string cause;
  if (Load(file, image, cause, control)) return Ok();
  return Failure(std::move(cause), control);
}

// The registry's band opener made of one that words its failure as a text (an empty text
// with no reader: the layout is decoded whole).
template <std::unique_ptr<BandReader> (*Open)(ByteSource&, BandHeader&, std::string&,
                                              const DecodeControl&)>
Result<std::unique_ptr<BandReader>> ReportedBands(ByteSource& source, BandHeader& header,
                                                  const DecodeControl& control) {
  std::string cause;
  std::unique_ptr<BandReader> reader = Open(source, header, cause, control);
  if (reader || cause.empty()) return reader;
  return Failure(std::move(cause), control);
}

// A band reader whose rows' failures are worded as texts.
class TextBandReader : public BandReader {
 public:
  Result<void> ReadRows(uint32_t firstRow, Image& band, uint32_t& failedRow) final {
    std::string cause;
    if (DecodeRows(firstRow, band, cause, failedRow)) return Ok();
    return Failure(std::move(cause), DecodeControl());
  }

 protected:
  // ReadRows with the cause of a failure in `error`.
  virtual bool DecodeRows(uint32_t firstRow, Image& band, std::string& error,
                          uint32_t& failedRow) = 0;
};

// Bytes left in `file` from `offset` (0 when offset is past the end).
inline size_t Remaining(ByteView file, size_t offset) {
  return offset < file.size() ? file.size() - offset : 0;
}

}  // namespace karvelo::decode
