// PCX (versions 0–5), RLE or uncompressed:
// - 1 bit, 1 plane: 1-bit black and white;
// - 1 bit in 2–4 planes, 2 bits and 4 bits in 1 plane: 4-bit with the header's 16-colour
//   palette (the standard EGA colours when the header's palette is empty);
// - 8 bits, 1 plane: 8-bit with the 256-colour palette after the 0x0C marker at the end of
//   the file (a gray ramp when there is none);
// - 8 bits, 3 planes: 24-bit; 4 planes: 24-bit with an alpha plane.
// Runs may cross scan lines, as some writers make them. Scan lines are read from the source a
// buffer at a time; a stream that ends before the last line is damage: the load fails, and
// band-wise the band that meets it fails at its row.
#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <vector>

#include "imagekit/decoders/band_reader.h"
#include "imagekit/decoders/decode_support.h"
#include "imagekit/source_file.h"

namespace karvelo {
namespace {

constexpr size_t kHeaderSize = 128;
constexpr size_t kVgaPaletteSize = 769;  // 0x0C + 256 × RGB
// A run of 63 bytes costs 2 bytes.
constexpr uint64_t kRleBytesPerByte = 32;

constexpr uint8_t kEgaPalette[16][3] = {
    {0, 0, 0},     {0, 0, 170},     {0, 170, 0},    {0, 170, 170},  {170, 0, 0},   {170, 0, 170},
    {170, 85, 0},  {170, 170, 170}, {85, 85, 85},   {85, 85, 255},  {85, 255, 85}, {85, 255, 255},
    {255, 85, 85}, {255, 85, 255},  {255, 255, 85}, {255, 255, 255}};

struct Header {
  uint8_t version, encoding, bits, planes;
  uint32_t width, height, bytesPerLine;
};

bool Supported(uint32_t bits, uint32_t planes) {
  return (bits == 1 && planes >= 1 && planes <= 4) || ((bits == 2 || bits == 4) && planes == 1) ||
         (bits == 8 && (planes == 1 || planes == 3 || planes == 4));
}

bool ParseHeader(ByteView file, Header& h) {
  if (file.size() < kHeaderSize || file[0] != 0x0A) return false;
  const uint8_t* p = file.data();
  h.version = p[1];
  h.encoding = p[2];
  h.bits = p[3];
  h.planes = p[65];
  const uint16_t xMin = decode::Le16(p + 4), yMin = decode::Le16(p + 6);
  const uint16_t xMax = decode::Le16(p + 8), yMax = decode::Le16(p + 10);
  h.bytesPerLine = decode::Le16(p + 66);
  if (h.version > 5 || h.version == 1 || h.encoding > 1) return false;
  if (!Supported(h.bits, h.planes) || xMax < xMin || yMax < yMin) return false;
  h.width = xMax - xMin + 1u;
  h.height = yMax - yMin + 1u;
  return h.bytesPerLine != 0 && h.bytesPerLine >= (uint64_t{h.width} * h.bits + 7) / 8;
}

bool TestPcx(const SourceHead& head) {
  const ByteView file = head.bytes;
  Header h;
  return ParseHeader(file, h);
}

// Fills `line` from the stream; a run left over continues into the next line.
struct RleReader {
  std::optional<SourceCursor> data;
  uint32_t runLeft = 0;
  uint8_t runValue = 0;
  bool rle = true;

