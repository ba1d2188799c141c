// Decoding speed of Image::Load on whole map files, in megapixels per second. decode_bench.sh
// makes the files and runs the libraries' own tools on them beside this program.
//
//   KARVELO_MAKE_MAP=prefix [KARVELO_MAP_SIZE=8000] decode_bench
//       writes prefix.ppm, prefix.bmp and prefix.png (a map-like picture) and exits;
//   KARVELO_DECODE_FILES=a.jpg:b.png:... decode_bench [benchmark flags]
//       times Load on each file.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "imagekit/image.h"

namespace {

using karvelo::Image;

// Shaded relief with contour lines, water, roads and a grid: smooth areas and sharp edges
// in the proportions of a scanned or rendered topographic map.
Image MakeMap(uint32_t size) {
  // If Create fails, the image goes back as it is; the caller finds out through IsValid and writes
  // nothing.
  Image image;
  if (!image.Create(size, size, 24).ok()) return image;
  // One full turn spread over the picture's width, so a factor such as 3.1 counts waves across the
  // map. The relief therefore looks the same at any size, while roads and grid below are set in
  // pixels.
  const double k = 6.283185307179586 / size;
  for (uint32_t y = 0; y < size; ++y) {
    // Row 0 of GetBits is the bottom row, so the picture's top row, y = 0, is stored last.
    uint8_t* row = image.GetBits(size - 1 - y);
    for (uint32_t x = 0; x < size; ++x) {
      const double height = std::sin(x * k * 3.1) * std::cos(y * k * 2.3) + 0.5 * std::sin((x + 2 * y) * k * 7.7) +
                            0.25 * std::cos((3 * x - y) * k * 13.1);
      uint8_t r = static_cast<uint8_t>(150 + 60 * height), g = static_cast<uint8_t>(170 + 50 * height),
              b = static_cast<uint8_t>(110 + 30 * height);
      // The four tests run from the lowest layer to the highest: each overwrites the one before,
      // so grid lines cross roads and roads cross water.
      if (height < -0.9) r = 120, g = 170, b = 230;                               // water
      // Height never falls below -1.75, so adding 4.0 keeps fmod's argument positive. A negative
      // argument would give a negative remainder, which always passes the test and would paint low
      // ground solid brown. Height 0.405 gives 4.405, remainder 0.005, a contour.
      if (std::fmod(height + 4.0, 0.2) < 0.012) r = 140, g = 90, b = 40;          // contours
      if ((x + y / 3) % 997 < 4 || (y + x / 5) % 1409 < 3) r = 220, g = 40, b = 30;  // roads
      if (x % 1000 == 0 || y % 1000 == 0) r = g = b = 60;                          // grid
      row[3 * x] = b;
      row[3 * x + 1] = g;
      row[3 * x + 2] = r;
    }
  }
  return image;
}

// unique_ptr calls this only for a non-null pointer, so a failed fopen closes nothing and each
// early return still closes an open file.
struct FileClose {
  void operator()(FILE* f) const { std::fclose(f); }
};

// PPM wants rows top to bottom in R, G, B order without padding, so each row is fetched from the
// bottom-up image and its channels are swapped into a separate line buffer.
bool WritePpm(const Image& image, const std::string& path) {
  std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  const uint32_t w = image.GetWidth(), h = image.GetHeight();
  std::fprintf(f.get(), "P6\n%u %u\n255\n", w, h);
  std::vector<uint8_t> line(size_t{w} * 3);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* row = image.GetBits(h - 1 - y);
    for (uint32_t x = 0; x < w; ++x) {
      line[3 * x] = row[3 * x + 2];
      line[3 * x + 1] = row[3 * x + 1];
      line[3 * x + 2] = row[3 * x];
    }
    if (std::fwrite(line.data(), 1, line.size(), f.get()) != line.size()) return false;
  }
  return true;
}

// Writes the pixel block in a single call, with no reordering: a BMP also keeps its rows bottom-up
// in B, G, R order. This relies on the rows lying back to back from GetBits(0), RowBytes apart.
bool WriteBmp(const Image& image, const std::string& path) {
  std::unique_ptr<FILE, FileClose> f(std::fopen(path.c_str(), "wb"));
  if (!f) return false;
  const uint32_t rows = image.RowBytes() * image.GetHeight();
  uint8_t header[54] = {'B', 'M'};
  // Stores the low byte first whatever the host's byte order: 54 becomes 54, 0, 0, 0. Fields that
  // are not set keep the zeros of the initialiser.
  auto put32 = [&](int at, uint32_t v) {
    for (int i = 0; i < 4; ++i) header[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put32(2, 54 + rows);
  put32(10, 54);
  put32(14, 40);
  put32(18, image.GetWidth());
  // A positive height is what tells a BMP reader that the bottom row comes first.
  put32(22, image.GetHeight());
  header[26] = 1;
  header[28] = 24;
  put32(34, rows);
  if (std::fwrite(header, 1, sizeof header, f.get()) != sizeof header) return false;
  return std::fwrite(image.GetBits(0), 1, rows, f.get()) == rows;
}

// Each pass loads into a new Image, so no pass can reuse an earlier one's pixels, and the Image's
// destruction is timed too. A failed load marks the benchmark as failed and ends it.
void BM_Load(benchmark::State& state, const std::string& path) {
  uint64_t pixels = 0;
  for (auto _ : state) {
    Image image;
    if (const karvelo::Result<void> loaded = image.Load(path); !loaded) {
      state.SkipWithError(loaded.error().detail.c_str());
      return;
    }
    pixels += uint64_t{image.GetWidth()} * image.GetHeight();
    benchmark::DoNotOptimize(image.GetBits(0));
  }
  // kIsRate divides the total by the elapsed time: ten loads of an 8000 × 8000 map are 640
  // megapixels, which over 5 s shows as 128.
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixels) / 1e6, benchmark::Counter::kIsRate);
}

// The initialiser does its work before main, so the benchmarks are registered by the time the
// library looks for them.
const bool kRegistered = [] {
  if (const char* prefix = std::getenv("KARVELO_MAKE_MAP")) {
    const char* sizeText = std::getenv("KARVELO_MAP_SIZE");
    const uint32_t size = sizeText != nullptr ? static_cast<uint32_t>(std::atoi(sizeText)) : 8000;
    Image map = MakeMap(size);
    const std::string p(prefix);
    const bool ok = map.IsValid() && WritePpm(map, p + ".ppm") && WriteBmp(map, p + ".bmp") &&
                    map.Save(p + ".png", karvelo::ImageFormat::kPng).ok();
    // Exiting here keeps map making apart from timing: KARVELO_DECODE_FILES is not read when both
    // variables are set.
    std::exit(ok ? 0 : 1);
  }
  if (const char* files = std::getenv("KARVELO_DECODE_FILES")) {
    std::stringstream list(files);
    std::string path;
    while (std::getline(list, path, ':')) {
      if (path.empty()) continue;
      // Without a slash find_last_of returns npos, and npos + 1 wraps to 0, so the whole path is
      // kept.
      const std::string name = "Load/" + path.substr(path.find_last_of('/') + 1);
      benchmark::RegisterBenchmark(name.c_str(), BM_Load, path)->Unit(benchmark::kMillisecond)->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
