// Builders for the hand-decoded formats without a library writer: ICO/CUR, TGA, PCX, WBMP.
// Each writes exactly the fields given, so tests can also make them wrong.
#pragma once

#include <vector>

#include "support/bmp_builder.h"
#include "support/decoder_test_util.h"

namespace karvelo::testing {

// ---- ICO / CUR
struct IconEntry {
  Bytes image;             // a DIB (see IconDib) or a whole PNG file
  uint8_t width = 0;       // directory fields (0 = 256), often wrong in real files
  uint8_t height = 0;
  uint16_t bpp = 0;
};
// The DIB of an icon entry: header with doubled height, palette, XOR rows, AND mask rows.
// `andMask` holds one flag per pixel, top row first (1 = transparent).
Bytes IconDib(BmpDesc xor_, const std::vector<uint8_t>& andMask);
Bytes BuildIco(const std::vector<IconEntry>& entries, uint16_t type = 1);

// ---- TGA
struct TgaDesc {
  uint8_t imageType = 2;  // 1, 2, 3 uncompressed; 9, 10, 11 RLE
  uint8_t mapType = 0;
  uint16_t mapFirst = 0;
  uint16_t mapLength = 0;
  uint8_t mapBits = 0;
  Bytes map;  // map entries as stored
  uint16_t width = 0, height = 0;
  uint8_t depth = 24;
  uint8_t descriptor = 0;  // alpha bits | 0x10 right-to-left | 0x20 top-down
  Bytes id;
  Bytes data;  // pixel data (or RLE packets) as stored
};
Bytes BuildTga(const TgaDesc& desc);
// RLE packets for `pixels` (each `bytes` long): runs where neighbours repeat, raw otherwise.
Bytes TgaRle(const Bytes& pixels, uint32_t bytes);

// ---- PCX
struct PcxDesc {
  uint8_t version = 5;
  uint8_t encoding = 1;
  uint8_t bits = 8;
  uint8_t planes = 1;
  uint16_t width = 0, height = 0;
  uint16_t bytesPerLine = 0;  // 0: the smallest even value
  std::vector<uint8_t> headerPalette;  // 48 bytes, or empty
  std::vector<uint8_t> vgaPalette;     // 768 bytes appended after 0x0C, or empty
  Bytes lines;  // the unencoded scan lines: height × planes × bytesPerLine
};
uint16_t PcxBytesPerLine(const PcxDesc& desc);
Bytes BuildPcx(const PcxDesc& desc);
// RLE-encodes data the way PCX writers do (runs never longer than 63).
Bytes PcxRle(const Bytes& data);

// ---- WBMP
// Rows of (width + 7) / 8 bytes, top row first.
Bytes BuildWbmp(uint32_t width, uint32_t height, const Bytes& rows);
void PutWbmpInt(Bytes& out, uint32_t value);

// ---- WMF
// One record: size in words, function, 16-bit parameters.
Bytes WmfRecord(uint16_t function, const std::vector<uint16_t>& params);
// Standard header, the records and the end record; with a placeable header of the given
// bounding box (units per inch `inch`) unless width is 0.
Bytes BuildWmf(const std::vector<Bytes>& records, int16_t width, int16_t height, uint16_t inch = 96);

}  // namespace karvelo::testing
