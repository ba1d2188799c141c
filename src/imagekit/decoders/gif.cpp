// GIF through giflib (GIF87a and GIF89a): the first image only, placed on the logical screen.
// Its local palette, else the global one, becomes the image's palette at 1, 4 or 8 bits (by
// the palette's size); indices too large for that depth read as 0. A transparent index from
// the graphic control extension before the image gives an alpha plane (palette fourth bytes
// stay 0). Screen area that the image does not cover is transparent. Interlaced images are
// put back in row order. A damaged LZW stream keeps the rows decoded before the damage.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "imagekit/decoders/decode_support.h"

namespace karvelo {
namespace {

// LZW codes are at most 12 bits and expand to at most 4096 pixels each.
constexpr uint64_t kGifPixelsPerByte = 4096;

struct Reader {
  ByteView data;
  size_t pos = 0;
};

int ReadGif(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<Reader*>(gif->UserData);
  if (len <= 0 || r->pos >= r->data.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(len), r->data.size() - r->pos);
  std::memcpy(buf, r->data.data() + r->pos, n);
  r->pos += n;
  return static_cast<int>(n);
}

struct GifClose {
  void operator()(GifFileType* gif) const {
    int error = 0;
    DGifCloseFile(gif, &error);
  }
};
using GifPtr = std::unique_ptr<GifFileType, GifClose>;

std::string GifError(int code) {
  const char* text = GifErrorString(code);
  return std::string("gif: ") + (text != nullptr ? text : "cannot decode");
}

inline void PutIndex(uint8_t* row, uint32_t x, uint8_t v, uint32_t bpp) {
  switch (bpp) {
    case 1: {
      const uint8_t bit = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = v ? (row[x >> 3] | bit) : (row[x >> 3] & ~bit);
      break;
    }
    case 4:
      row[x >> 1] = (x & 1) ? static_cast<uint8_t>((row[x >> 1] & 0xF0) | v)
                            : static_cast<uint8_t>((row[x >> 1] & 0x0F) | (v << 4));
      break;
    default:
      row[x] = v;
  }
}

bool TestGif(const SourceHead& head) {
  const ByteView file = head.bytes;
  return file.size() >= 6 && std::memcmp(file.data(), "GIF8", 4) == 0 &&
         (file[4] == '7' || file[4] == '9') && file[5] == 'a';
}

bool LoadGif(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  Reader reader{file};
  int code = 0;
  GifPtr gif(DGifOpen(&reader, ReadGif, &code));
  if (!gif) {
    error = GifError(code);
    return false;
  }
  int transparent = -1;
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif.get(), &type) == GIF_ERROR) {
      error = GifError(gif->Error);
      return false;
    }
    if (type == TERMINATE_RECORD_TYPE) {
      error = "gif: no image";
      return false;
    }
    if (type == EXTENSION_RECORD_TYPE) {
      int extCode = 0;
      GifByteType* ext = nullptr;
      if (DGifGetExtension(gif.get(), &extCode, &ext) == GIF_ERROR) {
        error = GifError(gif->Error);
        return false;
      }
      if (extCode == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        transparent = (ext[1] & 1) ? ext[4] : -1;
      }
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif.get(), &ext) == GIF_ERROR) {
          error = GifError(gif->Error);
          return false;
        }
      }
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif.get()) == GIF_ERROR) {
    error = GifError(gif->Error);
    return false;
  }
  const GifImageDesc& desc = gif->Image;
  const uint32_t left = static_cast<uint32_t>(std::max(0, desc.Left));
  const uint32_t top = static_cast<uint32_t>(std::max(0, desc.Top));
  const uint32_t frameWidth = static_cast<uint32_t>(std::max(0, desc.Width));
  const uint32_t frameHeight = static_cast<uint32_t>(std::max(0, desc.Height));
  const uint32_t width = std::max<uint32_t>(static_cast<uint32_t>(std::max(0, gif->SWidth)),
                                            left + frameWidth);
  const uint32_t height = std::max<uint32_t>(static_cast<uint32_t>(std::max(0, gif->SHeight)),
                                             top + frameHeight);
  if (!decode::PixelBudgetOk(width, height, file.size(), kGifPixelsPerByte, "gif", error)) {
    return false;
  }

  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  const uint32_t colours = map != nullptr ? static_cast<uint32_t>(std::clamp(map->ColorCount, 0, 256)) : 256;
  const uint32_t bpp = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
  if (decode::CreateImage(image, width, height, bpp, error) == nullptr) return false;
  if (map != nullptr) {
    RgbQuad palette[256];
    for (uint32_t i = 0; i < colours; ++i) {
      const GifColorType& c = map->Colors[i];
      palette[i] = decode::Rgb(c.Red, c.Green, c.Blue);
    }
    image.SetPalette(palette, colours);
  } else {
    decode::SetGrayPalette(image, 256);
  }
  const bool covers = left == 0 && top == 0 && frameWidth == width && frameHeight == height;
  const bool alpha = transparent >= 0 || !covers;
  if (alpha && !image.AlphaCreate()) {
    error = "gif: out of memory";
    return false;
  }
  uint8_t* alphaPlane = image.GetAlpha();
  for (uint32_t y = 0; y < height; ++y) {
    if (y % 64 == 0 && decode::ShouldStop(control, error)) return false;
    std::memset(image.GetBits(y), 0, image.GetEffWidth());
  }
  if (!covers) std::memset(alphaPlane, 0, size_t{width} * height);

  if (frameWidth == 0 || frameHeight == 0) return true;  // a screen with nothing on it

  // Row order of the four interlace passes.
  static constexpr uint32_t kStart[] = {0, 4, 2, 1};
  static constexpr uint32_t kStep[] = {8, 8, 4, 2};
  const uint32_t limit = bpp == 8 ? 256 : 1u << bpp;
  std::vector<GifPixelType> line(frameWidth);
  uint32_t rowsRead = 0;
  const int passes = desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const uint32_t start = desc.Interlace ? kStart[pass] : 0;
    const uint32_t step = desc.Interlace ? kStep[pass] : 1;
    for (uint32_t y = start; y < frameHeight; y += step) {
      if (decode::ShouldStop(control, error)) return false;
      if (DGifGetLine(gif.get(), line.data(), static_cast<int>(frameWidth)) == GIF_ERROR) {
        if (rowsRead == 0) {
          error = GifError(gif->Error);
          image.Destroy();
          return false;
        }
        return true;  // keep what was decoded
      }
      ++rowsRead;
      const uint32_t stored = height - 1 - (top + y);
      uint8_t* row = image.GetBits(stored);
      uint8_t* alphaRow = alphaPlane != nullptr ? alphaPlane + size_t{stored} * width : nullptr;
      for (uint32_t x = 0; x < frameWidth; ++x) {
        const uint8_t v = line[x];
        PutIndex(row, left + x, v < limit ? v : 0, bpp);
        if (alphaRow != nullptr) alphaRow[left + x] = v == transparent ? 0 : 255;
      }
    }
  }
  return true;
}

}  // namespace

const Decoder kGifDecoder = {"gif", TestGif, LoadGif};

}  // namespace karvelo
