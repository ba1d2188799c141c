// Image: our image layer. One device-independent bitmap held as a single packed block
// (header, colour table, pixel rows bottom row first) plus an optional alpha plane, with the
// operations the tiling run needs: decoding by content, creation, depth changes, PNG writing.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imagekit/dib.h"

namespace karvelo {

class PngEncoder;
class ReplacingFile;

// Format codes of Load and Save.
inline constexpr uint32_t kFormatAuto = 0;  // Load: recognise the format by content
inline constexpr uint32_t kFormatPng = 4;   // Save: PNG tile

class Image {
 public:
  Image() = default;
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  Image(Image&&) noexcept = default;
  Image& operator=(Image&&) noexcept = default;

  // Decodes the file, trying the decoders in registry order (kFormatAuto only). False with a
  // last-error text when the file cannot be read or no decoder accepts it.
  bool Load(const std::string& path, uint32_t format = kFormatAuto);

  // Releases the old bitmap and alpha plane and makes a new bitmap: depth rounded up to 1, 4,
  // 8 or 24; palette and pixel rows all zero. Returns the pixel rows, or nullptr with a last-error text on
  // zero width or height, on sizes the 32-bit header cannot describe, or when out of memory.
  uint8_t* Create(uint32_t width, uint32_t height, uint32_t bpp, uint32_t type = 0);
  bool Destroy();
  bool IsValid() const { return static_cast<bool>(dib_); }

  uint32_t GetWidth() const;
  uint32_t GetHeight() const;
  uint32_t GetBpp() const;
  uint32_t GetEffWidth() const;    // bytes per stored row
  uint32_t GetNumColors() const;   // palette entries: 2, 16, 256, or 0 at 24 bits
  uint8_t* GetBits(uint32_t row = 0);  // stored row `row` (0 = bottom row), nullptr if none
  const uint8_t* GetBits(uint32_t row = 0) const;
  // The packed bitmap (header, colour table, rows), as the quantizer reads it.
  const uint8_t* GetDIB() const { return dib_.get(); }
  uint8_t* GetDIB() { return dib_.get(); }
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
  bool AlphaCreate();  // makes an opaque plane
  void AlphaDelete() { alpha_.clear(); alpha_.shrink_to_fit(); }
  uint8_t* GetAlpha() { return alpha_.empty() ? nullptr : alpha_.data(); }
  const uint8_t* GetAlpha() const { return alpha_.empty() ? nullptr : alpha_.data(); }

  bool IncreaseBpp(uint32_t bpp);
  bool DecreaseBpp(uint32_t bpp, bool errorDiffusion, const RgbQuad* palette,
                   uint32_t clrImportant = 0);

  // format kFormatPng only. Creates or replaces the file; it reaches its name whole or not at
  // all.
  bool Save(const std::string& path, uint32_t format);
  // The same with the compressor and buffers of `encoder`, kept for the next Save.
  bool Save(const std::string& path, uint32_t format, PngEncoder& encoder);
  // The same, but the file is left whole and closed under `target`'s temporary name beside
  // `path`: it gets its name when the caller commits `target`, and is removed when it does not.
  bool Save(const std::string& path, uint32_t format, PngEncoder& encoder,
            ReplacingFile& target);

  const std::string& GetLastError() const { return lastError_; }
  void SetLastError(std::string text) { lastError_ = std::move(text); }

  // Index of the palette entry nearest to (blue, green, red): squared distance, ties to the
  // lower index, distance 0 ends the search; the last colour asked is remembered.
  uint8_t GetNearestIndex(RgbQuad colour);

 private:
  bool CreateSibling(Image& out, uint32_t bpp);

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
  std::string lastError_;
  RgbQuad lastColour_{};
  uint8_t lastIndex_ = 0;
  bool lastValid_ = false;
};

}  // namespace karvelo
