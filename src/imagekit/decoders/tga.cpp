// TGA (Truevision): uncompressed and RLE; colour-mapped (8-bit indices into a 15/16/24/32-bit
// map, which becomes an 8-bit palette; map alpha is not kept), gray (8 bits, or 16 with
// alpha), and true colour at 15/16/24/32 bits (24-bit image; an alpha plane when the header's
// alpha-bit count says the pixels carry alpha, dropped when it is 0 everywhere). Bottom-left
// and top-left origins, and right-to-left rows.
//
// TGA has no signature, so the test checks every header field against the few values real
// files use; otherwise it would claim files meant for the decoders after it. The colour-map
// fields count only when a map is present (map type 1): writers leave stray values in them
// otherwise. A true-colour file that carries a map skips it.
//
// Pixels are read from the source a row (uncompressed) or a buffer (RLE) at a time. Pixel data
// that ends before the last row is damage: the load fails, and band-wise the band that meets
// it fails at its row.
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

bool TestTga(const SourceHead& head) {
  const ByteView file = head.bytes;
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
  return h.dataOffset() < head.fileSize;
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

// What the header decides, and the pixel stream read in file order. RLE packets may run
// across rows.
class TgaPixels {
 public:
  bool Open(ByteSource& source, std::string& error) {
    source_ = &source;
    uint8_t head[kHeaderSize] = {};
    if (source.Size() < kHeaderSize || !source.Read(0, kHeaderSize, head, error) ||
        !TestTga(SourceHead(ByteView(head, kHeaderSize), source.Size()))) {
      error = "tga: not a supported tga file";
      return false;
    }
    h_ = ReadHeader(head);
    dataOffset_ = h_.dataOffset();
    const uint64_t dataSize = source.Size() - dataOffset_;
    if (!decode::PixelBudgetOk(h_.width, h_.height, dataSize, h_.rle() ? kRlePixelsPerByte : 0,
                               "tga", error)) {
      return false;
    }
    indexed_ = h_.colourMapped() || h_.gray();
    alpha_ =
        (h_.gray() && h_.depth == 16 && h_.alphaBits() == 8) || (!indexed_ && h_.alphaBits() > 0);
    bytes_ = h_.pixelBytes();
    if (h_.colourMapped()) {
      palette_.assign(256, RgbQuad{});
      const uint32_t entryBytes = (h_.mapBits + 7) / 8;
      std::vector<uint8_t> map(h_.mapBytes());
      if (!source.Read(kHeaderSize + h_.idLength, map.size(), map.data(), error)) {
        error = "tga: " + error;
        return false;
      }
      for (uint32_t i = 0; i < h_.mapLength; ++i) {
        uint8_t c[4];
        ToBgra(map.data() + i * entryBytes, entryBytes, c);
        palette_[h_.mapFirst + i] = RgbQuad{c[0], c[1], c[2], 0};
      }
    } else if (h_.gray()) {
      palette_ = decode::GrayRamp(256);
    }
    line_.resize(size_t{h_.width} * bytes_);
    cursor_.emplace(source, dataOffset_);
    return true;
  }

  const Header& header() const { return h_; }
  uint32_t Bpp() const { return indexed_ ? 8 : 24; }
  bool Alpha() const { return alpha_; }
  bool TopDown() const { return (h_.descriptor & 0x20) != 0; }
  const std::vector<RgbQuad>& Palette() const { return palette_; }

  // Uncompressed pixels lie at a fixed place: the stream can start at any file row.
  void SeekRow(uint32_t fileRow) { row_ = fileRow; }

  // Where the RLE stream stands between two rows; a stream resumes from any such state.
  struct StreamState {
    uint64_t pos = 0;
    uint32_t packetLeft = 0;
    bool packetIsRun = false;
    uint8_t runPixel[4] = {};
  };
  StreamState State() const {
    StreamState s{cursor_->Position(), packetLeft_, packetIsRun_, {}};
    std::memcpy(s.runPixel, runPixel_, sizeof runPixel_);
    return s;
  }
  void Resume(const StreamState& s) {
    cursor_->Seek(s.pos);
    packetLeft_ = s.packetLeft;
    packetIsRun_ = s.packetIsRun;
    std::memcpy(runPixel_, s.runPixel, sizeof runPixel_);
  }

  // The next file row into `row` and `alphaRow` (nullptr without alpha; `row` nullptr: the row
  // is only passed over). False with the cause when the source does not hold the row.
  bool DecodeRow(uint8_t* row, uint8_t* alphaRow, std::string& error) {
    const uint32_t width = h_.width;
    const bool rightToLeft = (h_.descriptor & 0x10) != 0;
    if (!h_.rle()) {
      if (row == nullptr) {
        ++row_;
        return true;
      }
      const bool read = source_->Read(dataOffset_ + uint64_t{row_} * line_.size(), line_.size(),
                                      line_.data(), error);
      ++row_;
      if (!read) {
        error = "tga: " + error;
        return false;
      }
    } else if (!ReadRleRow(error)) {
      error = "tga: " + error;
      return false;
    }
    if (row == nullptr) return true;
    for (uint32_t k = 0; k < width; ++k) {
      const uint8_t* px = line_.data() + size_t{k} * bytes_;
      const uint32_t x = rightToLeft ? width - 1 - k : k;
      if (indexed_) {
        row[x] = px[0];
        if (alphaRow != nullptr) alphaRow[x] = px[1];
      } else {
        uint8_t c[4];
        ToBgra(px, bytes_, c);
        row[3 * x] = c[0];
        row[3 * x + 1] = c[1];
        row[3 * x + 2] = c[2];
        if (alphaRow != nullptr) alphaRow[x] = c[3];
      }
    }
    return true;
  }

 private:
  // The next row's pixels, in file order, into line_.
  bool ReadRleRow(std::string& error) {
    uint8_t* out = line_.data();
    for (uint32_t k = 0; k < h_.width; ++k, out += bytes_) {
      if (packetLeft_ == 0) {
        uint8_t head = 0;
        if (!cursor_->Next(head, error)) return false;
        packetLeft_ = (head & 0x7F) + 1u;
        packetIsRun_ = (head & 0x80) != 0;
        if (packetIsRun_ && !cursor_->Read(runPixel_, bytes_, error)) return false;
      }
      if (packetIsRun_) {
        std::memcpy(out, runPixel_, bytes_);
      } else if (!cursor_->Read(out, bytes_, error)) {
        return false;
      }
      --packetLeft_;
    }
    return true;
  }

  Header h_{};
  ByteSource* source_ = nullptr;
  uint64_t dataOffset_ = 0;
  std::optional<SourceCursor> cursor_;
  bool indexed_ = false;
  bool alpha_ = false;
  uint32_t bytes_ = 0;
  std::vector<RgbQuad> palette_;
  std::vector<uint8_t> line_;  // one row's pixels as stored
  uint32_t row_ = 0;           // uncompressed: the next file row
  uint32_t packetLeft_ = 0;
  bool packetIsRun_ = false;
  uint8_t runPixel_[4] = {};
};

bool LoadTga(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  MemorySource source(file);
  TgaPixels pixels;
  if (!pixels.Open(source, error)) return false;
  const uint32_t width = pixels.header().width;
  const uint32_t height = pixels.header().height;
  // The file need not hold every pixel (a short one fails at its first missing row), so its
  // size bounds nothing here: the budget does.
  if (!decode::WithinBudget(
          control, decode::WholeBytes(width, height, pixels.Bpp(), pixels.Alpha()), "tga", error) ||
      !decode::CreateImageWith(image, width, height, pixels.Bpp(), pixels.Palette(), pixels.Alpha(),
                               "tga", error)) {
    return false;
  }
  uint8_t* alphaPlane = image.GetAlpha();
  for (uint32_t i = 0; i < height; ++i) {
    if (decode::ShouldStop(control, error)) return false;
    const uint32_t stored = pixels.TopDown() ? height - 1 - i : i;
    uint8_t* alphaRow = alphaPlane != nullptr ? alphaPlane + size_t{stored} * width : nullptr;
    if (!pixels.DecodeRow(image.GetBits(stored), alphaRow, error)) {
      decode::NameEndRow(error, height - 1 - stored);
      image.Destroy();
      return false;
    }
  }
  if (alphaPlane != nullptr && std::all_of(alphaPlane, alphaPlane + size_t{width} * height,
                                           [](uint8_t a) { return a == 0; })) {
    image.AlphaDelete();
  }
  return true;
}

// Uncompressed files in either row order read each band's rows where they lie; top-down RLE
// files give their rows in band order. Bottom-up RLE puts the top band at the end of a stream
// of packets that run across rows: one forward pass on open records where the stream stands
// at every checkpoint row (and whether it holds every row: if not, the top rows are missing
// and the first band fails), and a band is decoded from the checkpoint at or below its bottom
// row.
class TgaBandReader final : public decode::TextBandReader {
 public:
  bool Open(ByteSource& source, BandHeader& header, std::string& error) {
    if (!pixels_.Open(source, error)) return false;
    header.width = pixels_.header().width;
    header.height = pixels_.header().height;
    header.bpp = pixels_.Bpp();
    header.palette = pixels_.Palette();
    header.alpha = pixels_.Alpha();
    if (pixels_.header().rle() && !pixels_.TopDown()) {
      // At most 1024 checkpoints (a TGA is at most 65535 rows), at least 64 rows apart.
      const uint32_t height = header.height;
      spacing_ = std::max<uint32_t>(64, height / 1024 + 1);
      for (uint32_t i = 0; i < height; ++i) {
        if (i % spacing_ == 0) checkpoints_.push_back(pixels_.State());
        if (!pixels_.DecodeRow(nullptr, nullptr, scanError_)) {
          decode::NameEndRow(scanError_, height - 1 - i);
          break;
        }
      }
      // A source that changed under the scan fails the open; one that ends early, the first
      // band.
      if (scanError_.find(kSourceChangedText) != std::string::npos) {
        error = scanError_;
        return false;
      }
    }
    return true;
  }

  bool DecodeRows(uint32_t firstRow, Image& band, std::string& error,
                  uint32_t& failedRow) override {
    const uint32_t rows = band.GetHeight();
    const uint32_t width = band.GetWidth();
    const uint32_t height = pixels_.header().height;
    uint8_t* alpha = band.GetAlpha();
    const auto alphaRow = [&](uint32_t stored) {
      return alpha != nullptr ? alpha + size_t{stored} * width : nullptr;
    };
    if (!checkpoints_.empty()) {
      if (!scanError_.empty()) {
        error = scanError_;
        failedRow = firstRow;
        return false;
      }
      // File rows low .. low + rows - 1 are the band's stored rows 0 .. rows - 1.
      const uint32_t low = height - firstRow - rows;
      const size_t at = std::min<size_t>(low / spacing_, checkpoints_.size() - 1);
      pixels_.Resume(checkpoints_[at]);
      for (uint32_t i = static_cast<uint32_t>(at * spacing_); i < low + rows; ++i) {
        const bool mine = i >= low;
        if (!pixels_.DecodeRow(mine ? band.GetBits(i - low) : nullptr,
                               mine ? alphaRow(i - low) : nullptr, error)) {
          decode::NameEndRow(error, height - 1 - i);
          failedRow = firstRow;
          return false;
        }
      }
      return true;
    }
    for (uint32_t r = 0; r < rows; ++r) {
      const uint32_t y = firstRow + r;
      if (!pixels_.header().rle()) pixels_.SeekRow(pixels_.TopDown() ? y : height - 1 - y);
      const uint32_t stored = rows - 1 - r;
      if (!pixels_.DecodeRow(band.GetBits(stored), alphaRow(stored), error)) {
        decode::NameEndRow(error, y);
        failedRow = y;
        return false;
      }
    }
    return true;
  }

 private:
  TgaPixels pixels_;
  uint32_t spacing_ = 64;
  std::vector<TgaPixels::StreamState> checkpoints_;
  std::string scanError_;  // why the forward pass stopped before the top row
};

std::unique_ptr<BandReader> OpenTgaBands(ByteSource& source, BandHeader& header,
                                         std::string& error, const DecodeControl&) {
  auto reader = std::make_unique<TgaBandReader>();
  if (!reader->Open(source, header, error)) return nullptr;
  return reader;
}

}  // namespace

const Decoder kTgaDecoder = {"tga", TestTga, decode::Reported<LoadTga>,
                             decode::ReportedBands<OpenTgaBands>};

}  // namespace karvelo
