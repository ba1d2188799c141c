/*
 * Encodes a described GIF into memory through giflib, and takes a finished GIF apart to shorten
 * its first image. BuildGif hands giflib a byte vector to append to, then writes the screen, and
 * for each frame its control block, descriptor and rows. The cutting side reads the bytes itself:
 * FirstImageData steps over header, tables and extensions, and WithImageDataCut uses the start it
 * finds to gather, shorten and re-block the codes. These walkers expect a GIF that holds an image.
 */
#include "support/gif_builder.h"

#include <gif_lib.h>

#include <algorithm>

namespace karvelo::testing {
namespace {

// giflib takes a return value equal to `length` as a complete write. UserData is the Bytes pointer
// given to EGifOpen.
int Append(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<Bytes*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// An empty palette gives null, which giflib takes as "no colour table". The caller owns the map
// and frees it.
ColorMapObject* MakeMap(const std::vector<GifColour>& colours) {
  if (colours.empty()) return nullptr;
  std::vector<GifColorType> c;
  for (const GifColour& g : colours) c.push_back({g[0], g[1], g[2]});
  return GifMakeMapObject(static_cast<int>(c.size()), c.data());
}

}  // namespace

Bytes BuildGif(const GifDesc& desc) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, Append, &error);
  if (gif == nullptr) return {};
  ColorMapObject* global = MakeMap(desc.globalPalette);
  // Chosen before the screen descriptor, because giflib writes the version stamp together with it.
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, static_cast<int>(desc.screenWidth), static_cast<int>(desc.screenHeight),
                    8, 0, global);
  for (const GifFrame& f : desc.frames) {
    if (f.transparent >= 0) {
      // Flags with only the transparency bit set, two delay bytes of 0, then the transparent
      // index.
      const GifByteType control[4] = {1, 0, 0, static_cast<GifByteType>(f.transparent)};
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, 4, control);
    }
    ColorMapObject* local = MakeMap(f.localPalette);
    EGifPutImageDesc(gif, static_cast<int>(f.left), static_cast<int>(f.top),
                     static_cast<int>(f.width), static_cast<int>(f.height), f.interlaced, local);
    // giflib takes the rows in the order they are stored: pass by pass when interlaced.
    std::vector<uint32_t> order;
    if (f.interlaced) {
      // For height 10 the passes give rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
      const uint32_t start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (uint32_t y = start[p]; y < f.height; y += step[p]) order.push_back(y);
    } else {
      for (uint32_t y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (uint32_t y : order) {
      EGifPutLine(gif, const_cast<GifPixelType*>(f.indices.data() + size_t{y} * f.width),
                  static_cast<int>(f.width));
    }
    GifFreeMapObject(local);
  }
  GifFreeMapObject(global);
  EGifCloseFile(gif, &error);
  return out;
}

namespace {

// Offset past a colour table whose presence and size a packed field gives.
size_t PastTable(size_t at, uint8_t packed) {
  // Bit 7 says a table follows; the low three bits n give 2^(n+1) entries of 3 bytes. 0x81 skips 3
  // * (2 << 1) = 12 bytes.
  return (packed & 0x80) != 0 ? at + 3 * (size_t{2} << (packed & 7)) : at;
}

// Offset past a run of data blocks starting at `at` (its terminator included).
size_t PastBlocks(const Bytes& gif, size_t at) {
  while (at < gif.size() && gif[at] != 0) at += 1 + gif[at];
  return at + 1;
}

}  // namespace

GifImageData FirstImageData(const Bytes& gif) {
  // The signature takes 6 bytes and the screen descriptor 7, with its packed field at offset 10.
  size_t at = PastTable(13, gif[10]);
  while (at < gif.size() && gif[at] == 0x21) at = PastBlocks(gif, at + 2);  // extensions
  at = PastTable(at + 10, gif[at + 9]);  // image descriptor and local table
  const size_t from = at + 1;            // past the code size
  return {from, PastBlocks(gif, from)};
}

Bytes WithImageDataCut(const Bytes& gif, double keep) {
  const GifImageData data = FirstImageData(gif);
  Bytes codes;
  // Joins the blocks without their length bytes, so the cut counts code bytes only.
  for (size_t at = data.from; gif[at] != 0; at += 1 + gif[at]) {
    codes.insert(codes.end(), gif.begin() + static_cast<long>(at) + 1,
                 gif.begin() + static_cast<long>(at) + 1 + gif[at]);
  }
  // With 1000 code bytes and `keep` 0.5, 500 remain and are written as blocks of 255 and 245. With
  // 0, only the terminator follows the code size.
  codes.resize(static_cast<size_t>(static_cast<double>(codes.size()) * keep));
  Bytes out(gif.begin(), gif.begin() + static_cast<long>(data.from));
  for (size_t i = 0; i < codes.size(); i += 255) {
    const size_t n = std::min<size_t>(255, codes.size() - i);
    out.push_back(static_cast<uint8_t>(n));
    out.insert(out.end(), codes.begin() + static_cast<long>(i),
               codes.begin() + static_cast<long>(i + n));
  }
  out.push_back(0);     // block terminator
  out.push_back(0x3B);  // trailer
  return out;
}

}  // namespace karvelo::testing