  bool Read(uint8_t* line, size_t size, std::string& error) {
    size_t i = 0;
    while (i < size) {
      if (runLeft > 0) {
        const size_t n = std::min<size_t>(runLeft, size - i);
        std::memset(line + i, runValue, n);
        i += n;
        runLeft -= static_cast<uint32_t>(n);
        continue;
      }
      if (!rle) return data->Read(line + i, size - i, error);
      uint8_t b = 0;
      if (!data->Next(b, error)) return false;
      if (b >= 0xC0) {
        runLeft = b & 0x3F;
        if (!data->Next(runValue, error)) return false;
      } else {
        line[i++] = b;
      }
    }
    return true;
  }
};

// What the header decides, and the scan lines read in order (PCX is always top-down).
class PcxPixels {
 public:
  bool Open(ByteSource& source, std::string& error) {
    uint8_t head[kHeaderSize] = {};
    if (source.Size() < kHeaderSize || !source.Read(0, kHeaderSize, head, error) ||
        !ParseHeader(ByteView(head, kHeaderSize), h_)) {
      error = "pcx: not a supported pcx file";
      return false;
    }
    const uint64_t dataSize = source.Size() - kHeaderSize;
    const uint64_t lineBytes = uint64_t{h_.bytesPerLine} * h_.planes;
    const uint64_t total = lineBytes * h_.height;
    const uint64_t backed = h_.encoding == 1 ? dataSize * kRleBytesPerByte : dataSize;
    if (total > backed + lineBytes) {
      // Uncompressed lines are as long in the file as decoded: a short file is one cut short.
      error = h_.encoding == 1 ? "pcx: dimensions exceed what the file can hold"
                               : decode::EndsEarlyText("pcx", dataSize / lineBytes);
      return false;
    }
    if (!decode::PixelBudgetOk(h_.width, h_.height, dataSize, 0, "pcx", error)) return false;

    direct_ = h_.bits == 8 && h_.planes >= 3;
    outBpp_ = direct_ ? 24 : (h_.bits == 8 ? 8 : (h_.bits == 1 && h_.planes == 1) ? 1 : 4);
    alpha_ = h_.planes == 4 && direct_;
    RgbQuad palette[256] = {};
    if (outBpp_ == 1) {
      palette[1] = decode::Rgb(255, 255, 255);
      palette_ = decode::FullPalette(1, palette, 2);
    } else if (outBpp_ == 4) {
      const uint8_t* p = head + 16;
      const bool empty = std::all_of(p, p + 48, [](uint8_t b) { return b == 0; });
      for (int i = 0; i < 16; ++i) {
        const uint8_t* c = empty ? kEgaPalette[i] : p + 3 * i;
        palette[i] = decode::Rgb(c[0], c[1], c[2]);
      }
      palette_ = decode::FullPalette(4, palette, 16);
    } else if (outBpp_ == 8) {
      uint8_t vga[kVgaPaletteSize] = {};
      const bool there = source.Size() >= kHeaderSize + kVgaPaletteSize;
      if (there &&
          !source.Read(source.Size() - kVgaPaletteSize, kVgaPaletteSize, vga, error)) {
        error = "pcx: " + error;
        return false;
      }
      if (there && vga[0] == 0x0C) {
        for (int i = 0; i < 256; ++i) {
          const uint8_t* c = vga + 1 + 3 * i;
          palette[i] = decode::Rgb(c[0], c[1], c[2]);
        }
        palette_ = decode::FullPalette(8, palette, 256);
      } else {
        palette_ = decode::GrayRamp(256);
      }
    }
    line_.resize(lineBytes);
    reader_.data.emplace(source, kHeaderSize);
    reader_.rle = h_.encoding == 1;
    return true;
  }

  const Header& header() const { return h_; }
  uint32_t OutBpp() const { return outBpp_; }
  bool Alpha() const { return alpha_; }
  const std::vector<RgbQuad>& Palette() const { return palette_; }

