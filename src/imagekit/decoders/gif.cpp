// GIF through giflib (GIF87a and GIF89a): the first image only, placed on the logical screen.
// Its local palette, else the global one, becomes the image's palette at 1, 4 or 8 bits (by
// the palette's size); indices too large for that depth read as 0. A transparent index from
// the graphic control extension before the image gives an alpha plane (palette fourth bytes
// stay 0). Screen area that the image does not cover is transparent. Interlaced images are
// put back in row order. Image data that ends or breaks before the frame's last line fails the
// load at the row it stopped in, and band-wise the band that needs that row. Band-wise, a
// frame that is not interlaced is decoded line by line as the bands need it.
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include <gif_lib.h>

#include "imagekit/decoders/band_reader.h"
#include "imagekit/decoders/decode_support.h"
#include "imagekit/source_file.h"

namespace karvelo {
namespace {

// LZW codes are at most 12 bits and expand to at most 4096 pixels each.
constexpr uint64_t kGifPixelsPerByte = 4096;

struct Reader {
  ByteView data;
  size_t pos = 0;
  size_t lastRead = 0;  // bytes of the last read
};

int ReadGif(GifFileType* gif, GifByteType* buf, int len) {
  auto* r = static_cast<Reader*>(gif->UserData);
  if (len <= 0 || r->pos >= r->data.size()) return 0;
  const size_t n = std::min(static_cast<size_t>(len), r->data.size() - r->pos);
  std::memcpy(buf, r->data.data() + r->pos, n);
  r->pos += n;
  r->lastRead = n;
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

// Why the line for screen row `row` could not be decoded. Image data that runs out is the
// source ending early: the file, the code stream at an early end code, or the data blocks at
// their terminator (giflib reads it alone, as the size of the next block, and finds it 0).
// Other damage keeps giflib's text.
std::string LineError(int code, const Reader& r, uint32_t row) {
  const bool blocksEnded =
      code == D_GIF_ERR_IMAGE_DEFECT && r.lastRead == 1 && r.pos > 0 && r.data[r.pos - 1] == 0;
  if (code == D_GIF_ERR_READ_FAILED || code == D_GIF_ERR_EOF_TOO_SOON || blocksEnded) {
    return decode::EndsEarlyText("gif", row);
  }
  return GifError(code) + " at row " + std::to_string(row);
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

// The first frame of an open GIF and where it goes on the screen.
struct GifFrame {
  GifPtr gif;
  Reader reader;
  int transparent = -1;
  uint32_t left = 0, top = 0, frameWidth = 0, frameHeight = 0;
  uint32_t width = 0, height = 0;  // the screen, grown to hold the frame
  bool interlaced = false;
  uint32_t bpp = 8;
  std::vector<RgbQuad> palette;  // every entry of the depth
  bool covers = false;           // the frame is the whole screen
  bool Alpha() const { return transparent >= 0 || !covers; }
  // Largest index the depth holds, plus one.
  uint32_t Limit() const { return bpp == 8 ? 256 : 1u << bpp; }
};

// Reads the records up to the first image and its descriptor, and checks the screen against
// what the file can hold. Allocates nothing for pixels.
bool OpenFrame(ByteView file, GifFrame& f, std::string& error) {
  f.reader = Reader{file};
  int code = 0;
  f.gif.reset(DGifOpen(&f.reader, ReadGif, &code));
  if (!f.gif) {
    error = GifError(code);
    return false;
  }
  GifFileType* gif = f.gif.get();
  for (;;) {
    GifRecordType type = UNDEFINED_RECORD_TYPE;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) {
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
      if (DGifGetExtension(gif, &extCode, &ext) == GIF_ERROR) {
        error = GifError(gif->Error);
        return false;
      }
      if (extCode == GRAPHICS_EXT_FUNC_CODE && ext != nullptr && ext[0] >= 4) {
        f.transparent = (ext[1] & 1) ? ext[4] : -1;
      }
      while (ext != nullptr) {
        if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) {
          error = GifError(gif->Error);
          return false;
        }
      }
      continue;
    }
    if (type == IMAGE_DESC_RECORD_TYPE) break;
  }
  if (DGifGetImageDesc(gif) == GIF_ERROR) {
    error = GifError(gif->Error);
    return false;
  }
  const GifImageDesc& desc = gif->Image;
  f.left = static_cast<uint32_t>(std::max(0, desc.Left));
  f.top = static_cast<uint32_t>(std::max(0, desc.Top));
  f.frameWidth = static_cast<uint32_t>(std::max(0, desc.Width));
  f.frameHeight = static_cast<uint32_t>(std::max(0, desc.Height));
  f.interlaced = desc.Interlace;
  f.width =
      std::max<uint32_t>(static_cast<uint32_t>(std::max(0, gif->SWidth)), f.left + f.frameWidth);
  f.height =
      std::max<uint32_t>(static_cast<uint32_t>(std::max(0, gif->SHeight)), f.top + f.frameHeight);
  // The frame's pixels come from the file's LZW data; the screen around it costs nothing
  // band-wise, but a whole decode holds it all, which the memory budget decides.
  if (!decode::PixelBudgetOk(f.width, f.height, file.size(), 0, "gif", error)) return false;
  if (!decode::FileCanHoldPixels(uint64_t{f.frameWidth} * f.frameHeight, file.size(),
                                 kGifPixelsPerByte)) {
    error = "gif: dimensions exceed what the file can hold";
    return false;
  }
  const ColorMapObject* map = desc.ColorMap != nullptr ? desc.ColorMap : gif->SColorMap;
  const uint32_t colours =
      map != nullptr ? static_cast<uint32_t>(std::clamp(map->ColorCount, 0, 256)) : 256;
  f.bpp = colours <= 2 ? 1 : colours <= 16 ? 4 : 8;
  if (map != nullptr) {
    f.palette.assign(size_t{1} << f.bpp, RgbQuad{});
    for (uint32_t i = 0; i < colours; ++i) {
      const GifColorType& c = map->Colors[i];
      f.palette[i] = decode::Rgb(c.Red, c.Green, c.Blue);
    }
  } else {
    f.palette = decode::GrayRamp(256);
  }
  f.covers = f.left == 0 && f.top == 0 && f.frameWidth == f.width && f.frameHeight == f.height;
  return true;
}

// Puts one decoded frame line into a screen row (and its alpha row, when there is one).
void PlaceLine(const GifFrame& f, const GifPixelType* line, uint8_t* row, uint8_t* alphaRow) {
  const uint32_t limit = f.Limit();
  for (uint32_t x = 0; x < f.frameWidth; ++x) {
    const uint8_t v = line[x];
    PutIndex(row, f.left + x, v < limit ? v : 0, f.bpp);
    if (alphaRow != nullptr) alphaRow[f.left + x] = v == f.transparent ? 0 : 255;
  }
}

bool LoadGif(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  GifFrame f;
  if (!OpenFrame(file, f, error)) return false;
  const uint32_t width = f.width;
  const uint32_t height = f.height;
  if (!decode::WithinBudget(control, decode::WholeBytes(width, height, f.bpp, f.Alpha()), "gif",
                            error)) {
    return false;
  }
  // Rows come zeroed; the alpha plane starts opaque, or transparent where the frame leaves
  // screen uncovered.
  if (decode::CreateImage(image, width, height, f.bpp, error) == nullptr) return false;
  image.SetPalette(f.palette.data(), static_cast<uint32_t>(f.palette.size()));
  if (f.Alpha()) {
    if (Result<void> alpha = image.AlphaCreate(); !alpha) {
      error = "gif: " + alpha.error().detail;
      return false;
    }
  }
  uint8_t* alphaPlane = image.GetAlpha();
  if (!f.covers) std::memset(alphaPlane, 0, size_t{width} * height);

  if (f.frameWidth == 0 || f.frameHeight == 0) return true;  // a screen with nothing on it

  // Row order of the four interlace passes.
  static constexpr uint32_t kStart[] = {0, 4, 2, 1};
  static constexpr uint32_t kStep[] = {8, 8, 4, 2};
  std::vector<GifPixelType> line(f.frameWidth);
  const int passes = f.interlaced ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const uint32_t start = f.interlaced ? kStart[pass] : 0;
    const uint32_t step = f.interlaced ? kStep[pass] : 1;
    for (uint32_t y = start; y < f.frameHeight; y += step) {
      if (decode::ShouldStop(control, error)) return false;
      if (DGifGetLine(f.gif.get(), line.data(), static_cast<int>(f.frameWidth)) == GIF_ERROR) {
        error = LineError(f.gif->Error, f.reader, f.top + y);
        image.Destroy();
        return false;
      }
      const uint32_t stored = height - 1 - (f.top + y);
      PlaceLine(f, line.data(), image.GetBits(stored),
                alphaPlane != nullptr ? alphaPlane + size_t{stored} * width : nullptr);
    }
  }
  return true;
}

// A frame that is not interlaced, band by band: its lines are decoded as the bands reach them
// and placed on the screen; the screen around it is background (index 0, transparent where
// uncovered) and costs nothing to keep. The first line is decoded on opening, so that a file
// whose load fails there fails here too; a later line that cannot be decoded fails the band
// that needs it, at its row.
class GifBandReader final : public decode::TextBandReader {
 public:
  // giflib reads from memory: the file (compressed, so small beside its pixels) is read in
  // whole and kept for the reader's life.
  bool Open(ByteSource& source, BandHeader& header, std::string& error) {
    if (!ReadHead(source, 0, file_, error)) {
      error = "gif: " + error;
      return false;
    }
    if (!OpenFrame(file_, f_, error)) return false;
    header.width = f_.width;
    header.height = f_.height;
    header.bpp = f_.bpp;
    header.palette = f_.palette;
    header.alpha = f_.Alpha();
    if (f_.frameWidth == 0 || f_.frameHeight == 0) return true;
    line_.resize(f_.frameWidth);
    if (!NextLine()) {
      error = LineError(f_.gif->Error, f_.reader, f_.top);
      return false;
    }
    return true;
  }

