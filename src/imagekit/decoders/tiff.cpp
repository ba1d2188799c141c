// TIFF through libtiff, read through client procedures with ordinary reads (never a mapping);
// the first directory only. Strips or tiles, with any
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
#include <optional>
#include <vector>

#include <tiffio.h>

#include "imagekit/decoders/band_reader.h"
#include "imagekit/decoders/decode_support.h"
#include "imagekit/decoders/geotiff_keys.h"
#include "imagekit/source_file.h"

namespace karvelo {
namespace {

// A compressed strip can describe many pixels per byte (Deflate of a blank bilevel page is
// about 8000); CCITT pages that compress beyond this are not maps.
constexpr uint64_t kTiffPixelsPerByte = 16384;
// Largest single buffer libtiff may allocate for us (a strip, a tile, a tag array).
constexpr tmsize_t kMaxSingleAlloc = tmsize_t{256} << 20;
// The size passed to TIFFReadEncodedStrip/Tile: the whole strip or tile (buffer_ holds it).
// Given the buffer's size instead, libtiff reads an uncompressed strip or tile of an unmapped
// file straight from its offset without checking its byte count, so a strip the file does not
// hold would read as other bytes of the file.
constexpr tmsize_t kWholeStrile = -1;
// Rows per band of the RGBA path, bounded in bytes.
constexpr size_t kMaxBandBytes = size_t{64} << 20;
// Most the decoder holds of one chunk of rows (a strip, or a row of tiles) and of one strip or
// tile; a strip larger than kMaxStripBytes is read row by row instead.
constexpr uint64_t kMaxChunkBytes = uint64_t{kMaxSingleAlloc};
constexpr uint64_t kMaxStripBytes = uint64_t{16} << 20;
// A strip or tile of up to this many decoded bytes is read whatever its stored size.
constexpr uint64_t kFreeBytes = uint64_t{1} << 16;

// The most one byte of a strip or tile can decode to under `compression`: a buffer for more
// than its data can fill is not made.
uint64_t MaxExpansion(uint16_t compression) {
  switch (compression) {
    case COMPRESSION_NONE:
      return 1;
    case COMPRESSION_PACKBITS:
      return 64;
    case COMPRESSION_ADOBE_DEFLATE:
    case COMPRESSION_DEFLATE:
      return 1100;
    case COMPRESSION_LZW:
      return 2800;
    default:  // CCITT, JPEG, and codecs of unknown ratio: about 16384 1-bit pixels per byte
      return 2048 * 24;
  }
}

struct MemoryFile {
  ByteSource* source = nullptr;
  uint64_t pos = 0;
  std::string error;       // libtiff's first error text
  std::string readError;   // why a read failed: the source changed or could not be read
  bool endsEarly = false;  // a read asked for bytes past the end of the source
};

tsize_t ReadProc(thandle_t h, tdata_t buf, tsize_t size) {
  auto* f = static_cast<MemoryFile*>(h);
  if (size <= 0) return 0;
  size_t got = 0;
  std::string error;
  if (!f->source->ReadUpTo(f->pos, static_cast<size_t>(size), static_cast<uint8_t*>(buf), got,
                           error)) {
    if (f->readError.empty()) f->readError = error;
    return -1;
  }
  if (got < static_cast<size_t>(size)) f->endsEarly = true;
  f->pos += got;
  return static_cast<tsize_t>(got);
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
    base = f->source->Size();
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
  return static_cast<MemoryFile*>(h)->source->Size();
}

// No mapping: libtiff reads through ReadProc.
int MapProc(thandle_t, tdata_t*, toff_t*) {
  return 0;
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

// The cause of a failed step: a read that failed, data that ends early, else libtiff's text.
std::string Fail(const MemoryFile& f, const char* fallback) {
  if (!f.readError.empty()) return "tiff: " + f.readError;
  if (f.endsEarly) return std::string("tiff: ") + kSourceEndsEarlyText;
  return "tiff: " + (f.error.empty() ? std::string(fallback) : f.error);
}

// The cause of a failed read of the strip, tile or row that starts at row `y`: data that ends
// early (past the file's end, or a strip's compressed data before its last row) names the row.
std::string ChunkFail(const MemoryFile& f, const char* fallback, uint32_t y) {
  const bool shortData = f.error.find("Not enough data") != std::string::npos;
  if (f.readError.empty() && (f.endsEarly || shortData)) return decode::EndsEarlyText("tiff", y);
  return Fail(f, fallback);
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

bool TestTiff(const SourceHead& head) {
  const ByteView file = head.bytes;
  if (file.size() < 8) return false;
  const bool little = file[0] == 'I' && file[1] == 'I';
  const bool big = file[0] == 'M' && file[1] == 'M';
  if (!little && !big) return false;
  const uint16_t version = little ? decode::Le16(file.data() + 2) : decode::Be16(file.data() + 2);
  return version == 42 || version == 43;  // classic or BigTIFF
}

// One open TIFF and the plan for its pixels. The image is decoded in chunks of rows, top to
// bottom: whole strips, whole rows of tiles, or bands of the RGBA interface. The whole-image
// load and the band reader run the same chunks, so their rows are the same bytes.
class TiffPixels {
 public:
  enum class Mode { kSamples, kRgba };

  TiffPixels() = default;
  TiffPixels(const TiffPixels&) = delete;
  TiffPixels& operator=(const TiffPixels&) = delete;
  ~TiffPixels() {
    if (rgbaBegun_) TIFFRGBAImageEnd(&rgba_);
  }

  // Opens the file, reads the tags and the budget, and prepares the chunks. `palette` gets the
  // bitmap's palette through a one-pixel prototype.
  bool Open(ByteSource& file, std::string& error) {
    if (!OpenClient(file, error)) return false;
    TIFF* tif = tif_.get();
    Fields fields;
    TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width_);
    TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height_);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &fields.bps);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &fields.spp);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &fields.sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &fields.planar);
    fields.hasPhotometric = TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &fields.photometric) != 0;
    if (!CheckSizes(file.Size(), error)) return false;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression_);
    if (!ChooseMode(fields, error)) return false;
    georeference_ = ReadGeoKeys(tif);
    return true;
  }

 private:
  // The directory fields that choose how the pixels are read.
  struct Fields {
    uint16_t bps = 1;
    uint16_t spp = 1;
    uint16_t photometric = 0;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t planar = PLANARCONFIG_CONTIG;
    bool hasPhotometric = false;
  };

  // libtiff's handle on `file`, with this decoder's limits and handlers; the first directory
  // read whole.
  bool OpenClient(ByteSource& file, std::string& error) {
    f_.source = &file;
    options_.reset(TIFFOpenOptionsAlloc());
    if (!options_) {
      error = "tiff: out of memory for the decoder's options";
      return false;
    }
    TIFFOpenOptionsSetMaxSingleMemAlloc(options_.get(), kMaxSingleAlloc);
    TIFFOpenOptionsSetErrorHandlerExtR(options_.get(), OnError, &f_);
    TIFFOpenOptionsSetWarningHandlerExtR(options_.get(), OnWarning, &f_);
    KnowGeoTiffTags();
    tif_.reset(TIFFClientOpenExt("source", "rm", &f_, ReadProc, WriteProc, SeekProc, CloseProc,
                                 SizeProc, MapProc, UnmapProc, options_.get()));
    if (!tif_) {
      error = Fail(f_, "cannot open");
      return false;
    }
    // A directory that reaches past the end of the file (a colour map, the strip offsets) is
    // damage, even where libtiff would drop the value and go on (a palette image turned gray).
    if (f_.endsEarly) {
      error = std::string("tiff: ") + kSourceEndsEarlyText + " within its directory";
      return false;
    }
    return true;
  }

  // The pixel budget, and the same bound on a tile: a tile is decoded whole into one buffer,
  // and its size is not bounded by the image's, so it is held to what the file's data could
  // expand to, as the image is.
  bool CheckSizes(uint64_t fileSize, std::string& error) {
    if (!decode::PixelBudgetOk(width_, height_, fileSize, kTiffPixelsPerByte, "tiff", error)) {
      return false;
    }
    TIFF* tif = tif_.get();
    uint32_t tileWidth = 0, tileLength = 0;
    if (TIFFIsTiled(tif) && TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth) &&
        TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileLength)) {
      if (!decode::FileCanHoldPixels(uint64_t{tileWidth} * tileLength, fileSize,
                                     kTiffPixelsPerByte)) {
        error = "tiff: tile dimensions exceed what the file can hold";
        return false;
      }
    }
    return true;
  }

  // Samples read as they are (plain 8-bit RGB, palette and gray images), or everything else
  // through libtiff's RGBA rendering.
  bool ChooseMode(const Fields& f, std::string& error) {
    const bool gray =
        f.photometric == PHOTOMETRIC_MINISBLACK || f.photometric == PHOTOMETRIC_MINISWHITE;
    const uint16_t bps = f.bps;
    const bool indexed =
        f.hasPhotometric && f.spp == 1 && f.sampleFormat == SAMPLEFORMAT_UINT &&
        ((f.photometric == PHOTOMETRIC_PALETTE && (bps == 1 || bps == 2 || bps == 4 || bps == 8)) ||
         (gray && (bps == 1 || bps == 2 || bps == 4 || bps == 8 || bps == 16)));
    // Plain 8-bit RGB skips libtiff's RGBA rendering and its extra pass over the pixels.
    const bool rgb8 = f.hasPhotometric && f.photometric == PHOTOMETRIC_RGB && bps == 8 &&
                      f.spp == 3 && f.planar == PLANARCONFIG_CONTIG &&
                      f.sampleFormat == SAMPLEFORMAT_UINT;
    if (rgb8) {
      mode_ = Mode::kSamples;
      bits_ = 24;
      outBpp_ = 24;
      return PrepareSamples(error);
    }
    if (!indexed) {
      mode_ = Mode::kRgba;
      outBpp_ = 24;
      return PrepareRgba(error);
    }
    mode_ = Mode::kSamples;
    bits_ = bps;
    outBpp_ = bps == 1 ? 1 : bps <= 4 ? 4 : 8;
    return MakePalette(f, error) && PrepareSamples(error);
  }

  // The palette of an indexed image: its colour map, or a ramp of grays.
  bool MakePalette(const Fields& f, std::string& error) {
    Image prototype;
    if (Result<uint8_t*> made = prototype.Create(1, 1, outBpp_); !made) {
      error = "tiff: " + made.error().detail;
      return false;
    }
    if (f.photometric == PHOTOMETRIC_PALETTE) {
      SetColormap(tif_.get(), prototype, f.bps);
    } else {
      decode::SetGrayPalette(prototype, f.bps == 16 ? 256 : 1u << f.bps,
                             f.photometric == PHOTOMETRIC_MINISWHITE);
    }
    palette_.assign(prototype.GetPalette(), prototype.GetPalette() + prototype.GetNumColors());
    return true;
  }

 public:
  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t OutBpp() const { return outBpp_; }
  bool Alpha() const { return alpha_; }
  const std::vector<RgbQuad>& Palette() const { return palette_; }
  uint32_t ChunkRows() const { return chunkRows_; }
  // The GeoTIFF tags and keys of the directory, when it has them.
  const std::optional<GeoReference>& Georeference() const { return georeference_; }

  // Decodes the chunk that starts at row y (a multiple of ChunkRows) into the rows that
  // rowFor(r) and alphaFor(r) give for each of its rows r, counted from the top. The rows
  // must start zeroed. `control` (null = never) is polled between tiles; the caller polls
  // between chunks.
  template <class RowFor, class AlphaFor>
  bool DecodeChunk(uint32_t y, RowFor rowFor, AlphaFor alphaFor, std::string& error,
                   const DecodeControl* control = nullptr) {
    const uint32_t rows = std::min(chunkRows_, height_ - y);
    f_.endsEarly = false;
    if (mode_ == Mode::kRgba) {
      rgba_.row_offset = static_cast<int>(y);
      rgba_.col_offset = 0;
      if (!TIFFRGBAImageGet(&rgba_, raster_.data(), width_, rows)) {
        error = ChunkFail(f_, "cannot read pixels", y);
        return false;
      }
      for (uint32_t r = 0; r < rows; ++r) {
        ConvertRgbaRow(raster_.data() + size_t{r} * width_, rowFor(y + r), alphaFor(y + r));
      }
      return true;
    }
    TIFF* tif = tif_.get();
    if (TIFFIsTiled(tif)) {
      for (uint32_t tx = 0; tx < width_; tx += tileWidth_) {
        if (control != nullptr && tx != 0 && decode::ShouldStop(*control, error)) return false;
        const uint32_t tile = TIFFComputeTile(tif, tx, y, 0, 0);
        if (!BufferFor(tile, "tile", error)) return false;
        if (TIFFReadEncodedTile(tif, tile, buffer_.data(), kWholeStrile) < 0) {
          error = ChunkFail(f_, "cannot read tile", y);
          return false;
        }
        const uint32_t cols = std::min(tileWidth_, width_ - tx);
        for (uint32_t r = 0; r < rows; ++r) {
          PutSamples(buffer_.data() + size_t{r} * rowSize_, cols, bits_, rowFor(y + r), tx);
        }
      }
      return true;
    }
    if (byRows_) {
      // A strip too large to hold, read a row at a time (in order, as libtiff needs).
      if ((y % rowsPerStrip_ == 0 || buffer_.empty()) &&
          !BufferFor(TIFFComputeStrip(tif, y, 0), "strip", error)) {
        return false;
      }
      if (TIFFReadScanline(tif, buffer_.data(), y, 0) < 0) {
        error = ChunkFail(f_, "cannot read row", y);
        return false;
      }
      PutSamples(buffer_.data(), width_, bits_, rowFor(y), 0);
      return true;
    }
    const uint32_t strip = y / chunkRows_;
    if (!BufferFor(strip, "strip", error)) return false;
    if (TIFFReadEncodedStrip(tif, strip, buffer_.data(), kWholeStrile) < 0) {
      error = ChunkFail(f_, "cannot read strip", y);
      return false;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      PutSamples(buffer_.data() + size_t{r} * rowSize_, width_, bits_, rowFor(y + r), 0);
    }
    return true;
  }

 private:
  // Makes the buffer for strip or tile `strile` (zeroed: a short one leaves the rest 0), when
  // the strile's data could fill it; otherwise fails naming both sizes.
  bool BufferFor(uint32_t strile, const char* what, std::string& error) {
    const uint64_t stored = TIFFGetStrileByteCount(tif_.get(), strile);
    const uint64_t decoded = byRows_ ? uint64_t(rowSize_) * rowsPerStrip_ : bufferSize_;
    if (decoded > uint64_t{kFreeBytes} && stored * MaxExpansion(compression_) < decoded) {
      error = "tiff: " + std::string(what) + " " + std::to_string(strile) + " holds " +
              std::to_string(stored) + " bytes, too few for its " + decode::SizeText(decoded) +
              " of pixels";
      return false;
    }
    buffer_.assign(static_cast<size_t>(bufferSize_), 0);
    return true;
  }

  bool PrepareSamples(std::string& error) {
    TIFF* tif = tif_.get();
    tmsize_t bufferSize = 0;
    if (TIFFIsTiled(tif)) {
      uint32_t th = 0;
      TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_);
      TIFFGetField(tif, TIFFTAG_TILELENGTH, &th);
      bufferSize = TIFFTileSize(tif);
      rowSize_ = TIFFTileRowSize(tif);
      if (tileWidth_ == 0 || th == 0 || bufferSize <= 0 || rowSize_ <= 0) {
        error = Fail(f_, "bad tile size");
        return false;
      }
      chunkRows_ = th;
    } else {
      uint32_t rowsPerStrip = height_;
      TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
      chunkRows_ = std::clamp<uint32_t>(rowsPerStrip, 1, height_);
      rowsPerStrip_ = chunkRows_;
      bufferSize = TIFFStripSize(tif);
      rowSize_ = TIFFScanlineSize(tif);
      if (bufferSize <= 0 || rowSize_ <= 0) {
        error = Fail(f_, "bad strip size");
        return false;
      }
      uint16_t planar = PLANARCONFIG_CONTIG;
      TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &planar);
      if (static_cast<uint64_t>(bufferSize) > kMaxStripBytes && chunkRows_ > 1 &&
          planar == PLANARCONFIG_CONTIG) {
        byRows_ = true;
        chunkRows_ = 1;
        bufferSize = rowSize_;
      }
    }
    // Held whole: one strip, tile or row of the file, and the chunk of rows it makes.
    const uint64_t chunkBytes = EffWidth(outBpp_, width_) * uint64_t{chunkRows_};
    if (static_cast<uint64_t>(bufferSize) > kMaxChunkBytes || chunkBytes > kMaxChunkBytes) {
      error = "tiff: " + std::string(TIFFIsTiled(tif) ? "a row of tiles" : "a strip") + " of " +
              decode::SizeText(std::max<uint64_t>(bufferSize, chunkBytes)) +
              " is more than the decoder holds at once (" + decode::SizeText(kMaxChunkBytes) + ")";
      return false;
    }
    bufferSize_ = bufferSize;
    return true;
  }

  bool PrepareRgba(std::string& error) {
    TIFF* tif = tif_.get();
    asStored_ = ReadUnassociatedAsStored(tif);
    char message[1024] = {};
    if (!TIFFRGBAImageOK(tif, message)) {
      error = std::string("tiff: ") + message;
      return false;
    }
    if (!TIFFRGBAImageBegin(&rgba_, tif, 1, message)) {
      error = std::string("tiff: ") + message;
      return false;
    }
    rgbaBegun_ = true;
    width_ = rgba_.width;
    height_ = rgba_.height;
    alpha_ = rgba_.alpha != 0;
    rgba_.req_orientation = ORIENTATION_TOPLEFT;
    // Bands of whole strips (or tile rows), about 64 rows or more, within kMaxBandBytes.
    uint32_t unit = 0;
    TIFFGetFieldDefaulted(tif, TIFFIsTiled(tif) ? TIFFTAG_TILELENGTH : TIFFTAG_ROWSPERSTRIP, &unit);
    unit = std::clamp<uint32_t>(unit, 1, height_);
    if (uint64_t{width_} * 4 > kMaxChunkBytes) {
      error = "tiff: a row of " + decode::SizeText(uint64_t{width_} * 4) +
              " in colour is more than the decoder holds at once (" +
              decode::SizeText(kMaxChunkBytes) + ")";
      return false;
    }
    const uint32_t maxBand =
        static_cast<uint32_t>(std::clamp<size_t>(kMaxBandBytes / (size_t{width_} * 4), 1, height_));
    chunkRows_ = std::min(unit * std::max<uint32_t>(1, 64 / unit), maxBand);
    raster_.resize(size_t{width_} * chunkRows_);
    return true;
  }

  void ConvertRgbaRow(const uint32_t* src, uint8_t* dst, uint8_t* alphaRow) const {
    for (uint32_t x = 0; x < width_; ++x) {
      const uint32_t p = src[x];
      uint32_t red = TIFFGetR(p), green = TIFFGetG(p), blue = TIFFGetB(p);
      if (alpha_) {
        const uint32_t a = TIFFGetA(p);
        alphaRow[x] = static_cast<uint8_t>(a);
        if (a != 255 && !asStored_) {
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

  MemoryFile f_;
  std::unique_ptr<TIFFOpenOptions, OptionsFree> options_;
  std::optional<GeoReference> georeference_;
  TiffPtr tif_;
  TIFFRGBAImage rgba_{};
  bool rgbaBegun_ = false;
  Mode mode_ = Mode::kSamples;
  uint32_t width_ = 0, height_ = 0;
  uint32_t bits_ = 0;    // samples: bits per pixel as PutSamples takes them
  uint32_t outBpp_ = 0;  // the bitmap's depth
  bool alpha_ = false;
  bool asStored_ = false;
  std::vector<RgbQuad> palette_;
  uint32_t chunkRows_ = 1;
  uint32_t tileWidth_ = 0;
  tmsize_t rowSize_ = 0;
  tmsize_t bufferSize_ = 0;  // one strip, tile, or row when read by rows
  uint16_t compression_ = COMPRESSION_NONE;
  bool byRows_ = false;  // a large strip read a row at a time
  uint32_t rowsPerStrip_ = 1;
  std::vector<uint8_t> buffer_;   // one strip or tile
  std::vector<uint32_t> raster_;  // one RGBA band
};

bool LoadTiff(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  MemorySource source(file);
  TiffPixels pixels;
  if (!pixels.Open(source, error)) return false;
  const uint32_t width = pixels.Width();
  const uint32_t height = pixels.Height();
  if (!decode::WithinBudget(control,
                            decode::WholeBytes(width, height, pixels.OutBpp(), pixels.Alpha()),
                            "tiff", error) ||
      !decode::CreateImageWith(image, width, height, pixels.OutBpp(), pixels.Palette(),
                               pixels.Alpha(), "tiff", error)) {
    return false;
  }
  uint8_t* alpha = image.GetAlpha();
  const auto rowFor = [&](uint32_t r) { return image.GetBits(height - 1 - r); };
  const auto alphaFor = [&](uint32_t r) {
    return alpha != nullptr ? alpha + size_t{height - 1 - r} * width : nullptr;
  };
  for (uint32_t y = 0; y < height; y += pixels.ChunkRows()) {
    if (decode::ShouldStop(control, error) ||
        !pixels.DecodeChunk(y, rowFor, alphaFor, error, &control)) {
      image.Destroy();
      return false;
    }
  }
  return true;
}

// Strips, tiles and RGBA bands alike: the chunk holding a band's rows is decoded once into a
// small cache and the rows are copied out; a band may span several chunks and a chunk several
// bands.
class TiffBandReader final : public decode::TextBandReader {
 public:
  bool Open(ByteSource& source, BandHeader& header, std::string& error) {
    if (!pixels_.Open(source, error)) return false;
    header.width = pixels_.Width();
    header.height = pixels_.Height();
    header.bpp = pixels_.OutBpp();
    header.palette = pixels_.Palette();
    header.alpha = pixels_.Alpha();
    header.georeference = pixels_.Georeference();
    rowBytes_ = EffWidth(header.bpp, header.width);
    const uint64_t cacheBytes = uint64_t{rowBytes_} * pixels_.ChunkRows();
    if (cacheBytes > decode::kMaxBitmapBytes) {
      error = "tiff: a strip or tile row of " + std::to_string(cacheBytes >> 20) +
              " MiB is more than one bitmap may hold";
      return false;
    }
    return true;
  }

  bool DecodeRows(uint32_t firstRow, Image& band, std::string& error,
                  uint32_t& failedRow) override {
    const uint32_t rows = band.GetHeight();
    const uint32_t width = band.GetWidth();
    const uint32_t chunk = pixels_.ChunkRows();
    uint8_t* bandAlpha = band.GetAlpha();
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t y = firstRow + r;
      const uint32_t start = y - y % chunk;
      if (!cached_ || start != cachedStart_) {
        if (!Fill(start, error)) {
          failedRow = start;
          return false;
        }
      }
      const uint32_t stored = rows - 1 - r;
      std::memcpy(band.GetBits(stored), cache_.data() + size_t{y - start} * rowBytes_,
                  band.RowBytes());
      if (bandAlpha != nullptr) {
        std::memcpy(bandAlpha + size_t{stored} * width, alpha_.data() + size_t{y - start} * width,
                    width);
      }
    }
    return true;
  }

 private:
  bool Fill(uint32_t start, std::string& error) {
    cached_ = false;
    const uint32_t width = pixels_.Width();
    cache_.assign(size_t{rowBytes_} * pixels_.ChunkRows(), 0);
    if (pixels_.Alpha()) alpha_.assign(size_t{width} * pixels_.ChunkRows(), 0);
    const auto rowFor = [&](uint32_t r) { return cache_.data() + size_t{r - start} * rowBytes_; };
    const auto alphaFor = [&](uint32_t r) {
      return pixels_.Alpha() ? alpha_.data() + size_t{r - start} * width : nullptr;
    };
    if (!pixels_.DecodeChunk(start, rowFor, alphaFor, error)) return false;
    cached_ = true;
    cachedStart_ = start;
    return true;
  }

  TiffPixels pixels_;
  size_t rowBytes_ = 0;
  std::vector<uint8_t> cache_;
  std::vector<uint8_t> alpha_;
  bool cached_ = false;
  uint32_t cachedStart_ = 0;
};

std::unique_ptr<BandReader> OpenTiffBands(ByteSource& source, BandHeader& header,
                                          std::string& error, const DecodeControl&) {
  auto reader = std::make_unique<TiffBandReader>();
  if (!reader->Open(source, header, error)) return nullptr;
  return reader;
}

}  // namespace

const Decoder kTiffDecoder = {"tiff", TestTiff, decode::Reported<LoadTiff>,
                              decode::ReportedBands<OpenTiffBands>};

}  // namespace karvelo
