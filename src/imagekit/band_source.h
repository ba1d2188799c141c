// BandSource: a source image decoded one band of rows at a time, top to bottom, so that a map
// of any size is cut in the memory of one band. Open reads the header (size, depth, palette,
// alpha); ReadBand then decodes the next rows into a band bitmap. Formats whose layout allows
// it stream (JPEG baseline, non-interlaced PNG, TIFF strips and tiles, BMP, PCX, TGA); the
// rest (interlaced PNG, progressive JPEG, GIF, ICO, WBMP, metafiles) are decoded whole on Open
// and handed out band by band from that one bitmap.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "imagekit/decoders/band_reader.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/georeference.h"
#include "imagekit/image.h"
#include "imagekit/source_file.h"

namespace karvelo {

class BandSource {
 public:
  BandSource();
  ~BandSource();
  BandSource(const BandSource&) = delete;
  BandSource& operator=(const BandSource&) = delete;

  // Recognises the file by content in the order Image::Load uses and reads its header. Fails
  // as Image::Load does when the file cannot be read, no decoder accepts it, or a format
  // decoded whole fails (a bitmap past 4 GiB is refused with its size named). The file is
  // read with ordinary reads, a band's worth at a time: a file cut short, rewritten or
  // replaced while it is read makes ReadBand fail with the cause, never a signal. With
  // `wholeImage` every format is decoded whole, as Image::Load does, and handed out in bands.
  // `stop` (null = never), which must outlive the source, is polled while a format is decoded
  // whole and once per band: when it is set, Open or ReadBand gives up early and returns
  // fails with kStopped, and Stopped() is true.
  Result<void> Open(const std::string& path, bool wholeImage = false,
                    const std::atomic<bool>* stop = nullptr);
  // The same on bytes that outlive the source.
  Result<void> OpenBytes(ByteView bytes, bool wholeImage = false,
                         const std::atomic<bool>* stop = nullptr);
  void Close();

  // The memory budget (bytes) of the next Open: a picture decoded whole must fit it, and a
  // band a quarter of it (the run holds a band while the next is decoded, beside the
  // picture). DecodeControl::kDefaultMemoryBudget until set.
  void SetMemoryBudget(uint64_t bytes) { memoryBudget_ = bytes; }
  uint64_t MemoryBudget() const { return memoryBudget_; }

  uint32_t GetWidth() const { return header_.width; }
  uint32_t GetHeight() const { return header_.height; }
  uint32_t BitsPerPixel() const { return header_.bpp; }
  const RgbQuad* GetPalette() const {
    return header_.palette.empty() ? nullptr : header_.palette.data();
  }
  uint32_t GetPaletteSize() const { return static_cast<uint32_t>(header_.palette.size() * 4); }
  bool HasAlpha() const { return header_.alpha; }
  // Where the file itself says its pixels lie (a GeoTIFF's keys); nothing when it says not.
  const std::optional<GeoReference>& Georeference() const { return header_.georeference; }
  // True when bands are decoded as they are asked for; false when the image was decoded whole.
  bool IsStreaming() const { return reader_ != nullptr; }

  // Makes `band` a bitmap of `rows` rows with the source's width, depth and palette (and alpha
  // plane), holding source rows firstRow .. firstRow + rows - 1. Bands must be asked for top
  // to bottom without gaps. Fails on a band that cannot be made, and on damage part-way (data
  // that ends early or that the decoder had to repair), or when the file changed since it was
  // opened (checked after every band), after which GetFailedRow tells the first row not
  // decoded; the source then gives no more bands, and every later ReadBand fails the same.
  Result<void> ReadBand(uint32_t firstRow, uint32_t rows, Image& band);

  uint32_t GetFailedRow() const { return failedRow_; }
  // True when the last Open or ReadBand gave up because the stop flag was set; no band
  // comes after.
  bool Stopped() const { return stopped_; }

 private:
  Result<void> Fail(Error error);
  Result<void> FailStopped();
  void Reset(const std::atomic<bool>* stop);
  Result<void> OpenSource(bool wholeImage);
  Result<void> OpenWhole(const DecodeControl& control);
  void ReadGeoreferenceOfWhole(const DecodeControl& control);
  Result<std::unique_ptr<BandReader>> OpenReader(const Decoder& decoder, BandHeader& header,
                                                 const DecodeControl& control, bool& outOfMemory);
  Result<void> CheckBand(uint32_t firstRow, uint32_t rows) const;
  Result<void> MakeBand(uint32_t firstRow, uint32_t rows, Image& band) const;
  void CopyWholeRows(uint32_t firstRow, uint32_t rows, Image& band) const;
  Result<void> ReadStreamingRows(uint32_t firstRow, uint32_t rows, Image& band);

  std::unique_ptr<ByteSource> source_;  // outlives reader_, which reads from it
  ByteView bytes_;                      // the bytes of OpenBytes, else empty
  BandHeader header_;
  std::unique_ptr<BandReader> reader_;
  Image whole_;  // the decoded image of a format decoded whole
  uint32_t nextRow_ = 0;
  bool open_ = false;
  bool stopped_ = false;
  const std::atomic<bool>* stop_ = nullptr;
  uint64_t memoryBudget_ = DecodeControl::kDefaultMemoryBudget;
  uint32_t failedRow_ = 0;
  std::optional<Error> failure_;  // what ended the source, repeated by every later ReadBand
  std::string path_;              // the file of Open, named by its errors; empty for OpenBytes
};

// Decodes the whole of `bytes` into `image` by content, as Image::Load does with a file. When
// `control` says stop, gives up with kStopped (control.Stopped() is then true).
Result<void> DecodeBytes(ByteView bytes, Image& image,
                         const DecodeControl& control = DecodeControl());

// Reads the first min(size, `limit`) bytes of `source`, or (`limit` 0) all of it and checks
// that the file is still the one opened. Fails naming `path`.
Result<void> ReadSource(ByteSource& source, const std::string& path, std::vector<uint8_t>& bytes,
                        size_t limit = 0);

}  // namespace karvelo
