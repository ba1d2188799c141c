// BMP: a 14-byte file header ("BM", file size, reserved, offset of the pixel data) and a
// device-independent bitmap; the subset read is listed in dib_reader.cpp. The pixel offset of
// the file header is used when it points inside the file, otherwise the rows are taken to
// follow the colour table.
#include "imagekit/decoders/band_reader.h"
#include "imagekit/decoders/decode_support.h"
#include "imagekit/decoders/dib_reader.h"
#include "imagekit/source_file.h"

namespace karvelo {
namespace {

constexpr size_t kFileHeaderSize = 14;

bool TestBmp(const SourceHead& head) {
  const ByteView file = head.bytes;
  if (file.size() < kFileHeaderSize + 12 || file[0] != 'B' || file[1] != 'M') return false;
  const uint32_t headerSize = decode::Le32(file.data() + kFileHeaderSize);
  return headerSize == 12 || (headerSize >= 16 && headerSize <= 124);
}

bool LoadBmp(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  if (!TestBmp(file)) {
    error = "bmp: not a bmp file";
    return false;
  }
  const size_t pixelOffset = decode::Le32(file.data() + 10);
  return decode::ReadDib({file, kFileHeaderSize, pixelOffset, false}, image, "bmp", error, control);
}

std::unique_ptr<BandReader> OpenBmpBands(ByteSource& source, BandHeader& header,
                                         std::string& error, const DecodeControl&) {
  // The file header, the largest information header, bit-field masks and colour table.
  constexpr size_t kHeadersAtMost = 2048;
  std::vector<uint8_t> head;
  if (!ReadHead(source, kHeadersAtMost, head, error)) {
    error = "bmp: " + error;
    return nullptr;
  }
  if (!TestBmp(SourceHead(head, source.Size()))) {
    error = "bmp: not a bmp file";
    return nullptr;
  }
  const size_t pixelOffset = decode::Le32(head.data() + 10);
  return decode::OpenDibBands({head, kFileHeaderSize, pixelOffset, false}, source, header, "bmp",
                              error);
}

}  // namespace

const Decoder kBmpDecoder = {"bmp", TestBmp, decode::Reported<LoadBmp>,
                             decode::ReportedBands<OpenBmpBands>};

}  // namespace karvelo
