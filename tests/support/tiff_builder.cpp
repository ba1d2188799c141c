#include "support/tiff_builder.h"

#include <algorithm>
#include <cstring>

#include <tiffio.h>

namespace karvelo::testing {

Bytes BuildTiff(const TiffSpec& spec) {
  ScratchDir dir;
  const std::string path = (dir.path() / "fixture.tif").string();
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (tif == nullptr) return {};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, spec.width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, spec.height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, spec.bitsPerSample);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, spec.samplesPerPixel);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, spec.photometric);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, spec.compression);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, spec.planar);
  if (spec.predictor != 1) TIFFSetField(tif, TIFFTAG_PREDICTOR, spec.predictor);
  if (spec.photometric == 5) TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
  if (spec.extraSample != 0) {
    const uint16_t extra[] = {spec.extraSample};
    TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  }
  if (!spec.colormap.empty()) {
    const size_t n = spec.colormap.size() / 3;
    TIFFSetField(tif, TIFFTAG_COLORMAP, spec.colormap.data(), spec.colormap.data() + n,
                 spec.colormap.data() + 2 * n);
  }
  if (spec.compression == 7) {
    TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 90);
  }
  const uint32_t planes = spec.planar == 2 ? spec.samplesPerPixel : 1;
  const uint32_t samplesPerPlanePixel = spec.planar == 2 ? 1 : spec.samplesPerPixel;
  const size_t rowBytes = (size_t{spec.width} * spec.samplesPerPixel * spec.bitsPerSample + 7) / 8;
  const size_t planeRowBytes = (size_t{spec.width} * samplesPerPlanePixel * spec.bitsPerSample + 7) / 8;
  // Rows of one plane (separate planes need 8-bit samples here).
  auto planeRow = [&](uint32_t plane, uint32_t y, Bytes& out) {
    out.assign(planeRowBytes, 0);
    const uint8_t* src = spec.samples.data() + y * rowBytes;
    if (planes == 1) {
      std::memcpy(out.data(), src, rowBytes);
    } else {
      for (uint32_t x = 0; x < spec.width; ++x) out[x] = src[x * spec.samplesPerPixel + plane];
    }
  };
  Bytes row;
  if (spec.tiled) {
    TIFFSetField(tif, TIFFTAG_TILEWIDTH, 16);
    TIFFSetField(tif, TIFFTAG_TILELENGTH, 16);
    const tmsize_t tileSize = TIFFTileSize(tif);
    const tmsize_t tileRow = TIFFTileRowSize(tif);
    Bytes tile(static_cast<size_t>(tileSize));
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t ty = 0; ty < spec.height; ty += 16)
        for (uint32_t tx = 0; tx < spec.width; tx += 16) {
          std::fill(tile.begin(), tile.end(), 0);
          const uint32_t cols = std::min(16u, spec.width - tx);
          for (uint32_t r = 0; r < 16 && ty + r < spec.height; ++r) {
            planeRow(plane, ty + r, row);
            const size_t from = size_t{tx} * samplesPerPlanePixel * spec.bitsPerSample / 8;
            const size_t bytes = (size_t{cols} * samplesPerPlanePixel * spec.bitsPerSample + 7) / 8;
            std::memcpy(tile.data() + r * tileRow, row.data() + from, bytes);
          }
          TIFFWriteTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(plane));
        }
  } else {
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, spec.rowsPerStrip);
    for (uint32_t plane = 0; plane < planes; ++plane)
      for (uint32_t y = 0; y < spec.height; ++y) {
        planeRow(plane, y, row);
        TIFFWriteScanline(tif, row.data(), y, static_cast<uint16_t>(plane));
      }
  }
  TIFFClose(tif);
  return ReadFileBytes(path);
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
  if (tiff.size() < 8 || tiff[0] != 'I') return false;
  auto le16 = [&](size_t at) { return uint32_t{tiff[at]} | (uint32_t{tiff[at + 1]} << 8); };
  auto le32 = [&](size_t at) { return le16(at) | (le16(at + 2) << 16); };
  const size_t ifd = le32(4);
  const uint32_t count = le16(ifd);
  for (uint32_t i = 0; i < count; ++i) {
    const size_t e = ifd + 2 + 12 * i;
    if (le16(e) != tag) continue;
    const uint32_t type = le16(e + 2);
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
