// Cutting one tile out of the source and bringing it to the chosen colour depth.
#pragma once

#include <cstdint>

#include "fsutil/error.h"
#include "imagekit/dib.h"

namespace karvelo {

class Image;
class OctreeQuantizer;

// Copies the w × h rectangle whose top-left pixel is (x, y) of `source` into `tile`, which has
// that size and the source's depth.
void ExtractTile(const Image& source, uint32_t x, uint32_t y, Image& tile, uint32_t w, uint32_t h);

// Brings a tile to the depth choice (0 = keep, 4, 5, 6, 8, 24) in two halves, so that tiles
// can be finished on other threads while the quantizer takes the next ones in grid order:
// - PrepareTileDepth gives the tile the source palette and, when its depth is to be lowered,
//   raises it to 24 bits, feeds it to the quantizer and has the palette written into
//   `paletteBuffer`. Only this half touches the quantizer and the buffer.
// - FinishTileDepth raises the tile, or lowers it onto `palette` (256 entries: a copy of the
//   buffer as PrepareTileDepth left it).
// Both fail when a depth change or the quantizer fails (out of memory, a size the bitmap
// header cannot hold): the tile must not be saved then.
Result<void> PrepareTileDepth(Image& tile, const RgbQuad* sourcePalette, uint32_t entryCount,
                              int32_t depthChoice, OctreeQuantizer& quantizer,
                              RgbQuad* paletteBuffer);
Result<void> FinishTileDepth(Image& tile, int32_t depthChoice, const RgbQuad* palette);

}  // namespace karvelo
