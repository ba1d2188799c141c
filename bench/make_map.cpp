// karvelo-make-map: writes a deterministic map-like picture of any size as a 24-bit PNG, BMP
// or baseline JPEG (quality 90), for the sample data and for large benchmark inputs. Every pixel is
// a function of its position and the seed, so rows are painted and written one at a time: an 8000 ×
// 8000 map needs a few rows of memory, not the whole picture.
//
//   karvelo-make-map [--grain N] OUT.png|OUT.bmp|OUT.jpg WIDTH HEIGHT [SEED]
//
// --grain N adds scanner grain of up to N levels to every channel of every pixel (GrainPainter).
#include <png.h>
// clang-format off
#include <cstdio>
#include <jpeglib.h>
// clang-format on
#include <csetjmp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

struct Rgb {
  uint8_t r, g, b;
};

constexpr Rgb kPaper{246, 241, 226};
constexpr Rgb kWater{164, 203, 236};
constexpr Rgb kShore{96, 142, 196};
constexpr Rgb kRiver{78, 128, 204};
constexpr Rgb kContour{186, 138, 96};
constexpr Rgb kIndexContour{150, 100, 64};
constexpr Rgb kRoadFill{236, 120, 64};
constexpr Rgb kRoadEdge{120, 54, 30};
constexpr Rgb kGrid{128, 134, 178};
constexpr Rgb kInk{44, 40, 40};

uint32_t Hash(uint32_t a, uint32_t b, uint32_t seed, uint32_t salt) {
  uint32_t h = seed * 0x9E3779B1u ^ salt * 0x85EBCA77u;
  h ^= a * 0xC2B2AE3Du;
  h = (h << 13 | h >> 19) * 5u + 0xE6546B64u;
  h ^= b * 0x27D4EB2Fu;
  h ^= h >> 15;
  h *= 0x2C1B3C6Du;
  h ^= h >> 12;
  h *= 0x297A2D39u;
  h ^= h >> 15;
  return h;
}

double Unit(uint32_t h) {
  return (h & 0xFFFFFF) / double(0x1000000);
}

double Smooth(double t) {
  return t * t * (3 - 2 * t);
}

// Value noise: random values on a lattice of `period` pixels, blended smoothly between them.
double ValueNoise(double x, double y, double period, uint32_t seed, uint32_t salt) {
  const double fx = x / period;
  const double fy = y / period;
  const auto ix = static_cast<uint32_t>(std::floor(fx));
  const auto iy = static_cast<uint32_t>(std::floor(fy));
  const double tx = Smooth(fx - std::floor(fx));
  const double ty = Smooth(fy - std::floor(fy));
  const double a = Unit(Hash(ix, iy, seed, salt));
  const double b = Unit(Hash(ix + 1, iy, seed, salt));
  const double c = Unit(Hash(ix, iy + 1, seed, salt));
  const double d = Unit(Hash(ix + 1, iy + 1, seed, salt));
  return (a + (b - a) * tx) * (1 - ty) + (c + (d - c) * tx) * ty;
}

double Terrain(double x, double y, uint32_t seed) {
  return 0.55 * ValueNoise(x, y, 420, seed, 1) + 0.27 * ValueNoise(x, y, 180, seed, 2) +
         0.13 * ValueNoise(x, y, 75, seed, 3) + 0.05 * ValueNoise(x, y, 30, seed, 4);
}

Rgb Mix(Rgb a, Rgb b, double t) {
  auto m = [t](uint8_t p, uint8_t q) { return static_cast<uint8_t>(p + (q - p) * t + 0.5); };
  return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

// A winding line: offset(t) = base + a·sin(t/p + φ) + b·sin(t/q + ψ), across the map along t.
struct Wave {
  double base, a, p, phi, b, q, psi, halfWidth;
  double At(double t) const { return base + a * std::sin(t / p + phi) + b * std::sin(t / q + psi); }
};

// Paints the rows of a picture, top to bottom.
class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual void PaintRow(uint32_t y, uint8_t* rgb) = 0;
};

