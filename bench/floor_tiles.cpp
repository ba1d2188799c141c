// karvelo-floor-tiles: the floor for bench/compare-peers.sh. Decodes the source once (whole),
// then cuts the same grid of tiles and has libpng write each with its defaults, on every core:
// at 24 bits the tile's own RGB pixels; at 8 bits indices into a fixed 6 × 7 × 6 colour cube
// (no quantizer, only the cost of an 8-bit palette tile). Tiles go to OUT/set/ named as
// karvelo-cli names them.
//
//   karvelo-floor-tiles SOURCE OUT 8|24 [TILE_WIDTH TILE_HEIGHT [THREADS]]
#include <png.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imagekit/image.h"

namespace {

// Runs as each tile's unique_ptr leaves scope, after WriteTile has returned; a null handle is
// skipped.
struct FileClose {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Everything WriteTile needs for one tile. The pointers are borrowed: the worker keeps the file
// and rows alive during the call, and plte points to the colour table all workers share.
struct TileJob {
  std::FILE* file;
  uint32_t width, height;
  bool palette;
  const png_color* plte;
  const std::vector<std::vector<uint8_t>>* rows;
};

// The one place that catches libpng's jump; nothing here has a destructor.
bool WriteTile(const TileJob& job) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng comes back here with a non-zero value when a later call fails. Both pointers were set
  // before setjmp and do not change after it, so they are still valid for the clean-up.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_init_io(png, job.file);
  png_set_IHDR(png, info, job.width, job.height, 8,
               job.palette ? PNG_COLOR_TYPE_PALETTE : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // 252 is 6 × 7 × 6, the size of the cube built in main. The palette has to be set before
  // png_write_info, which writes it out.
  if (job.palette) png_set_PLTE(png, info, job.plte, 252);
  png_write_info(png, info);
  for (const auto& row : *job.rows) png_write_row(png, row.data());
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6 && argc != 7) {
    std::fprintf(stderr, "usage: karvelo-floor-tiles SOURCE OUT 8|24 [TILE_W TILE_H [THREADS]]\n");
    return 2;
  }
  const bool palette = std::string(argv[3]) == "8";
  const uint32_t tileW = argc >= 6 ? static_cast<uint32_t>(std::atoi(argv[4])) : 300;
  const uint32_t tileH = argc >= 6 ? static_cast<uint32_t>(std::atoi(argv[5])) : 400;
  // hardware_concurrency may return 0 when the count is unknown; without the lower bound no worker
  // would start and no tile would be written.
  unsigned threads = argc == 7 ? static_cast<unsigned>(std::atoi(argv[6]))
                               : std::max(1u, std::thread::hardware_concurrency());
  karvelo::Image source;
  karvelo::Result<void> loaded = source.Load(argv[1]);
  // The tile loop steps three bytes per pixel, so shallower sources are widened first. The check
  // after this covers a failure of either step.
  if (loaded && source.BitsPerPixel() < 24) loaded = source.IncreaseBpp(24);
  if (!loaded) {
    std::fprintf(stderr, "floor: %s\n", loaded.error().detail.c_str());
    return 1;
  }
  const std::filesystem::path set = std::filesystem::path(argv[2]) / "set";
  std::filesystem::create_directories(set);
  const std::string base = std::filesystem::path(argv[1]).stem().string();
  const uint32_t width = source.GetWidth();
  const uint32_t height = source.GetHeight();
  // Rounds up, so a partial tile at the edge counts: a width of 1000 with 300-pixel tiles gives
  // 1299 / 300 = 4 columns, the last 100 pixels wide.
  const uint32_t columns = (width + tileW - 1) / tileW;
  const uint32_t total = columns * ((height + tileH - 1) / tileH);

  // Blue varies fastest, then green, then red, so entry r * 42 + g * 6 + b holds the colour for
  // those steps. The index formula in the worker depends on this order.
  std::vector<png_color> cube;
  for (int r = 0; r < 6; ++r) {
    for (int g = 0; g < 7; ++g) {
      for (int b = 0; b < 6; ++b) {
        cube.push_back({static_cast<png_byte>(r * 51), static_cast<png_byte>(g * 255 / 6),
                        static_cast<png_byte>(b * 51)});
      }
    }
  }
  std::atomic<uint32_t> next{0};
  std::atomic<bool> failed{false};
  // Run by every thread. The source and the cube are only read, and the atomic counter hands each
  // tile number to one thread, so no other locking is needed.
  auto work = [&] {
    for (uint32_t t = next++; t < total; t = next++) {
      // Tiles are numbered row by row: with 4 columns of 300 × 400 tiles, t = 5 is column 1 of row
      // 1, at x = 300, y = 400.
      const uint32_t x = t % columns * tileW;
      const uint32_t y = t / columns * tileH;
      const uint32_t w = std::min(tileW, width - x);
      const uint32_t h = std::min(tileH, height - y);
      std::vector<std::vector<uint8_t>> rows(h);
      for (uint32_t i = 0; i < h; ++i) {
        // y + i counts from the top of the picture, while GetBits counts from the bottom.
        const uint8_t* in = source.GetBits(height - 1 - (y + i)) + size_t{x} * 3;
        auto& row = rows[i];
        row.resize(palette ? w : size_t{w} * 3);
        for (uint32_t k = 0; k < w; ++k, in += 3) {
          if (palette) {
            // Red 200, green 100, blue 50 fall in steps 4, 2 and 1, giving 4 * 42 + 2 * 6 + 1 =
            // 181. The highest index is 251, the cube's last entry.
            row[k] = static_cast<uint8_t>((in[2] * 6 / 256) * 42 + (in[1] * 7 / 256) * 6 +
                                          in[0] * 6 / 256);
          } else {
            row[3 * k] = in[2];
            row[3 * k + 1] = in[1];
            row[3 * k + 2] = in[0];
          }
        }
      }
      const std::string name = base + "_" + std::to_string(x) + "_" + std::to_string(y) + ".png";
      std::unique_ptr<std::FILE, FileClose> file(std::fopen((set / name).c_str(), "wb"));
      // A tile that fails does not stop the others; the flag is only ever set, and it turns the
      // exit code to 1.
      if (!file || !WriteTile({file.get(), w, h, palette, cube.data(), &rows})) failed = true;
    }
  };
  std::vector<std::thread> pool;
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work);
  // The workers hold references to main's locals, so all must finish before the result is read and
  // those locals go away.
  for (auto& t : pool) t.join();
  return failed ? 1 : 0;
}
