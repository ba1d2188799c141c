// Band-wise against whole-image decoding, for every decoder that decodes band-wise: on any
// input, the bands give the whole image's rows and palette, or both fail (a decoder that
// repairs damage fails both ways alike).
#include <cstring>
#include <memory>
#include <string>

#include "fuzz_support.h"
#include "imagekit/decoders/band_reader.h"
#include "imagekit/source_file.h"

namespace {

using karvelo::BandHeader;
using karvelo::BandReader;
using karvelo::ByteView;
using karvelo::DecodeControl;
using karvelo::Decoder;
using karvelo::Image;

void Check(bool condition) {
  if (!condition) __builtin_trap();
}

constexpr uint64_t kMaxComparedPixels = uint64_t{1} << 22;

void Compare(const Decoder& decoder, ByteView bytes, uint32_t bandRows) {
  if (!decoder.test(bytes)) return;
  BandHeader header;
  karvelo::MemorySource source(bytes);
  const DecodeControl control(nullptr, karvelo::fuzzing::kFuzzMemoryBudget);
  karvelo::Result<std::unique_ptr<BandReader>> opened = decoder.openBands(source, header, control);
  if (opened && opened.value() == nullptr) return;  // a layout decoded whole
  // A row past what a band may take is refused band-wise only.
  if (!opened && opened.error().detail.find("memory budget") != std::string::npos) return;
  std::unique_ptr<BandReader> reader = opened ? std::move(opened.value()) : nullptr;
  // Every band of a large picture takes long; the size checks have been reached by now.
  if (reader && uint64_t{header.width} * header.height > kMaxComparedPixels) return;
  Image whole;
  const karvelo::Result<void> wholeLoaded = decoder.load(bytes, whole, control);
  const bool wholeOk = wholeLoaded.ok();
  // Past the budget a picture is only cut band-wise: nothing to compare with.
  if (!wholeOk && wholeLoaded.error().detail.find("memory budget") != std::string::npos) return;
  if (!reader) {
    // A header the band reader refuses, the whole load refuses too.
    Check(!wholeOk);
    return;
  }
  if (wholeOk) {
    Check(header.width == whole.GetWidth() && header.height == whole.GetHeight() &&
          header.bpp == whole.BitsPerPixel());
    Check(header.palette.size() == whole.GetNumColors());
    Check(header.palette.empty() ||
          std::memcmp(header.palette.data(), whole.GetPalette(), whole.GetPaletteSize()) == 0);
  }
  Image band;
  for (uint32_t first = 0; first < header.height; first += bandRows) {
    const uint32_t rows = std::min(bandRows, header.height - first);
    Check(band.Create(header.width, rows, header.bpp).ok());
    if (header.alpha) Check(band.AlphaCreate().ok());
    uint32_t failedRow = first;
    if (const karvelo::Result<void> read = reader->ReadRows(first, band, failedRow); !read) {
      Check(!read.error().detail.empty());
      Check(failedRow >= first && failedRow <= first + rows);
      Check(!wholeOk);
      return;
    }
    if (!wholeOk) continue;
    const uint32_t height = header.height;
    for (uint32_t r = 0; r < rows; ++r) {
      Check(std::memcmp(band.GetBits(rows - 1 - r), whole.GetBits(height - 1 - (first + r)),
                        whole.RowBytes()) == 0);
      if (whole.HasAlpha()) {
        Check(std::memcmp(band.GetAlpha() + size_t{rows - 1 - r} * header.width,
                          whole.GetAlpha() + size_t{height - 1 - (first + r)} * header.width,
                          header.width) == 0);
      }
    }
  }
  Check(wholeOk);  // every band decoded: the whole image must have decoded too
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  karvelo::fuzzing::CapImageSize();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  // The first byte picks the band height, so that bands meet strips, tiles and RLE rows at
  // every offset.
  const uint32_t bandRows = data[0] % 17 + 1;
  const ByteView bytes(data + 1, size - 1);
  for (const Decoder* decoder : karvelo::DecoderRegistry()) {
    if (decoder->openBands != nullptr) Compare(*decoder, bytes, bandRows);
  }
  return 0;
}