class MapPainter final : public RowSource {
 public:
  MapPainter(uint32_t width, uint32_t height, uint32_t seed)
      : width_(width), height_(height), seed_(seed), terrain_(width + 1), below_(width + 1) {
    auto rnd = [this](uint32_t i, uint32_t salt) { return Unit(Hash(i, salt, seed_, 99)); };
    // Rivers run down the map, roads across it; about one of each per 600 pixels.
    const uint32_t rivers = 1 + width / 600;
    for (uint32_t i = 0; i < rivers; ++i) {
      riversDown_.push_back({(i + 0.3 + 0.4 * rnd(i, 1)) * width / rivers, 30 + 60 * rnd(i, 2),
                             90 + 80 * rnd(i, 3), 6.3 * rnd(i, 4), 12 + 14 * rnd(i, 5),
                             23 + 20 * rnd(i, 6), 6.3 * rnd(i, 7), 1.5 + 1.5 * rnd(i, 8)});
    }
    const uint32_t roads = 1 + height / 500;
    for (uint32_t i = 0; i < roads; ++i) {
      roadsAcross_.push_back({(i + 0.3 + 0.4 * rnd(i, 11)) * height / roads, 40 + 70 * rnd(i, 12),
                              150 + 120 * rnd(i, 13), 6.3 * rnd(i, 14), 8 + 10 * rnd(i, 15),
                              40 + 30 * rnd(i, 16), 6.3 * rnd(i, 17), 2.5});
    }
    FillTerrainRow(0, terrain_);
  }

  // Paints row y (0 = top) as R, G, B bytes. Rows must come in order, top to bottom or bottom
  // to top; the terrain of the row below is cached for the contour test.
  void PaintRow(uint32_t y, uint8_t* rgb) override {
    if (y != cachedRow_) FillTerrainRow(y, terrain_);
    FillTerrainRow(y + 1, below_);
    for (uint32_t x = 0; x < width_; ++x) {
      const Rgb c = Pixel(x, y);
      rgb[3 * x] = c.r;
      rgb[3 * x + 1] = c.g;
      rgb[3 * x + 2] = c.b;
    }
    std::swap(terrain_, below_);
    cachedRow_ = y + 1;
  }

 private:
  void FillTerrainRow(uint32_t y, std::vector<double>& row) const {
    for (uint32_t x = 0; x <= width_; ++x) row[x] = Terrain(x, y, seed_);
  }

  Rgb Pixel(uint32_t x, uint32_t y) const {
    constexpr double kWaterLevel = 0.36;
    constexpr double kContourStep = 1.0 / 24;
    const double h = terrain_[x];
    Rgb c = kPaper;

    if (h < kWaterLevel) {
      c = (terrain_[x + 1] >= kWaterLevel || below_[x] >= kWaterLevel) ? kShore : kWater;
    } else {
      if (ValueNoise(x, y, 140, seed_, 5) * 0.7 + ValueNoise(x, y, 45, seed_, 6) * 0.3 > 0.6) {
        c = Mix(c, Rgb{170, 214, 150}, 0.75);
      }
      // A contour where the height crosses a step between this pixel and its right or lower
      // neighbour: one pixel wide, every fifth one darker.
      const auto level = static_cast<int>(h / kContourStep);
      if (level != static_cast<int>(terrain_[x + 1] / kContourStep) ||
          level != static_cast<int>(below_[x] / kContourStep)) {
        c = level % 5 == 0 ? kIndexContour : Mix(c, kContour, 0.8);
      }
    }

    for (const Wave& river : riversDown_) {
      if (std::fabs(x - river.At(y)) <= river.halfWidth) c = kRiver;
    }
    for (const Wave& road : roadsAcross_) {
      const double d = std::fabs(y - road.At(x));
      if (d <= road.halfWidth)
        c = kRoadFill;
      else if (d <= road.halfWidth + 1.2)
        c = kRoadEdge;
    }
    if (x % 250 == 0 || y % 250 == 0) c = Mix(c, kGrid, 0.7);
    if (LabelInk(x, y)) c = kInk;

    // Paper grain: a few pixels a shade lighter or darker.
    const uint32_t grain = Hash(x, y, seed_, 7);
    if ((grain & 15) == 0) {
      const int shift = static_cast<int>((grain >> 4) % 7) - 3;
      auto clamp = [shift](uint8_t v) {
        return static_cast<uint8_t>(std::clamp(v + shift, 0, 255));
      };
      c = {clamp(c.r), clamp(c.g), clamp(c.b)};
    }
    return c;
  }

