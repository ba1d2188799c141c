#include "tiling/tile_convert.h"

#include <cerrno>
#include <cstring>

#include "imagekit/image.h"
#include "tiling/octree_quantizer.h"

namespace karvelo {

namespace {

// Copies `bits` bits starting at bit `fromBit` of `in` (bit 0 = the high bit of byte 0) to the
// start of `out`; the spare low bits of the last written byte become 0. Reads no byte of `in`
// past the one holding the last copied bit.
void CopyBitField(const uint8_t* in, uint64_t fromBit, uint8_t* out, uint64_t bits) {
  const uint8_t* src = in + fromBit / 8;
  const unsigned shift = static_cast<unsigned>(fromBit % 8);
  const size_t outBytes = static_cast<size_t>((bits + 7) / 8);
  // Bytes of `in` that hold copied bits, counted from `src`.
  const size_t srcBytes = static_cast<size_t>((shift + bits + 7) / 8);
  if (shift == 0) {
    std::memcpy(out, src, outBytes);
  } else {
    for (size_t i = 0; i < outBytes; ++i) {
      const unsigned high = static_cast<unsigned>(src[i]) << shift;
      const unsigned low = i + 1 < srcBytes ? src[i + 1] >> (8 - shift) : 0;
      out[i] = static_cast<uint8_t>(high | low);
    }
  }
  const unsigned spare = static_cast<unsigned>(outBytes * 8 - bits);
  out[outBytes - 1] = static_cast<uint8_t>(out[outBytes - 1] & (0xFFu << spare));
}

}  // namespace

void ExtractTile(const Image& source, uint32_t x, uint32_t y, Image& tile, uint32_t w, uint32_t h) {
  const uint32_t bpp = source.BitsPerPixel();
  const uint32_t sourceHeight = source.GetHeight();
  if (!source.IsValid() || !tile.IsValid() || tile.BitsPerPixel() != bpp || w == 0 || h == 0 ||
      tile.GetWidth() != w || tile.GetHeight() != h || uint64_t{x} + w > source.GetWidth() ||
      uint64_t{y} + h > sourceHeight) {
    return;
  }
  // Tile row i (0 = bottom) is source row H - y - h + i in stored order.
  const uint32_t firstRow = sourceHeight - y - h;
  for (uint32_t i = 0; i < h; ++i) {
    const uint8_t* in = source.GetBits(firstRow + i);
    uint8_t* out = tile.GetBits(i);
    if (bpp >= 8) {
      const size_t bytesPerPixel = bpp / 8;
      std::memcpy(out, in + size_t{x} * bytesPerPixel, size_t{w} * bytesPerPixel);
    } else {
      CopyBitField(in, uint64_t{x} * bpp, out, uint64_t{w} * bpp);
    }
  }
}

Result<void> PrepareTileDepth(Image& tile, const RgbQuad* sourcePalette, uint32_t entryCount,
                              int32_t depthChoice, OctreeQuantizer& quantizer,
                              RgbQuad* paletteBuffer) {
  if (!tile.IsValid()) return MakeError(ErrorCode::kRefused, {}, "no image");
  if (sourcePalette) tile.SetPalette(sourcePalette, entryCount);

  const uint32_t depth = tile.BitsPerPixel();
  if (depthChoice <= 0 || static_cast<uint32_t>(depthChoice) >= depth) return Ok();
  // Lowering goes through 24 bits so that the quantizer sees colours, not indices.
  if (depth <= 8) {
    if (Result<void> raised = tile.IncreaseBpp(24); !raised) return raised;
  }
  if (!quantizer.ProcessImage(tile.Pixels())) {
    Error error = MakeError(ErrorCode::kSystem, {}, "the quantizer ran out of memory");
    error.systemError = ENOMEM;
    return error;
  }
  quantizer.GetColorTable(paletteBuffer);
  return Ok();
}

Result<void> FinishTileDepth(Image& tile, int32_t depthChoice, const RgbQuad* palette) {
  if (!tile.IsValid()) return MakeError(ErrorCode::kRefused, {}, "no image");
  if (depthChoice <= 0) return Ok();  // keep the source's depth
  const uint32_t depth = tile.BitsPerPixel();
  const uint32_t choice = static_cast<uint32_t>(depthChoice);
  if (depth < choice) {
    // Raising: 4, 8 or 24 bits; 5 and 6 are no bitmap depth and leave the tile as it is.
    const bool bitmapDepth = choice == 4 || choice == 8 || choice == 24;
    if (bitmapDepth) return tile.IncreaseBpp(choice);
  } else if (choice < depth) {
    return tile.DecreaseBpp(choice, palette);
  }
  return Ok();
}

}  // namespace karvelo
