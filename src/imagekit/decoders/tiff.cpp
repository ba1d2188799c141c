// TIFF through libtiff, read from memory; the first directory only. Strips or tiles, with any
// compression this libtiff decodes (none, LZW, Deflate, PackBits, JPEG, CCITT, ...).
// - Palette images (1/2/4/8 bits) and gray or bilevel images (1/2/4/8/16 bits, one sample)
//   stay palette images: 1 → 1 bit, 2 and 4 → 4 bits, 8 and 16 → 8 bits (16-bit samples keep
//   their high byte). Gray gets a ramp, inverted for min-is-white.
// - 8-bit RGB in contiguous samples is read strip by strip into a 24-bit image.
// - Everything else libtiff's RGBA interface can render (RGB, RGBA, CMYK, YCbCr, gray with
//   alpha, 16-bit colour, ...) becomes 24 bits, with an alpha plane when the file has an
//   alpha sample. Associated (premultiplied) colours are un-premultiplied; unassociated ones
//   are kept exactly as stored.
// libtiff's error and warning texts go to per-handle handlers; the first error becomes ours.
#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <tiffio.h>

#include "imagekit/decoders/decode_support.h"

namespace karvelo {
namespace {

// A compressed strip can describe many pixels per byte (Deflate of a blank bilevel page is
// about 8000); CCITT pages that compress beyond this are not maps.
constexpr uint64_t kTiffPixelsPerByte = 16384;
// Largest single buffer libtiff may allocate for us (a strip, a tile, a tag array).
constexpr tmsize_t kMaxSingleAlloc = tmsize_t{256} << 20;
// Rows per band of the RGBA path, bounded in bytes.
constexpr size_t kMaxBandBytes = size_t{64} << 20;

struct MemoryFile {
  ByteView data;
  uint64_t pos = 0;
  std::string error;  // libtiff's first error text
};

tsize_t ReadProc(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size <= 0 || f->pos >= f->data.size()) return 0;
  const size_t n = std::min<uint64_t>(static_cast<uint64_t>(size), f->data.size() - f->pos);
  std::memcpy(buf, f->data.data() + f->pos, n);
  f->pos += n;
  return static_cast<tsize_t>(n);
}

tsize_t WriteProc(thandle_t, tdata_t, tsize_t) {
  return -1;
}

toff_t SeekProc(thandle_t h, toff_t offset, int whence) {
  auto* f = static_cast<MemoryFile*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR)
    base = f->pos;
  else if (whence == SEEK_END)
    base = f->data.size();
  const uint64_t target = base + offset;  // libtiff passes negative moves as wrapped values
  if (whence == SEEK_SET)
    f->pos = offset;
  else
    f->pos = target;
  return f->pos;
}

int CloseProc(thandle_t) {
  return 0;
}
toff_t SizeProc(thandle_t h) {
  return static_cast<MemoryFile*>(h)->data.size();
}

int MapProc(thandle_t h, tdata_t* base, toff_t* size) {
  auto* f = static_cast<MemoryFile*>(h);
  *base = const_cast<uint8_t*>(f->data.data());  // libtiff only reads a read-only mapping
  *size = f->data.size();
  return 1;
}
void UnmapProc(thandle_t, tdata_t, toff_t) {}

int OnError(TIFF*, void* userData, const char* module, const char* fmt, va_list ap) {
  auto* f = static_cast<MemoryFile*>(userData);
  if (f->error.empty()) {
    char text[512];
    std::vsnprintf(text, sizeof text, fmt, ap);
    f->error = std::string(module != nullptr ? module : "libtiff") + ": " + text;
  }
  return 1;
}
int OnWarning(TIFF*, void*, const char*, const char*, va_list) {
  return 1;
}