  // One label per 320-pixel cell: a row of 4 to 10 letter-like glyphs, each 6 × 9 pixels
  // drawn from a few strokes.
  bool LabelInk(uint32_t x, uint32_t y) const {
    constexpr uint32_t kCell = 320;
    constexpr uint32_t kGlyphW = 6, kGlyphH = 9, kAdvance = 8;
    const uint32_t cx = x / kCell, cy = y / kCell;
    const uint32_t h = Hash(cx, cy, seed_, 8);
    const uint32_t glyphs = 4 + h % 7;
    const uint32_t left = cx * kCell + 20 + (h >> 4) % 200;
    const uint32_t top = cy * kCell + 20 + (h >> 12) % 260;
    if (x < left || y < top || y >= top + kGlyphH || x >= left + glyphs * kAdvance) return false;
    const uint32_t gx = (x - left) % kAdvance, gy = y - top;
    if (gx >= kGlyphW) return false;
    const uint32_t strokes = Hash((x - left) / kAdvance, cx * 7919 + cy, seed_, 9) | 1;
    const bool lastCol = gx == kGlyphW - 1, midRow = gy == kGlyphH / 2;
    return ((strokes & 1) && gx == 0) || ((strokes & 2) && lastCol) || ((strokes & 4) && gy == 0) ||
           ((strokes & 8) && midRow) || ((strokes & 16) && gy == kGlyphH - 1) ||
           ((strokes & 32) && gx == gy * (kGlyphW - 1) / (kGlyphH - 1));
  }

  uint32_t width_, height_, seed_;
  std::vector<double> terrain_, below_;
  uint32_t cachedRow_ = 0;
  std::vector<Wave> riversDown_, roadsAcross_;
};

// Past kPeriod pixels on a side, the map repeats a kPeriod × kPeriod block painted once: the
// painter takes about a microsecond a pixel, which a 3.6-gigapixel benchmark map cannot
// afford. Smaller maps (the sample data among them) are painted pixel for pixel.
constexpr uint32_t kPeriod = 8192;

class RepeatingPainter final : public RowSource {
 public:
  RepeatingPainter(uint32_t width, uint32_t height, uint32_t seed)
      : blockWidth_(std::min(width, kPeriod)),
        blockHeight_(std::min(height, kPeriod)),
        width_(width),
        block_(size_t{blockWidth_} * blockHeight_ * 3) {
    MapPainter painter(blockWidth_, blockHeight_, seed);
    for (uint32_t y = 0; y < blockHeight_; ++y)
      painter.PaintRow(y, &block_[size_t{y} * blockWidth_ * 3]);
  }
  void PaintRow(uint32_t y, uint8_t* rgb) override {
    const uint8_t* src = &block_[size_t{y % blockHeight_} * blockWidth_ * 3];
    for (uint32_t x = 0; x < width_; x += blockWidth_) {
      std::memcpy(rgb + size_t{x} * 3, src, size_t{std::min(blockWidth_, width_ - x)} * 3);
    }
  }