  bool Interlaced() const { return f_.interlaced; }

  bool DecodeRows(uint32_t firstRow, Image& band, std::string& error,
                  uint32_t& failedRow) override {
    const uint32_t rows = band.GetHeight();
    const uint32_t width = band.GetWidth();
    uint8_t* alpha = band.GetAlpha();
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t y = firstRow + r;
      const uint32_t stored = rows - 1 - r;
      uint8_t* alphaRow = alpha != nullptr ? alpha + size_t{stored} * width : nullptr;
      if (alphaRow != nullptr && !f_.covers) std::memset(alphaRow, 0, width);
      if (y < f_.top || y >= f_.top + f_.frameHeight) continue;
      if (!haveLine_) {
        error = LineError(f_.gif->Error, f_.reader, y);
        failedRow = y;
        return false;
      }
      PlaceLine(f_, line_.data(), band.GetBits(stored), alphaRow);
      if (y + 1 < f_.top + f_.frameHeight) NextLine();
    }
    return true;
  }

 private:
  bool NextLine() {
    haveLine_ =
        DGifGetLine(f_.gif.get(), line_.data(), static_cast<int>(f_.frameWidth)) != GIF_ERROR;
    return haveLine_;
  }

  std::vector<uint8_t> file_;  // before f_, whose decoder reads it
  GifFrame f_;
  std::vector<GifPixelType> line_;
  bool haveLine_ = false;
};

std::unique_ptr<BandReader> OpenGifBands(ByteSource& source, BandHeader& header,
                                         std::string& error, const DecodeControl&) {
  auto reader = std::make_unique<GifBandReader>();
  if (!reader->Open(source, header, error)) return nullptr;
  if (reader->Interlaced()) {
    header = {};
    return nullptr;  // decoded whole: its rows come in four passes
  }
  return reader;
}

}  // namespace

const Decoder kGifDecoder = {"gif", TestGif, decode::Reported<LoadGif>,
                             decode::ReportedBands<OpenGifBands>};

}  // namespace karvelo