struct TiffClose {
  void operator()(TIFF* t) const { TIFFClose(t); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffClose>;
struct OptionsFree {
  void operator()(TIFFOpenOptions* o) const { TIFFOpenOptionsFree(o); }
};
struct RgbaImageEnd {
  void operator()(TIFFRGBAImage* img) const { TIFFRGBAImageEnd(img); }
};

std::string Fail(const MemoryFile& f, const char* fallback) {
  return "tiff: " + (f.error.empty() ? std::string(fallback) : f.error);
}

// Writes `count` pixels of `bps` bits into image row `dst` starting at pixel x0 (x0 × bps is
// a whole number of bytes: strips start at 0, tiles at multiples of 16). 24 is 8-bit RGB,
// stored as blue, green, red.
void PutSamples(const uint8_t* src, uint32_t count, uint32_t bps, uint8_t* dst, uint32_t x0) {
  switch (bps) {
    case 24:
      dst += size_t{x0} * 3;
      for (uint32_t i = 0; i < count; ++i, src += 3, dst += 3) {
        dst[0] = src[2];
        dst[1] = src[1];
        dst[2] = src[0];
      }
      break;
    case 1:
    case 4:
    case 8:
      std::memcpy(dst + size_t{x0} * bps / 8, src, (size_t{count} * bps + 7) / 8);
      break;
    case 2:
      for (uint32_t i = 0; i < count; ++i) {
        const uint8_t v = (src[i / 4] >> (6 - 2 * (i % 4))) & 3;
        uint8_t& out = dst[(x0 + i) / 2];
        out = ((x0 + i) & 1) ? static_cast<uint8_t>((out & 0xF0) | v)
                             : static_cast<uint8_t>((out & 0x0F) | (v << 4));
      }
      break;
    case 16:
      for (uint32_t i = 0; i < count; ++i) {
        uint16_t v;
        std::memcpy(&v, src + 2 * i, 2);  // libtiff has already put samples in host order
        dst[x0 + i] = static_cast<uint8_t>(v >> 8);
      }
      break;
  }
}

// Reads every strip or tile straight into the image rows.
bool ReadSamples(TIFF* tif, MemoryFile& f, Image& image, uint32_t bps, std::string& error) {
  const uint32_t width = image.GetWidth();
  const uint32_t height = image.GetHeight();
  for (uint32_t y = 0; y < height; ++y) std::memset(image.GetBits(y), 0, image.GetEffWidth());
  if (TIFFIsTiled(tif)) {
    uint32_t tw = 0, th = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tw);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
    const tmsize_t tileSize = TIFFTileSize(tif);
    const tmsize_t rowSize = TIFFTileRowSize(tif);
    if (tw == 0 || th == 0 || tileSize <= 0 || rowSize <= 0) {
      error = Fail(f, "bad tile size");
      return false;
    }
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    for (uint32_t ty = 0; ty < height; ty += th) {
      for (uint32_t tx = 0; tx < width; tx += tw) {
        std::fill(tile.begin(), tile.end(), 0);
        if (TIFFReadEncodedTile(tif, TIFFComputeTile(tif, tx, ty, 0, 0), tile.data(), tileSize) <
            0) {
          error = Fail(f, "cannot read tile");
          return false;
        }
        const uint32_t cols = std::min(tw, width - tx);
        const uint32_t rows = std::min(th, height - ty);
        for (uint32_t r = 0; r < rows; ++r) {
          PutSamples(tile.data() + size_t{r} * rowSize, cols, bps,
                     image.GetBits(height - 1 - (ty + r)), tx);
        }
      }
    }
    return true;
  }
  uint32_t rowsPerStrip = height;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
  rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
  const tmsize_t stripSize = TIFFStripSize(tif);
  const tmsize_t rowSize = TIFFScanlineSize(tif);
  if (stripSize <= 0 || rowSize <= 0) {
    error = Fail(f, "bad strip size");
    return false;
  }
  std::vector<uint8_t> strip(static_cast<size_t>(stripSize));
  for (uint32_t y = 0, s = 0; y < height; y += rowsPerStrip, ++s) {
    std::fill(strip.begin(), strip.end(), 0);
    if (TIFFReadEncodedStrip(tif, s, strip.data(), stripSize) < 0) {
      error = Fail(f, "cannot read strip");
      return false;
    }
    const uint32_t rows = std::min(rowsPerStrip, height - y);
    for (uint32_t r = 0; r < rows; ++r) {
      PutSamples(strip.data() + size_t{r} * rowSize, width, bps,
                 image.GetBits(height - 1 - (y + r)), 0);
    }
  }
  return true;
}

// libtiff's RGBA interface premultiplies unassociated alpha, and the round trip back loses the
// colour where alpha is low (all of it at alpha 0). Declaring the alpha associated in the
// in-memory directory makes libtiff pass the stored samples through untouched. True when the
// colours are then as stored.
bool ReadUnassociatedAsStored(TIFF* tif) {
  uint16_t count = 0;
  uint16_t* info = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &info) || count == 0 || info == nullptr ||
      info[0] != EXTRASAMPLE_UNASSALPHA) {
    return false;
  }
  std::vector<uint16_t> kinds(info, info + count);  // libtiff frees `info` when the tag is set
  kinds[0] = EXTRASAMPLE_ASSOCALPHA;
  return TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, count, kinds.data()) != 0;
}

