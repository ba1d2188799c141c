// Image: our image layer. One device-independent bitmap held as a single packed block
// (header, colour table, pixel rows bottom row first) plus an optional alpha plane, with the
// operations the tiling run needs: decoding by content, creation, depth changes, PNG writing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "fsutil/error.h"
#include "imagekit/dib.h"

namespace karvelo {

class PngEncoder;
class ReplacingFile;

// What Load reads and Save writes.
enum class ImageFormat {
  kAuto,  // Load: recognise the format by content
  kPng,   // Save: PNG tile
};

// The pixels of a packed bitmap with the sizes needed to walk them: rows bottom first, each
// `rowBytes` long, `pixels` holding all of them; `palette` has 2^bpp entries below 24 bits.
struct PixelView {
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bpp = 0;  // 1, 4, 8 or 24
  size_t rowBytes = 0;
  std::span<const uint8_t> pixels;
  std::span<const RgbQuad> palette;
};

class Image {
 public:
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Image(Image&&) noexcept = default;
  Image& operator=(Image&&) noexcept = default;

  // Decodes the file, trying the decoders in registry order (ImageFormat::kAuto only). The
  // error (its path the file's) says why the file cannot be read or no decoder takes it.
  Result<void> Load(const std::string& path, ImageFormat format = ImageFormat::kAuto);

  // Releases the old bitmap and alpha plane and makes a new bitmap: depth rounded up to 1, 4,
  // 8 or 24; palette and pixel rows all zero. Returns the pixel rows; fails on zero width or
  // height (kRefused), on sizes the 32-bit header cannot describe (kLimit), or when out of
  // memory (kSystem, ENOMEM).
  Result<uint8_t*> Create(uint32_t width, uint32_t height, uint32_t bpp);
  bool Destroy();
  bool IsValid() const { return static_cast<bool>(dib_); }

  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  uint32_t BitsPerPixel() const;
  uint32_t RowBytes() const;       // bytes per stored row, padding included
  uint32_t GetNumColors() const;   // palette entries: 2, 16, 256, or 0 at 24 bits
  uint8_t* GetBits(uint32_t row = 0);  // stored row `row` (0 = bottom row), nullptr if none
  const uint8_t* GetBits(uint32_t row = 0) const;
  // The pixel rows with their sizes and palette, as the quantizer reads them; empty without
  // a bitmap.
  PixelView Pixels() const;
  const BitmapInfoHeader* GetHeader() const;
  RgbQuad* GetPalette();  // nullptr at 24 bits
  const RgbQuad* GetPalette() const;
  uint32_t GetPaletteSize() const;  // palette bytes
  // Copies the first n entries, at most the image's palette size; nothing at 24 bits. Forgets
  // the nearest-entry cache.
  void SetPalette(const RgbQuad* entries, uint32_t n);
  void SetPixelsPerMeter(int32_t x, int32_t y);

  // Alpha plane: one byte per pixel (255 opaque), rows in the bitmap's order (bottom first),
  // no padding.
  bool HasAlpha() const { return !alpha_.empty(); }
  Result<void> AlphaCreate();  // makes an opaque plane
  void AlphaDelete() { alpha_.clear(); alpha_.shrink_to_fit(); }
  uint8_t* GetAlpha() { return alpha_.empty() ? nullptr : alpha_.data(); }
  const uint8_t* GetAlpha() const { return alpha_.empty() ? nullptr : alpha_.data(); }

  // Raises an indexed image to 4, 8 or 24 bits. Refused (kRefused) for another depth or one
  // that is not deeper than the image's; the image is then unchanged.
  Result<void> IncreaseBpp(uint32_t bpp);
  // Lowers a 24-bit image to `bpp` (1 to 8) by nearest colour onto the first 2^bpp entries of
  // `palette`. Refused (kRefused) without an image, at another depth or without a palette.
  Result<void> DecreaseBpp(uint32_t bpp, const RgbQuad* palette);

  // ImageFormat::kPng only. Creates or replaces the file; it reaches its name whole or not at
  // all. A failed write names the file (kSystem with the errno value).
  Result<void> Save(const std::string& path, ImageFormat format);
  // The same with the compressor and buffers of `encoder`, kept for the next Save.
  Result<void> Save(const std::string& path, ImageFormat format, PngEncoder& encoder);
  // The same, but the file is left whole and closed under `target`'s temporary name beside
  // `path`: it gets its name when the caller commits `target`, and is removed when it does not.
  Result<void> Save(const std::string& path, ImageFormat format, PngEncoder& encoder,
                    ReplacingFile& target);

  // Index of the palette entry nearest to (blue, green, red): squared distance, ties to the
  // lower index, distance 0 ends the search; the last colour asked is remembered.
  uint8_t GetNearestIndex(RgbQuad colour);

 private:
  Result<void> CreateSibling(Image& out, uint32_t bpp) const;

  // The block comes from calloc: large bitmaps get zeroed pages from the system without a
  // pass over them, and C++20 lets the header and palette objects live in it directly.
  struct DibFree {
    void operator()(uint8_t* p) const noexcept { std::free(p); }
  };
  using DibBuffer = std::unique_ptr<uint8_t[], DibFree>;
  static DibBuffer AllocateZeroedDib(size_t bytes) {
    return DibBuffer(static_cast<uint8_t*>(std::calloc(bytes, 1)));
  }
  BitmapInfoHeader* MutableHeader();

  DibBuffer dib_;  // header + colour table + rows
  size_t dibSize_ = 0;
  std::vector<uint8_t> alpha_;
  RgbQuad lastColour_{};
  uint8_t lastIndex_ = 0;
  bool lastValid_ = false;
};

}  // namespace karvelo
