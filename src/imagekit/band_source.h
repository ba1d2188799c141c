// BandSource: a source image decoded one band of rows at a time, top to bottom, so that a map
// of any size is cut in the memory of one band. Open reads the header (size, depth, palette,
// alpha); ReadBand then decodes the next rows into a band bitmap. Formats whose layout allows
// it stream (JPEG baseline, non-interlaced PNG, TIFF strips and tiles, BMP, PCX, TGA); the
// rest (interlaced PNG, progressive JPEG, GIF, ICO, WBMP, metafiles) are decoded whole on Open
// and handed out band by band from that one bitmap.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "imagekit/decoders/band_reader.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "imagekit/mapped_file.h"

namespace karvelo {

class BandSource {
 public:
  BandSource();
  ~BandSource();
  BandSource(const BandSource&) = delete;
  BandSource& operator=(const BandSource&) = delete;

  // Recognises the file by content in the order Image::Load uses and reads its header. False
  // with a last-error text when the file cannot be read, no decoder accepts it, or a format
  // decoded whole fails (a bitmap past 4 GiB is refused with its size named). With
  // `wholeImage` every format is decoded whole, as Image::Load does, and handed out in bands.
  bool Open(const std::string& path, bool wholeImage = false);
  // The same on bytes that outlive the source.
  bool OpenBytes(ByteView bytes, bool wholeImage = false);
  void Close();

  uint32_t GetWidth() const { return header_.width; }
  uint32_t GetHeight() const { return header_.height; }
  uint32_t GetBpp() const { return header_.bpp; }
  const RgbQuad* GetPalette() const {
    return header_.palette.empty() ? nullptr : header_.palette.data();
  }
  uint32_t GetPaletteSize() const { return static_cast<uint32_t>(header_.palette.size() * 4); }
  bool HasAlpha() const { return header_.alpha; }
  // True when bands are decoded as they are asked for; false when the image was decoded whole.
  bool IsStreaming() const { return reader_ != nullptr; }

  // Makes `band` a bitmap of `rows` rows with the source's width, depth and palette (and alpha
  // plane), holding source rows firstRow .. firstRow + rows - 1. Bands must be asked for top
  // to bottom without gaps. False with a last-error text on a band that cannot be made, and
  // on damage part-way, after which GetFailedRow tells the first row not decoded; the source
  // then gives no more bands.
  bool ReadBand(uint32_t firstRow, uint32_t rows, Image& band);

  const std::string& GetLastError() const { return lastError_; }
  uint32_t GetFailedRow() const { return failedRow_; }

 private:
  bool Fail(std::string text);
  bool OpenWhole(ByteView bytes);

  MappedFile file_;
  BandHeader header_;
  std::unique_ptr<BandReader> reader_;
  Image whole_;  // the decoded image of a format decoded whole
  uint32_t nextRow_ = 0;
  bool failed_ = false;
  bool open_ = false;
  uint32_t failedRow_ = 0;
  std::string lastError_;
};

// Decodes the whole of `bytes` into `image` by content, as Image::Load does with a file.
bool DecodeBytes(ByteView bytes, Image& image, std::string& error);

}  // namespace karvelo