bool ReadRgba(TIFF* tif, MemoryFile& f, Image& image, std::string& error) {
  const bool asStored = ReadUnassociatedAsStored(tif);
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) {
    error = std::string("tiff: ") + message;
    return false;
  }
  TIFFRGBAImage rgba{};
  if (!TIFFRGBAImageBegin(&rgba, tif, 1, message)) {
    error = std::string("tiff: ") + message;
    return false;
  }
  std::unique_ptr<TIFFRGBAImage, RgbaImageEnd> end(&rgba);
  const uint32_t width = rgba.width;
  const uint32_t height = rgba.height;
  if (decode::CreateImage(image, width, height, 24, error) == nullptr) return false;
  const bool alpha = rgba.alpha != 0;
  if (alpha && !image.AlphaCreate()) {
    error = "tiff: out of memory";
    return false;
  }
  rgba.req_orientation = ORIENTATION_TOPLEFT;
  // Bands of whole strips (or tile rows), about 64 rows or more, within kMaxBandBytes.
  uint32_t unit = 0;
  TIFFGetFieldDefaulted(tif, TIFFIsTiled(tif) ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, &unit);
  unit = std::clamp<uint32_t>(unit, 1, height);
  const uint32_t maxBand =
      static_cast<uint32_t>(std::clamp<size_t>(kMaxBandBytes / (size_t{width} * 4), 1, height));
  const uint32_t band = std::min(unit * std::max<uint32_t>(1, 64 / unit), maxBand);
  std::vector<uint32_t> raster(size_t{width} * band);
  uint8_t* alphaPlane = image.GetAlpha();
  for (uint32_t y = 0; y < height; y += band) {
    const uint32_t rows = std::min(band, height - y);
    rgba.row_offset = static_cast<int>(y);
    rgba.col_offset = 0;
    if (!TIFFRGBAImageGet(&rgba, raster.data(), width, rows)) {
      error = Fail(f, "cannot read pixels");
      return false;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t stored = height - 1 - (y + r);
      uint8_t* dst = image.GetBits(stored);
      const uint32_t* src = raster.data() + size_t{r} * width;
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t p = src[x];
        uint32_t red = TIFFGetR(p), green = TIFFGetG(p), blue = TIFFGetB(p);
        if (alpha) {
          const uint32_t a = TIFFGetA(p);
          alphaPlane[size_t{stored} * width + x] = static_cast<uint8_t>(a);
          if (a != 255 && !asStored) {
            red = a ? std::min<uint32_t>(255, (red * 255 + a / 2) / a) : 0;
            green = a ? std::min<uint32_t>(255, (green * 255 + a / 2) / a) : 0;
            blue = a ? std::min<uint32_t>(255, (blue * 255 + a / 2) / a) : 0;
          }
        }
        dst[3 * x] = static_cast<uint8_t>(blue);
        dst[3 * x + 1] = static_cast<uint8_t>(green);
        dst[3 * x + 2] = static_cast<uint8_t>(red);
      }
    }
  }
  return true;
}

void SetColormap(TIFF* tif, Image& image, uint32_t bps) {
  uint16_t* r = nullptr;
  uint16_t* g = nullptr;
  uint16_t* b = nullptr;
  if (!TIFFGetField(tif, TIFFTAG_COLORMAP, &r, &g, &b)) return;
  const uint32_t n = 1u << bps;
  // Some old writers store 8-bit values in the 16-bit map; a map with no value above 255 is
  // taken as one of those.
  bool eightBit = true;
  for (uint32_t i = 0; i < n; ++i) eightBit = eightBit && r[i] < 256 && g[i] < 256 && b[i] < 256;
  const int shift = eightBit ? 0 : 8;
  RgbQuad palette[256];
  for (uint32_t i = 0; i < n; ++i) {
    palette[i] =
        decode::Rgb(static_cast<uint8_t>(r[i] >> shift), static_cast<uint8_t>(g[i] >> shift),
                    static_cast<uint8_t>(b[i] >> shift));
  }
  image.SetPalette(palette, n);
}

