// TGA (Truevision): uncompressed and RLE; colour-mapped (8-bit indices into a 15/16/24/32-bit
// map, which becomes an 8-bit palette; map alpha is not kept), gray (8 bits, or 16 with
// alpha), and true colour at 15/16/24/32 bits (24-bit image; an alpha plane when the header's
// alpha-bit count says the pixels carry alpha, dropped when it is 0 everywhere). Bottom-left
// and top-left origins, and right-to-left rows.
//
// TGA has no signature, so the test checks every header field against the few values real
// files use; otherwise it would claim files meant for the decoders after it. The colour-map
// fields count only when a map is present (map type 1): writers leave stray values in them
// otherwise. A true-colour file that carries a map skips it. An uncompressed file must also
// hold all its pixels.
#include <algorithm>
#include <cstring>

#include "imagekit/decoders/decode_support.h"

namespace karvelo {
namespace {

constexpr size_t kHeaderSize = 18;
// An RLE packet of one pixel repeated 128 times costs at least 2 bytes.
constexpr uint64_t kRlePixelsPerByte = 64;

struct Header {
  uint8_t idLength, mapType, imageType;
  uint16_t mapFirst, mapLength;
  uint8_t mapBits;
  uint16_t width, height;
  uint8_t depth, descriptor;

  bool colourMapped() const { return (imageType & 7) == 1; }
  bool gray() const { return (imageType & 7) == 3; }
  bool rle() const { return imageType >= 9; }
  uint32_t alphaBits() const { return descriptor & 0x0F; }
  size_t mapBytes() const { return mapType == 1 ? size_t{mapLength} * ((mapBits + 7) / 8) : 0; }
  size_t dataOffset() const { return kHeaderSize + idLength + mapBytes(); }
  uint32_t pixelBytes() const { return (depth + 7) / 8u; }
};

Header ReadHeader(const uint8_t* p) {
  return Header{p[0],
                p[1],
                p[2],
                decode::Le16(p + 3),
                decode::Le16(p + 5),
                p[7],
                decode::Le16(p + 12),
                decode::Le16(p + 14),
                p[16],
                p[17]};
}

bool ValidMapBits(uint8_t bits) {
  return bits == 15 || bits == 16 || bits == 24 || bits == 32;
}

bool TestTga(ByteView file) {
  if (file.size() < kHeaderSize) return false;
  const Header h = ReadHeader(file.data());
  const uint8_t t = h.imageType;
  if (t != 1 && t != 2 && t != 3 && t != 9 && t != 10 && t != 11) return false;
  if (h.mapType > 1 || h.width == 0 || h.height == 0 || (h.descriptor & 0xC0) != 0) return false;
  if (h.mapType == 1 && (h.mapLength == 0 || !ValidMapBits(h.mapBits))) return false;
  if (h.colourMapped()) {
    if (h.mapType != 1 || h.depth != 8 || h.mapFirst + h.mapLength > 256 || h.alphaBits() != 0) {
      return false;
    }
  } else if (h.gray()) {
    if (h.mapType != 0 || (h.depth != 8 && h.depth != 16)) return false;
    if (h.alphaBits() != (h.depth == 16 ? 8u : 0u) && h.alphaBits() != 0) return false;
  } else {
    if (h.depth != 15 && h.depth != 16 && h.depth != 24 && h.depth != 32) return false;
    const uint32_t a = h.alphaBits();
    if (!(a == 0 || (h.depth == 16 && a == 1) || (h.depth == 32 && a == 8))) return false;
  }
  const size_t dataOffset = h.dataOffset();
  if (dataOffset >= file.size()) return false;
  if (!h.rle()) {
    const uint64_t need = uint64_t{h.width} * h.height * h.pixelBytes();
    if (need > file.size() - dataOffset) return false;
  }
  return true;
}

inline uint8_t Expand5(uint32_t v) {
  return static_cast<uint8_t>((v << 3) | (v >> 2));
}

// One source pixel to blue, green, red, alpha (map entries use the same layouts).
inline void ToBgra(const uint8_t* p, uint32_t bytes, uint8_t out[4]) {
  switch (bytes) {
    case 2: {
      const uint32_t v = decode::Le16(p);
      out[0] = Expand5(v & 0x1F);
      out[1] = Expand5((v >> 5) & 0x1F);
      out[2] = Expand5((v >> 10) & 0x1F);
      out[3] = (v & 0x8000) ? 255 : 0;
      break;
    }
    case 3:
      out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
      break;
    default:
      out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = p[3];
      break;
  }
}

bool LoadTga(ByteView file, Image& image, std::string& error) {
  if (!TestTga(file)) {
    error = "tga: not a supported tga file";
    return false;
  }
  const Header h = ReadHeader(file.data());
  const ByteView data = file.subspan(h.dataOffset());
  if (!decode::PixelBudgetOk(h.width, h.height, data.size(), h.rle() ? kRlePixelsPerByte : 0, "tga",
                             error)) {
    return false;
  }
  const bool indexed = h.colourMapped() || h.gray();
  const bool alpha =
      (h.gray() && h.depth == 16 && h.alphaBits() == 8) || (!indexed && h.alphaBits() > 0);
  if (decode::CreateImage(image, h.width, h.height, indexed ? 8 : 24, error) == nullptr) {
    return false;
  }
  if (alpha && !image.AlphaCreate()) {
    error = "tga: out of memory";
    return false;
  }
  if (h.colourMapped()) {
    RgbQuad palette[256] = {};
    const uint32_t entryBytes = (h.mapBits + 7) / 8;
    const uint8_t* map = file.data() + kHeaderSize + h.idLength;
    for (uint32_t i = 0; i < h.mapLength; ++i) {
      uint8_t c[4];
      ToBgra(map + i * entryBytes, entryBytes, c);
      palette[h.mapFirst + i] = RgbQuad{c[0], c[1], c[2], 0};
    }
    image.SetPalette(palette, 256);
  } else if (h.gray()) {
    decode::SetGrayPalette(image, 256);
  }

  const uint32_t width = h.width;
  const uint32_t height = h.height;
  const uint32_t bytes = h.pixelBytes();
  const bool topDown = (h.descriptor & 0x20) != 0;
  const bool rightToLeft = (h.descriptor & 0x10) != 0;
  uint8_t* alphaPlane = image.GetAlpha();
  for (uint32_t y = 0; y < height; ++y) std::memset(image.GetBits(y), 0, image.GetEffWidth());

  // Pixels arrive in file order; RLE packets may run across rows. What is missing at the end
  // of a damaged RLE stream stays 0.
  size_t pos = 0;
  uint32_t packetLeft = 0;
  bool packetIsRun = false;
  const uint8_t* runPixel = nullptr;
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t stored = topDown ? height - 1 - i : i;
    uint8_t* row = image.GetBits(stored);
    uint8_t* alphaRow = alphaPlane != nullptr ? alphaPlane + size_t{stored} * width : nullptr;
    for (uint32_t k = 0; k < width; ++k) {
      const uint8_t* px = nullptr;
      if (!h.rle()) {
        px = data.data() + pos;
        pos += bytes;
      } else {
        if (packetLeft == 0) {
          if (pos >= data.size()) return true;
          const uint8_t head = data[pos++];
          packetLeft = (head & 0x7F) + 1u;
          packetIsRun = (head & 0x80) != 0;
          if (packetIsRun) {
            if (data.size() - pos < bytes) return true;
            runPixel = data.data() + pos;
            pos += bytes;
          }
        }
        if (packetIsRun) {
          px = runPixel;
        } else {
          if (data.size() - pos < bytes) return true;
          px = data.data() + pos;
          pos += bytes;
        }
        --packetLeft;
      }
      const uint32_t x = rightToLeft ? width - 1 - k : k;
      if (indexed) {
        row[x] = px[0];
        if (alphaRow != nullptr) alphaRow[x] = px[1];
      } else {
        uint8_t c[4];
        ToBgra(px, bytes, c);
        row[3 * x] = c[0];
        row[3 * x + 1] = c[1];
        row[3 * x + 2] = c[2];
        if (alphaRow != nullptr) alphaRow[x] = c[3];
      }
    }
  }
  if (alphaPlane != nullptr && std::all_of(alphaPlane, alphaPlane + size_t{width} * height,
                                           [](uint8_t a) { return a == 0; })) {
    image.AlphaDelete();
  }
  return true;
}

}  // namespace

const Decoder kTgaDecoder = {"tga", TestTga, LoadTga};

}  // namespace karvelo
