// WBMP type 0 (wireless bitmap): a zero type, a zero fixed header byte, width and height as
// multi-byte integers (7 bits per byte, high bit = more follows), then rows of 1-bit pixels
// (1 = white) padded to whole bytes. The format has next to no signature, so the test is
// strict: no extension headers, no redundant leading groups in the integers, and a file no
// longer than its pixels. A shorter one is a WBMP cut short: recognised, so that the load
// can say so, and refused.
#include <cstring>

#include "imagekit/decoders/decode_support.h"

namespace karvelo {
namespace {

// Reads a multi-byte integer of at most 4 groups (28 bits). False when malformed.
bool ReadInt(ByteView file, size_t& pos, uint32_t& value) {
  value = 0;
  for (int groups = 0; groups < 4; ++groups) {
    if (pos >= file.size()) return false;
    const uint8_t b = file[pos++];
    if (groups == 0 && b == 0x80) return false;  // a leading zero group
    value = (value << 7) | (b & 0x7Fu);
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

struct Header {
  uint32_t width = 0, height = 0;
  size_t dataOffset = 0;
};

// `file` holds at least the header; `fileSize` is the whole file's.
bool ParseHeader(ByteView file, uint64_t fileSize, Header& h) {
  if (file.size() < 4 || file[0] != 0 || file[1] != 0) return false;
  size_t pos = 2;
  if (!ReadInt(file, pos, h.width) || !ReadInt(file, pos, h.height)) return false;
  if (h.width == 0 || h.height == 0) return false;
  h.dataOffset = pos;
  const uint64_t rowBytes = (uint64_t{h.width} + 7) / 8;
  return rowBytes * h.height >= fileSize - pos;
}

bool TestWbmp(const SourceHead& head) {
  const ByteView file = head.bytes;
  Header h;
  return ParseHeader(file, head.fileSize, h);
}

bool LoadWbmp(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  Header h;
  if (!ParseHeader(file, file.size(), h)) {
    error = "wbmp: not a type 0 wbmp file of the right length";
    return false;
  }
  const size_t rowBytes = (size_t{h.width} + 7) / 8;
  const uint64_t wholeRows = (file.size() - h.dataOffset) / rowBytes;
  if (wholeRows < h.height) {
    error = decode::EndsEarlyText("wbmp", wholeRows);
    return false;
  }
  if (!decode::PixelBudgetOk(h.width, h.height, file.size(), 0, "wbmp", error) ||
      !decode::WithinBudget(control, decode::WholeBytes(h.width, h.height, 1, false), "wbmp",
                            error) ||
      decode::CreateImage(image, h.width, h.height, 1, error) == nullptr) {
    return false;
  }
  const RgbQuad palette[2] = {decode::Rgb(0, 0, 0), decode::Rgb(255, 255, 255)};
  image.SetPalette(palette, 2);
  for (uint32_t y = 0; y < h.height; ++y) {
    if (y % 16 == 0 && decode::ShouldStop(control, error)) return false;
    std::memcpy(image.GetBits(h.height - 1 - y), file.data() + h.dataOffset + y * rowBytes, rowBytes);
  }
  return true;
}

}  // namespace

const Decoder kWbmpDecoder = {"wbmp", TestWbmp, decode::Reported<LoadWbmp>};

}  // namespace karvelo
