// Decodes arbitrary bytes as PNG; whatever decodes is taken through the tile path: raised to
// 24 bits, lowered onto a fixed palette, and written as PNG.
#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz_support.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"

namespace {

// Where the tiles are written: a file of this process in the temporary folder. Never a device
// such as /dev/null: a save replaces its target by renaming a whole file over it, which, run
// with the rights to, would put a regular file in the device's place.
const std::string& TilePath() {
  static const std::string path =
      (std::filesystem::temp_directory_path() /
       ("karvelo-png-codec-fuzzer-" + std::to_string(::getpid()) + ".png"))
          .string();
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace karvelo;
  const ByteView bytes(data, size);
  if (!kPngDecoder.test(bytes)) return 0;
  Image image;
  const DecodeControl control(nullptr, karvelo::fuzzing::kFuzzMemoryBudget);
  if (!kPngDecoder.load(bytes, image, control).ok()) return 0;
  if (uint64_t{image.GetWidth()} * image.GetHeight() > (1u << 20)) return 0;
  if (!image.Save(TilePath(), ImageFormat::kPng).ok()) return 0;
  if (image.BitsPerPixel() < 24 && !image.IncreaseBpp(24).ok()) return 0;
  std::array<RgbQuad, 256> palette{};
  for (uint32_t i = 0; i < 256; ++i) {
    palette[i] = {static_cast<uint8_t>(i), static_cast<uint8_t>(i * 7), static_cast<uint8_t>(i * 13), 0};
  }
  if (!image.DecreaseBpp(5, palette.data()).ok()) return 0;
  if (!image.Save(TilePath(), ImageFormat::kPng).ok()) return 0;
  return 0;
}