bool TestTiff(ByteView file) {
  if (file.size() < 8) return false;
  const bool little = file[0] == 'I' && file[1] == 'I';
  const bool big = file[0] == 'M' && file[1] == 'M';
  if (!little && !big) return false;
  const uint16_t version = little ? decode::Le16(file.data() + 2) : decode::Be16(file.data() + 2);
  return version == 42 || version == 43;  // classic or BigTIFF
}

bool LoadTiff(ByteView file, Image& image, std::string& error) {
  MemoryFile f;
  f.data = file;
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
  if (!options) {
    error = "tiff: out of memory";
    return false;
  }
  TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), kMaxSingleAlloc);
  TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &f);
  TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &f);
  TiffPtr tif(TIFFClientOpenExt("memory", "r", &f, ReadProc, WriteProc, SeekProc, CloseProc,
                                SizeProc, MapProc, UnmapProc, options.get()));
  if (!tif) {
    error = Fail(f, "cannot open");
    return false;
  }
  uint32_t width = 0, height = 0;
  uint16_t bps = 1, spp = 1, photometric = 0, sampleFormat = SAMPLEFORMAT_UINT;
  TIFFGetField(tif.get(), TIFFTAG_IMAGEWIDTH, &width);
  TIFFGetField(tif.get(), TIFFTAG_IMAGELENGTH, &height);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_BITSPERSAMPLE, &bps);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLESPERPIXEL, &spp);
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_SAMPLEFORMAT, &sampleFormat);
  const bool hasPhotometric = TIFFGetField(tif.get(), TIFFTAG_PHOTOMETRIC, &photometric) != 0;
  if (!decode::PixelBudgetOk(width, height, file.size(), kTiffPixelsPerByte, "tiff", error)) {
    return false;
  }

  const bool gray = photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE;
  const bool indexed =
      hasPhotometric && spp == 1 && sampleFormat == SAMPLEFORMAT_UINT &&
      ((photometric == PHOTOMETRIC_PALETTE && (bps == 1 || bps == 2 || bps == 4 || bps == 8)) ||
       (gray && (bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16)));
  // Plain 8-bit RGB skips libtiff's RGBA rendering and its extra pass over the pixels.
  uint16_t planar = PLANARCONFIG_CONTIG;
  TIFFGetFieldDefaulted(tif.get(), TIFFTAG_PLANARCONFIG, &planar);
  const bool rgb8 = hasPhotometric && photometric == PHOTOMETRIC_RGB && bps == 8 && spp == 3 &&
                    planar == PLANARCONFIG_CONTIG && sampleFormat == SAMPLEFORMAT_UINT;
  if (rgb8) {
    if (decode::CreateImage(image, width, height, 24, error) == nullptr) return false;
    if (!ReadSamples(tif.get(), f, image, 24, error)) {
      image.Destroy();
      return false;
    }
    return true;
  }
  if (!indexed) {
    if (!ReadRgba(tif.get(), f, image, error)) {
      image.Destroy();
      return false;
    }
    return true;
  }
  const uint32_t outBpp = bps == 1 ? 1 : bps <= 4 ? 4 : 8;
  if (decode::CreateImage(image, width, height, outBpp, error) == nullptr) return false;
  if (photometric == PHOTOMETRIC_PALETTE) {
    SetColormap(tif.get(), image, bps);
  } else {
    decode::SetGrayPalette(image, bps == 16 ? 256 : 1u << bps,
                           photometric == PHOTOMETRIC_MINISWHITE);
  }
  if (!ReadSamples(tif.get(), f, image, bps, error)) {
    image.Destroy();
    return false;
  }
  return true;
}

}  // namespace

const Decoder kTiffDecoder = {"tiff", TestTiff, LoadTiff};

}  // namespace karvelo
