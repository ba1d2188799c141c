/*
 * Makes TIFF bytes for decoder tests and decodes them again for comparison. libtiff works on files
 * here, so BuildTiff writes into a scratch folder and reads the result back, and TiffRgbaReference
 * goes the other way. Both return an empty vector when libtiff cannot open the file. PatchTiffTag
 * needs no file: it changes the bytes in memory, for example to give a built file a value that
 * BuildTiff would not write.
 */
#include "support/temp_dir.h"
#include "support/tiff_builder.h"

#include <algorithm>
#include <cstring>

#include <tiffio.h>

namespace karvelo::testing {

Bytes BuildTiff(const TiffDesc& desc) {
  ScratchDir dir;
  const std::string path = (dir.path() / "fixture.tif").string();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, desc.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, desc.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, desc.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, desc.samplesPerPixel);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, desc.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, desc.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, desc.planar);
  // The predictor belongs to the codec, so libtiff knows this tag only once the compression is
  // set. The same holds for the JPEG quality below.
  if (desc.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, desc.predictor);
  if (desc.photometric == 5) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  if (desc.extraSample != 0) {
    const uint16_t extra[] = {desc.extraSample};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (!desc.colormap.empty()) {
    // The three colour runs lie one after another: 768 values give n = 256, with green at 256 and
    // blue at 512. libtiff takes the run length from the bits per sample, which must be set
    // before.
    const size_t n = desc.colormap.size() / 3;
    TIFFSetField(tif, TIFFTAG_COLORMAP, desc.colormap.data(), desc.colormap.data() + n,
                 desc.colormap.data() + 2 * n);
  }
  if (desc.compression == 7) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
  }
  const uint32_t planes = desc.planar == 2 ? desc.samplesPerPixel : 1;
  const uint32_t samplesPerPlanePixel = desc.planar == 2 ? 1 : desc.samplesPerPixel;
  // `rowBytes` is the stride of the contiguous source and `planeRowBytes` that of a row handed to
  // libtiff. For 10 RGB pixels of 8 bits both are 30, but with separate planes the second is 10.
  const size_t rowBytes = (size_t{desc.width} * desc.samplesPerPixel * desc.bitsPerSample + 7) / 8;
  const size_t planeRowBytes = (size_t{desc.width} * samplesPerPlanePixel * desc.bitsPerSample + 7) / 8;
  // Rows of one plane (separate planes need 8-bit samples here).
  auto planeRow = [&](uint32_t plane, uint32_t y, Bytes& out) {
    out.assign(planeRowBytes, 0);
    const uint8_t* src = desc.samples.data() + y * rowBytes;
    if (planes == 1) {
      std::memcpy(out.data(), src, rowBytes);
    } else {
      // Picks one sample from each pixel: plane 1 of RGB reads bytes 1, 4, 7 and so on.
      for (uint32_t x = 0; x < desc.width; ++x) out[x] = src[x * desc.samplesPerPixel + plane];
    }
  };
  Bytes row;
  if (desc.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    const tmsize_t tileSize = TIFFTileSize(tif);
    const tmsize_t tileRow = TIFFTileRowSize(tif);
    Bytes tile(static_cast<size_t>(tileSize));
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t ty = 0; ty < desc.height; ty += 16)
        for (uint32_t tx = 0; tx < desc.width; tx += 16) {
          // Tiles at the right and bottom edges are only partly covered by the image, so clearing
          // keeps the previous tile's pixels out of the padding. At width 20 the second tile gets
          // 4 columns.
          std::fill(tile.begin(), tile.end(), 0);
          const uint32_t cols = std::min(16u, desc.width - tx);
          for (uint32_t r = 0; r < 16 && ty + r < desc.height; ++r) {
            planeRow(plane, ty + r, row);
            // `tx` is a multiple of 16, so this division is exact even for 1-bit samples: 16
            // pixels are 2 bytes.
            const size_t from = size_t{tx} * samplesPerPlanePixel * desc.bitsPerSample / 8;
            const size_t bytes = (size_t{cols} * samplesPerPlanePixel * desc.bitsPerSample + 7) / 8;
            std::memcpy(tile.data() + r * tileRow, row.data() + from, bytes);
          }
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(plane));
        }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, desc.rowsPerStrip);
    // Planes form the outer loop because compressed strips have to be written row by row in
    // sequence.
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < desc.height; ++y) {
        planeRow(plane, y, row);
        TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(plane));
      }
  }
  // Closing writes out the remaining data and the directory, so the file can be read back only
  // after this.
  TIFFClose(tif);
  return ReadBytes(path);
}

std::vector<Rgba> TiffRgbaReference(const Bytes& tiff) {
  ScratchDir dir;
  const std::string path = dir.Write("reference.tif", tiff);
  TIFF* tif = TIFFOpen(path.c_str(), "r");
  if (tif == nullptr) return {};
  uint32_t w = 0, h = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(size_t{w} * h);
  std::vector<Rgba> out;
  // The 1 makes libtiff stop at the first error; the result then stays empty.
  if (TIFFReadRGBAImageOriented(tif, w, h, raster.data(), ORIENTATION_TOPLEFT, 1)) {
    for (uint32_t p : raster) {
      out.push_back({static_cast<uint8_t>(TIFFGetR(p)), static_cast<uint8_t>(TIFFGetG(p)),
                     static_cast<uint8_t>(TIFFGetB(p)), static_cast<uint8_t>(TIFFGetA(p))});
    }
  }
  TIFFClose(tif);
  return out;
}

bool PatchTiffTag(Bytes& tiff, uint16_t tag, uint32_t value) {
  // Only little-endian files pass, since the readers below put the low byte first.
  if (tiff.size() < 8 || tiff[0] != 'I') return false;
  auto le16 = [&](size_t at) { return uint32_t{tiff[at]} | (uint32_t{tiff[at + 1]} << 8); };
  auto le32 = [&](size_t at) { return le16(at) | (le16(at + 2) << 16); };
  const size_t ifd = le32(4);
  const uint32_t count = le16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    // The directory starts with a 2-byte count, followed by 12-byte entries: with the directory at
    // 8, entry 2 is at 34. Its value sits 8 bytes in.
    const size_t e = ifd + 2 + 12 * i;
    if (le16(e) != tag) continue;
    const uint32_t type = le16(e + 2);
    // A SHORT fills only the first two bytes of the value field, so the other two stay as they are
    // and higher bits of `value` are dropped.
    if (type == 3) {
      tiff[e + 8] = value & 0xFF;
      tiff[e + 9] = (value >> 8) & 0xFF;
    } else {
      for (int b = 0; b < 4; ++b) tiff[e + 8 + b] = (value >> (8 * b)) & 0xFF;
    }
    return true;
  }
  return false;
}

}  // namespace karvelo::testing