 private:
  uint32_t blockWidth_, blockHeight_, width_;
  std::vector<uint8_t> block_;
};

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// libpng reports errors by longjmp; setjmp stays in this one function with no destructible
// locals of its own.
bool WritePngRows(png_structp png, png_infop info, std::FILE* file, RowSource& painter,
                  uint32_t width, uint32_t height, uint8_t* row) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_init_io(png, file);
  png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (uint32_t y = 0; y < height; ++y) {
    painter.PaintRow(y, row);
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

bool WritePng(const char* path, RowSource& painter, uint32_t width, uint32_t height) {
  FilePtr file(std::fopen(path, "wb"));
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  std::vector<uint8_t> row(size_t{width} * 3);
  const bool ok = info && WritePngRows(png, info, file.get(), painter, width, height, row.data());
  png_destroy_write_struct(&png, &info);
  return ok && std::fclose(file.release()) == 0;
}

void PutLe(std::vector<uint8_t>& out, uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// A 24-bit bottom-up BMP: rows are painted from the bottom, in the order the file keeps them.
bool WriteBmp(const char* path, RowSource& painter, uint32_t width, uint32_t height) {
  const uint64_t rowBytes = (uint64_t{width} * 3 + 3) / 4 * 4;
  const uint64_t imageBytes = rowBytes * height;
  if (imageBytes + 54 > 0xFFFFFFFFu) return false;
  FilePtr file(std::fopen(path, "wb"));
  if (!file) return false;
  std::vector<uint8_t> header;
  header.push_back('B');
  header.push_back('M');
  PutLe(header, static_cast<uint32_t>(54 + imageBytes), 4);
  PutLe(header, 0, 4);
  PutLe(header, 54, 4);
  PutLe(header, 40, 4);
  PutLe(header, width, 4);
  PutLe(header, height, 4);
  PutLe(header, 1, 2);
  PutLe(header, 24, 2);
  PutLe(header, 0, 4);
  PutLe(header, static_cast<uint32_t>(imageBytes), 4);
  PutLe(header, 3780, 4);
  PutLe(header, 3780, 4);
  PutLe(header, 0, 4);
  PutLe(header, 0, 4);
  if (std::fwrite(header.data(), 1, header.size(), file.get()) != header.size()) return false;
  std::vector<uint8_t> rgb(size_t{width} * 3);
  std::vector<uint8_t> bgr(rowBytes, 0);
  for (uint32_t i = 0; i < height; ++i) {
    painter.PaintRow(height - 1 - i, rgb.data());
    for (uint32_t x = 0; x < width; ++x) {
      bgr[3 * x] = rgb[3 * x + 2];
      bgr[3 * x + 1] = rgb[3 * x + 1];
      bgr[3 * x + 2] = rgb[3 * x];
    }
    if (std::fwrite(bgr.data(), 1, bgr.size(), file.get()) != bgr.size()) return false;
  }
  return std::fclose(file.release()) == 0;
}

struct JpegError {
  jpeg_error_mgr pub;  // first, so that a jpeg_error_mgr* is a JpegError*
  std::jmp_buf jump;
};

void OnJpegError(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegError*>(cinfo->err)->jump, 1);
}

// libjpeg reports errors by longjmp; setjmp stays in this one function with no destructible
// locals of its own.
bool WriteJpegRows(jpeg_compress_struct& c, JpegError& err, std::FILE* file, RowSource& painter,
                   uint32_t width, uint32_t height, uint8_t* row) {
  if (setjmp(err.jump)) return false;
  jpeg_create_compress(&c);
  jpeg_stdio_dest(&c, file);
  c.image_width = width;
  c.image_height = height;
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  for (uint32_t y = 0; y < height; ++y) {
    painter.PaintRow(y, row);
    JSAMPROW rows[1] = {row};
    jpeg_write_scanlines(&c, rows, 1);
  }
  jpeg_finish_compress(&c);
  return true;
}

bool WriteJpeg(const char* path, RowSource& painter, uint32_t width, uint32_t height) {
  FilePtr file(std::fopen(path, "wb"));
  if (!file) return false;
  jpeg_compress_struct c{};
  JpegError err{};
  c.err = jpeg_std_error(&err.pub);
  err.pub.error_exit = OnJpegError;
  std::vector<uint8_t> row(size_t{width} * 3);
  const bool ok = WriteJpegRows(c, err, file.get(), painter, width, height, row.data());
  jpeg_destroy_compress(&c);
  return ok && std::fclose(file.release()) == 0;
}

// Scanner grain over another painter: every channel of every pixel moved by up to `amount`
// levels (a triangular spread, most moves small), one part shared by the three channels like
// a sensor's brightness noise. Deterministic: a hash of the position and the seed.
class GrainPainter final : public RowSource {
 public:
  GrainPainter(RowSource& inner, uint32_t width, uint32_t amount, uint32_t seed)
      : inner_(inner), width_(width), amount_(static_cast<int>(amount)), seed_(seed) {}
  void PaintRow(uint32_t y, uint8_t* rgb) override {
    inner_.PaintRow(y, rgb);
    if (amount_ == 0) return;
    const uint32_t span = 2 * static_cast<uint32_t>(amount_) + 1;
    for (uint32_t x = 0; x < width_; ++x) {
      const uint32_t h = Hash(x, y, seed_, 21);
      const int shared = static_cast<int>((h & 0xFF) % span) - amount_;
      for (uint32_t c = 0; c < 3; ++c) {
        const uint32_t hc = Hash(x, y * 3 + c, seed_, 22);
        const int own = static_cast<int>((hc & 0xFFFF) % span + (hc >> 16) % span) - 2 * amount_;
        const int moved = rgb[3 * x + c] + (shared + own) / 2;
        rgb[3 * x + c] = static_cast<uint8_t>(std::clamp(moved, 0, 255));
      }
    }
  }

 private:
  RowSource& inner_;
  uint32_t width_;
  int amount_;
  uint32_t seed_;
};

bool EndsWith(const std::string& text, const std::string& tail) {
  return text.size() >= tail.size() &&
         text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

bool ParseSize(const char* text, uint32_t& value) {
  char* end = nullptr;
  const unsigned long parsed = std::strtoul(text, &end, 10);
  if (end == text || *end != '\0' || parsed < 1 || parsed > 65535) return false;
  value = static_cast<uint32_t>(parsed);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  uint32_t width = 0, height = 0, seed = 1, grain = 0;
  // --grain N first: scanner grain of up to N levels per channel (default 0, the clean map).
  if (argc >= 3 && std::strcmp(argv[1], "--grain") == 0) {
    if (!ParseSize(argv[2], grain) || grain > 64) grain = 65;
    argc -= 2;
    argv += 2;
  }
  if (argc < 4 || argc > 5 || !ParseSize(argv[2], width) || !ParseSize(argv[3], height) ||
      (argc == 5 && !ParseSize(argv[4], seed)) || grain > 64) {
    std::fprintf(stderr,
                 "usage: karvelo-make-map [--grain N] OUT.png|OUT.bmp|OUT.jpg WIDTH HEIGHT [SEED]\n"
                 "  WIDTH and HEIGHT 1..65535; SEED 1..65535 (default 1); N 1..64\n");
    return 2;
  }
  const std::string out = argv[1];
  std::unique_ptr<RowSource> source;
  if (width > kPeriod || height > kPeriod) {
    source = std::make_unique<RepeatingPainter>(width, height, seed);
  } else {
    source = std::make_unique<MapPainter>(width, height, seed);
  }
  GrainPainter grainy(*source, width, grain, seed);
  RowSource& painter = grainy;
  bool ok = false;
  if (EndsWith(out, ".png")) {
    ok = WritePng(out.c_str(), painter, width, height);
  } else if (EndsWith(out, ".bmp")) {
    ok = WriteBmp(out.c_str(), painter, width, height);
  } else if (EndsWith(out, ".jpg")) {
    ok = WriteJpeg(out.c_str(), painter, width, height);
  } else {
    std::fprintf(stderr, "karvelo-make-map: the output name must end in .png, .bmp or .jpg\n");
    return 2;
  }
  if (!ok) {
    std::fprintf(stderr, "karvelo-make-map: cannot write '%s'\n", out.c_str());
    return 1;
  }
  return 0;
}
