// ICO and CUR: a directory of images, each a device-independent bitmap (1/4/8/24/32 bits,
// XOR bitmap then AND mask; read by the BMP decoder's DIB reader) or a complete PNG file.
// The largest image is decoded, the deepest among equal sizes; the sizes and depths are taken
// from the images themselves, since directory entries often disagree with them. When that
// image cannot be decoded the next best is tried: each distinct image once, and only a few
// failures before the icon is given up. An image whose data ends early is damage, not a
// reason to show another: it fails the icon.
#include <algorithm>
#include <cstring>
#include <vector>

#include "imagekit/decoders/decode_support.h"
#include "imagekit/decoders/dib_reader.h"

namespace karvelo {
namespace {

constexpr size_t kHeaderSize = 6;
constexpr size_t kEntrySize = 16;
// Images that may fail before the icon is given up: each failure may cost a full decode.
constexpr uint32_t kMaxFailures = 4;
constexpr uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

struct Candidate {
  ByteView bytes;
  bool png = false;
  uint64_t area = 0;
  uint32_t depth = 0;
  uint32_t width = 0, height = 0;  // of a bitmap entry
  size_t order = 0;
};

bool TestIco(const SourceHead& head) {
  const ByteView file = head.bytes;
  if (file.size() < kHeaderSize + kEntrySize) return false;
  const uint16_t type = decode::Le16(file.data() + 2);
  const uint16_t count = decode::Le16(file.data() + 4);
  if (decode::Le16(file.data()) != 0 || (type != 1 && type != 2) || count == 0) return false;
  const size_t directoryEnd = kHeaderSize + size_t{count} * kEntrySize;
  if (directoryEnd > file.size()) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = file.data() + kHeaderSize + i * kEntrySize;
    const uint32_t size = decode::Le32(e + 8);
    const uint32_t offset = decode::Le32(e + 12);
    if (size == 0 || offset < directoryEnd || offset >= head.fileSize) return false;
  }
  return true;
}

// Size and depth of a PNG from its header chunk.
bool PeekPng(ByteView png, Candidate& c) {
  if (png.size() < 33 || std::memcmp(png.data() + 12, "IHDR", 4) != 0) return false;
  const uint32_t width = decode::Be32(png.data() + 16);
  const uint32_t height = decode::Be32(png.data() + 20);
  const uint32_t bitDepth = png[24];
  static constexpr uint32_t kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
  const uint32_t colourType = png[25];
  if (colourType > 6 || kChannels[colourType] == 0) return false;
  c.area = uint64_t{width} * height;
  c.depth = colourType == 3 ? bitDepth : bitDepth * kChannels[colourType];
  return true;
}

// An entry that holds a PNG file, decoded as the PNG decoder does; its cause in `error`.
bool LoadPngEntry(ByteView bytes, Image& image, std::string& error, const DecodeControl& control) {
  Result<void> loaded = kPngDecoder.load(bytes, image, control);
  if (!loaded) error = loaded.error().detail;
  return loaded.ok();
}

bool LoadIco(ByteView file, Image& image, std::string& error, const DecodeControl& control) {
  if (!TestIco(file)) {
    error = "ico: not an icon file";
    return false;
  }
  const uint16_t count = decode::Le16(file.data() + 4);
  std::vector<Candidate> candidates;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* e = file.data() + kHeaderSize + i * kEntrySize;
    const size_t offset = decode::Le32(e + 12);
    const size_t size = std::min<size_t>(decode::Le32(e + 8), file.size() - offset);
    Candidate c;
    c.bytes = file.subspan(offset, size);
    c.order = i;
    c.png = size >= sizeof kPngSignature && std::memcmp(c.bytes.data(), kPngSignature, 8) == 0;
    uint32_t width = 0, height = 0, bpp = 0;
    if (c.png) {
      if (!PeekPng(c.bytes, c)) continue;
    } else if (decode::PeekDib(c.bytes, width, height, bpp)) {
      c.area = uint64_t{width} * height;
      c.depth = bpp;
      c.width = width;
      c.height = height;
    } else {
      continue;
    }
    candidates.push_back(c);
  }
  if (candidates.empty()) {
    error = "ico: no readable image";
    return false;
  }
  std::stable_sort(candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
    return a.area != b.area ? a.area > b.area : a.depth > b.depth;
  });
  // Entries that point at the same bytes are one image: tried once.
  std::vector<std::pair<const uint8_t*, size_t>> tried;
  std::string firstError;
  uint32_t failures = 0;
  for (const Candidate& c : candidates) {
    const std::pair<const uint8_t*, size_t> key(c.bytes.data(), c.bytes.size());
    if (std::find(tried.begin(), tried.end(), key) != tried.end()) continue;
    if (failures == kMaxFailures) break;
    tried.push_back(key);
    if (decode::ShouldStop(control, error)) return false;
    std::string cause;
    // A bitmap entry within the budget (a PNG entry is checked by the PNG decoder).
    const bool fits =
        c.png || decode::WithinBudget(
                     control, decode::WholeBytes(c.width, c.height, c.depth, c.depth == 32), "ico",
                     cause);
    const bool ok =
        fits && (c.png ? LoadPngEntry(c.bytes, image, cause, control)
                       : decode::ReadDib({c.bytes, 0, 0, true}, image, "ico", cause, control));
    if (ok) return true;
    image.Destroy();
    if (control.Stopped()) {
      error = kStoppedText;
      return false;
    }
    if (cause.find(kSourceEndsEarlyText) != std::string::npos) {
      error = std::move(cause);
      return false;
    }
    if (firstError.empty()) firstError = cause;
    ++failures;
  }
  error = firstError.empty() ? "ico: cannot decode" : firstError;
  return false;
}

}  // namespace

const Decoder kIcoDecoder = {"ico", TestIco, decode::Reported<LoadIco>};

}  // namespace karvelo
