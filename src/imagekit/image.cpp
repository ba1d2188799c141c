// The bitmap model of Image: creation, release, accessors, palette and alpha plane.
#include "imagekit/image.h"

#include <cerrno>
#include <cstring>
#include <limits>
#include <new>

namespace karvelo {

namespace {

// Builds one heap block and answers size, palette and row questions about it by reading the header
// at its start. Create computes the byte count, allocates, writes the header and only then hands
// the block to the image, because the accessors take their offsets from that header. Without a
// block the size accessors give 0 and the pointer ones null, so callers can ask before Create or
// after Destroy. The alpha plane is a separate buffer that Destroy, and so Create, drops with the
// bitmap.
constexpr size_t kHeaderBytes = sizeof(BitmapInfoHeader);

// A depth between the supported ones goes up, so 5 becomes 8; 0 becomes 1, and anything above 8,
// even 32, becomes 24.
uint32_t RoundBpp(uint32_t bpp) {
  if (bpp <= 1) return 1;
  if (bpp <= 4) return 4;
  if (bpp <= 8) return 8;
  return 24;
}

// Expects a depth from RoundBpp, which keeps the shift in range: 1, 4 and 8 bits give 2, 16 and
// 256 entries.
uint32_t ColoursFor(uint32_t bpp) { return bpp == 24 ? 0 : (1u << bpp); }

// "a bitmap of 100 x 20 pixels at 8 bits (2 MiB)": what could not be made, for an error text.
std::string BitmapText(const char* what, uint32_t width, uint32_t height, uint32_t bits,
                       uint64_t bytes) {
  return std::string(what) + " of " + std::to_string(width) + " x " + std::to_string(height) +
         " pixels" + (bits != 0 ? " at " + std::to_string(bits) + " bits" : std::string()) +
         " (" + std::to_string((bytes + (1u << 20) - 1) >> 20) + " MiB)";
}

// The failure of an allocation of `what`.
Error OutOfMemory(const std::string& what) {
  Error error = MakeError(ErrorCode::kSystem, {}, "out of memory for " + what);
  error.systemError = ENOMEM;
  return error;
}

}  // namespace

Result<uint8_t*> Image::Create(uint32_t width, uint32_t height, uint32_t bpp) {
  // Runs before the checks, so a failed Create leaves no image; it also frees the old block before
  // the new one is requested.
  Destroy();
  if (width == 0 || height == 0) {
    return MakeError(ErrorCode::kRefused, {}, "width and height must be greater than zero");
  }
  const uint32_t bits = RoundBpp(bpp);
  const uint32_t colours = ColoursFor(bits);
  // The header keeps width and height as signed 32-bit numbers and the pixel bytes in an
  // unsigned 32-bit field; the whole block must also fit that field so that it can be
  // handed on as one packed bitmap.
  const uint64_t effWidth = EffWidth(bits, width);
  const uint64_t pixelBytes = effWidth * height;  // < 2^33 * 2^32: no overflow in 64 bits
  // For 5 x 2 pixels at 24 bits a row is 15 bytes padded to 16, so the total is 40 + 0 + 32 = 72.
  const uint64_t total = kHeaderBytes + 4ull * colours + pixelBytes;
  constexpr uint64_t kMaxInt32 = std::numeric_limits<int32_t>::max();
  if (width > kMaxInt32 || height > kMaxInt32 || effWidth > std::numeric_limits<uint32_t>::max() ||
      total > std::numeric_limits<uint32_t>::max()) {
    return MakeError(
        ErrorCode::kLimit, {},
        BitmapText("a bitmap", width, height, bits, total) + " is more than one bitmap may hold");
  }
  // Zero-filled: palette all zero as promised, and pixel rows too, so that a tile's file never
  // depends on leftover memory.
  DibBuffer block = AllocateZeroedDib(static_cast<size_t>(total));
  if (!block) return OutOfMemory(BitmapText("a bitmap", width, height, bits, total));
  BitmapInfoHeader header;
  header.width = static_cast<int32_t>(width);
  header.height = static_cast<int32_t>(height);
  header.bitCount = static_cast<uint16_t>(bits);
  header.sizeImage = static_cast<uint32_t>(pixelBytes);
  header.clrUsed = colours;
  // Has to precede GetBits below, which reads the height, depth and colour count from these bytes.
  std::memcpy(block.get(), &header, kHeaderBytes);
  dib_ = std::move(block);
  dibSize_ = static_cast<size_t>(total);
  lastValid_ = false;
  return GetBits(0);
}

// The view borrows the block, so it must not outlive it; at 24 bits its palette span is empty.
PixelView Image::Pixels() const {
  if (!dib_) return {};
  const uint32_t height = GetHeight();
  const size_t rowBytes = RowBytes();
  return PixelView{GetWidth(),
                   height,
                   BitsPerPixel(),
                   rowBytes,
                   {GetBits(0), rowBytes * height},
                   {GetPalette(), GetNumColors()}};
}

bool Image::Destroy() {
  const bool had = IsValid();
  dib_.reset();
  dibSize_ = 0;
  AlphaDelete();
  lastValid_ = false;
  return had;
}

const BitmapInfoHeader* Image::GetHeader() const {
  return dib_ ? reinterpret_cast<const BitmapInfoHeader*>(dib_.get()) : nullptr;
}

// Changing the width, depth or colour count through this pointer would shift the computed row
// offsets without resizing the block.
BitmapInfoHeader* Image::MutableHeader() {
  return dib_ ? reinterpret_cast<BitmapInfoHeader*>(dib_.get()) : nullptr;
}

uint32_t Image::GetWidth() const {
  const auto* h = GetHeader();
  return h ? static_cast<uint32_t>(h->width) : 0;
}

uint32_t Image::GetHeight() const {
  const auto* h = GetHeader();
  return h ? static_cast<uint32_t>(h->height) : 0;
}

uint32_t Image::BitsPerPixel() const {
  const auto* h = GetHeader();
  return h ? h->bitCount : 0;
}

// The narrowing cast loses nothing, since Create refuses rows longer than 32 bits can count.
uint32_t Image::RowBytes() const {
  const auto* h = GetHeader();
  return h ? static_cast<uint32_t>(EffWidth(h->bitCount, static_cast<uint32_t>(h->width))) : 0;
}

uint32_t Image::GetNumColors() const {
  const auto* h = GetHeader();
  return h ? h->clrUsed : 0;
}

uint32_t Image::GetPaletteSize() const { return GetNumColors() * 4; }

RgbQuad* Image::GetPalette() {
  if (!dib_ || GetNumColors() == 0) return nullptr;
  return reinterpret_cast<RgbQuad*>(dib_.get() + kHeaderBytes);
}

const RgbQuad* Image::GetPalette() const {
  if (!dib_ || GetNumColors() == 0) return nullptr;
  return reinterpret_cast<const RgbQuad*>(dib_.get() + kHeaderBytes);
}

const uint8_t* Image::GetBits(uint32_t row) const {
  if (!dib_ || row >= GetHeight()) return nullptr;
  // At 8 bits and width 101 a row takes 104 bytes, so row 2 starts at 40 + 1024 + 208 = 1272.
  return dib_.get() + kHeaderBytes + GetPaletteSize() + static_cast<size_t>(row) * RowBytes();
}

uint8_t* Image::GetBits(uint32_t row) {
  return const_cast<uint8_t*>(static_cast<const Image&>(*this).GetBits(row));
}

void Image::SetPalette(const RgbQuad* entries, uint32_t n) {
  // GetNearestIndex would otherwise answer a repeated colour with an index found in the old
  // palette.
  lastValid_ = false;
  RgbQuad* palette = GetPalette();
  if (!palette || !entries) return;
  // Entries past the count keep their values: DecreaseBpp at 5 bits passes 32, and the other 224
  // stay zero.
  const uint32_t count = n < GetNumColors() ? n : GetNumColors();
  std::memcpy(palette, entries, static_cast<size_t>(count) * sizeof(RgbQuad));
}

void Image::SetPixelsPerMeter(int32_t x, int32_t y) {
  if (auto* h = MutableHeader()) {
    h->xPelsPerMeter = x;
    h->yPelsPerMeter = y;
  }
}

Result<void> Image::AlphaCreate() {
  if (!dib_) return MakeError(ErrorCode::kRefused, {}, "no image");
  const size_t count = static_cast<size_t>(GetWidth()) * GetHeight();
  try {
    alpha_.assign(count, 255);
  } catch (const std::bad_alloc&) {
    // An empty plane makes HasAlpha false, so a failure leaves the bitmap usable without alpha.
    alpha_.clear();
    return OutOfMemory(BitmapText("an alpha plane", GetWidth(), GetHeight(), 0, count));
  }
  return Ok();
}

}  // namespace karvelo