  // The next scan line into a bitmap row (and alpha row, nullptr without alpha). False with
  // the cause when the source does not hold it.
  bool DecodeRow(uint8_t* row, uint8_t* alphaRow, std::string& error) {
    if (!reader_.Read(line_.data(), line_.size(), error)) {
      error = error == kSourceEndsEarlyText ? decode::EndsEarlyText("pcx", nextRow_)
                                            : "pcx: " + error;
      return false;
    }
    ++nextRow_;
    const uint32_t width = h_.width;
    const uint32_t bpl = h_.bytesPerLine;
    const uint8_t* line = line_.data();
    if (direct_) {
      for (uint32_t x = 0; x < width; ++x) {
        row[3 * x] = line[2 * bpl + x];
        row[3 * x + 1] = line[bpl + x];
        row[3 * x + 2] = line[x];
      }
      if (alphaRow != nullptr) std::memcpy(alphaRow, line + 3 * bpl, width);
    } else if (h_.planes > 1) {  // bit planes: plane p gives bit p of the index
      for (uint32_t x = 0; x < width; ++x) {
        uint32_t index = 0;
        for (uint32_t p = 0; p < h_.planes; ++p) {
          index |= ((line[p * bpl + x / 8] >> (7 - x % 8)) & 1u) << p;
        }
        row[x / 2] = (x & 1) ? static_cast<uint8_t>((row[x / 2] & 0xF0) | index)
                             : static_cast<uint8_t>((row[x / 2] & 0x0F) | (index << 4));
      }
    } else if (h_.bits == 2) {
      for (uint32_t x = 0; x < width; ++x) {
        const uint32_t index = (line[x / 4] >> (6 - 2 * (x % 4))) & 3u;
        row[x / 2] = (x & 1) ? static_cast<uint8_t>((row[x / 2] & 0xF0) | index)
                             : static_cast<uint8_t>((row[x / 2] & 0x0F) | (index << 4));
      }
    } else {
      std::memcpy(row, line, (size_t{width} * h_.bits + 7) / 8);
    }
    return true;
  }

 private:
  Header h_{};
  bool direct_ = false;
  uint32_t outBpp_ = 0;
  bool alpha_ = false;
  std::vector<RgbQuad> palette_;
  std::vector<uint8_t> line_;
  RleReader reader_;
  uint32_t nextRow_ = 0;  // counted from the top
};

bool LoadPcx(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  MemorySource source(file);
  PcxPixels pixels;
  if (!pixels.Open(source, error)) return false;
  const uint32_t width = pixels.header().width;
  const uint32_t height = pixels.header().height;
  if (!decode::WithinBudget(control,
                            decode::WholeBytes(width, height, pixels.OutBpp(), pixels.Alpha()),
                            "pcx", error) ||
      !decode::CreateImageWith(image, width, height, pixels.OutBpp(), pixels.Palette(),
                               pixels.Alpha(), "pcx", error)) {
    return false;
  }
  uint8_t* alpha = image.GetAlpha();
  for (uint32_t y = 0; y < height; ++y) {
    if (decode::ShouldStop(control, error)) return false;
    const uint32_t stored = height - 1 - y;
    if (!pixels.DecodeRow(image.GetBits(stored),
                          alpha != nullptr ? alpha + size_t{stored} * width : nullptr, error)) {
      image.Destroy();
      return false;
    }
  }
  if (alpha != nullptr &&
      std::all_of(alpha, alpha + size_t{width} * height, [](uint8_t a) { return a == 0; })) {
    image.AlphaDelete();
  }
  return true;
}

class PcxBandReader final : public decode::TextBandReader {
 public:
  bool Open(ByteSource& source, BandHeader& header, std::string& error) {
    if (!pixels_.Open(source, error)) return false;
    header.width = pixels_.header().width;
    header.height = pixels_.header().height;
    header.bpp = pixels_.OutBpp();
    header.palette = pixels_.Palette();
    header.alpha = pixels_.Alpha();
    return true;
  }

  bool DecodeRows(uint32_t firstRow, Image& band, std::string& error,
                  uint32_t& failedRow) override {
    const uint32_t rows = band.GetHeight();
    const uint32_t width = band.GetWidth();
    uint8_t* alpha = band.GetAlpha();
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t stored = rows - 1 - r;
      if (!pixels_.DecodeRow(band.GetBits(stored),
                             alpha != nullptr ? alpha + size_t{stored} * width : nullptr, error)) {
        failedRow = firstRow + r;
        return false;
      }
    }
    return true;
  }

 private:
  PcxPixels pixels_;
};

std::unique_ptr<BandReader> OpenPcxBands(ByteSource& source, BandHeader& header,
                                         std::string& error, const DecodeControl&) {
  auto reader = std::make_unique<PcxBandReader>();
  if (!reader->Open(source, header, error)) return nullptr;
  return reader;
}

}  // namespace

const Decoder kPcxDecoder = {"pcx", TestPcx, decode::Reported<LoadPcx>,
                             decode::ReportedBands<OpenPcxBands>};

}  // namespace karvelo
