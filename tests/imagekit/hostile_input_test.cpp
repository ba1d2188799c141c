// Files whose headers claim far more than their data holds, and files that would take hours:
// each is opened as the run opens a source, and its first bands read, in a child process with
// an address-space limit (or, under AddressSanitizer, a check of its peak memory) and an alarm.
// Each must be refused by its rule or cut in bounded memory, never run out of memory.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "imagekit/band_source.h"
#include "support/decoder_test_util.h"
#include "support/gif_builder.h"
#include "support/jpeg_builder.h"
#include "support/result_detail.h"
#include "support/tiff_builder.h"

#if defined(__SANITIZE_ADDRESS__)
#define KARVELO_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KARVELO_ASAN 1
#endif
#endif

namespace karvelo::testing {
namespace {

constexpr rlim_t kAddressSpace = rlim_t{1} << 30;
constexpr long kMaxRssKb = 1L << 20;  // 1 GiB
constexpr unsigned kSeconds = 20;

void PutChunk(Bytes& out, const char* type, const Bytes& data) {
  Put32Be(out, static_cast<uint32_t>(data.size()));
  const size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), data.begin(), data.end());
  Put32Be(out, static_cast<uint32_t>(crc32(0, out.data() + start, static_cast<uInt>(out.size() - start))));
}

// A gray PNG of `bits` bits whose image data is `idat` (deflated rows, or filler that the
// header checks never reach).
Bytes Png(uint32_t width, uint32_t height, uint8_t bits, bool interlaced, bool trns,
          const Bytes& idat) {
  Bytes out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  Put32Be(ihdr, width);
  Put32Be(ihdr, height);
  ihdr.insert(ihdr.end(), {bits, 0, 0, 0, static_cast<uint8_t>(interlaced ? 1 : 0)});
  PutChunk(out, "IHDR", ihdr);
  if (trns) PutChunk(out, "tRNS", {0, 1});
  PutChunk(out, "IDAT", idat);
  PutChunk(out, "IEND", {});
  return out;
}

// Deflated zero rows of a non-interlaced image: filter byte 0, pixel bytes 0.
Bytes ZeroRows(uint64_t rowBytes, uint32_t rows) {
  z_stream z{};
  deflateInit(&z, 9);
  const Bytes row(rowBytes + 1, 0);
  Bytes out(compressBound(static_cast<uLong>(row.size())) * 2);
  Bytes result;
  for (uint32_t r = 0; r <= rows; ++r) {
    z.next_in = const_cast<Bytef*>(row.data());
    z.avail_in = r < rows ? static_cast<uInt>(row.size()) : 0;
    do {
      z.next_out = out.data();
      z.avail_out = static_cast<uInt>(out.size());
      deflate(&z, r < rows ? Z_NO_FLUSH : Z_FINISH);
      result.insert(result.end(), out.data(), z.next_out);
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  return result;
}

Bytes PadTo(Bytes bytes, size_t size) {
  if (bytes.size() < size) bytes.resize(size, 0);
  return bytes;
}

// An RGB TIFF whose tags claim width × height pixels (in strips of one row, or in tiles of
// tileSide²) but whose data is that of 16 × 16 pixels, padded to `size` bytes.
Bytes TiffClaiming(bool tiled, uint32_t width, uint32_t height, uint32_t tileSide, size_t size) {
  TiffDesc d;
  d.width = 16;
  d.height = tiled ? 16 : 1;
  d.bitsPerSample = 8;
  d.samplesPerPixel = 3;
  d.photometric = 2;
  d.compression = 8;
  d.tiled = tiled;
  d.rowsPerStrip = 1;
  d.samples.assign(size_t{16} * d.height * 3, 7);
  Bytes tiff = BuildTiff(d);
  EXPECT_TRUE(PatchTiffTag(tiff, 256, width));
  EXPECT_TRUE(PatchTiffTag(tiff, 257, height));
  if (tiled) {
    EXPECT_TRUE(PatchTiffTag(tiff, 322, tileSide));
    EXPECT_TRUE(PatchTiffTag(tiff, 323, tileSide));
  }
  return PadTo(std::move(tiff), size);
}

Bytes GifScreenWithTinyFrame() {
  GifDesc d;
  d.screenWidth = 65535;
  d.screenHeight = 65535;
  d.globalPalette = {{0, 0, 0}, {255, 255, 255}};
  GifFrame f;
  f.left = 1000;
  f.top = 100;
  f.width = 1;
  f.height = 1;
  f.indices = {1};
  d.frames.push_back(f);
  return PadTo(BuildGif(d), 1100 * 1024);
}

// A progressive JPEG whose frame header claims side × side pixels.
Bytes ProgressiveJpegClaiming(uint16_t side) {
  JpegOptions options;
  options.progressive = true;
  Bytes jpeg = EncodeJpeg(Bytes(16 * 16 * 3, 90), 16, 16, options);
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = jpeg[i + 7] = static_cast<uint8_t>(side >> 8);
      jpeg[i + 6] = jpeg[i + 8] = static_cast<uint8_t>(side & 0xFF);
      break;
    }
  }
  return PadTo(std::move(jpeg), 67 << 20 >> 4);  // enough bytes for the pixel ratio
}

// An icon of `entries` directory entries that all point at one damaged PNG.
Bytes IconOfOneDamagedPng(uint16_t entries) {
  Bytes png = Png(8000, 8000, 8, false, false, ZeroRows(8000, 40));  // rows end early
  Bytes out;
  Put16(out, 0);
  Put16(out, 1);
  Put16(out, entries);
  const uint32_t offset = 6 + 16u * entries;
  for (uint16_t i = 0; i < entries; ++i) {
    out.insert(out.end(), {0, 0, 0, 0});
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, static_cast<uint32_t>(png.size()));
    Put32(out, offset);
  }
  out.insert(out.end(), png.begin(), png.end());
  return out;
}

// A placeable metafile over a `side`-unit square at 96 units per inch whose records are
// `count` copies of `record` (a whole record: its size in 16-bit words, function, arguments).
Bytes Metafile(int16_t side, const Bytes& record, uint32_t count) {
  Bytes out;
  Put32(out, 0x9AC6CDD7);
  Put16(out, 0);
  const uint16_t box[4] = {0, 0, static_cast<uint16_t>(side), static_cast<uint16_t>(side)};
  for (uint16_t v : box) Put16(out, v);
  Put16(out, 96);
  Put32(out, 0);
  uint16_t sum = 0;
  for (size_t i = 0; i < 20; i += 2) sum ^= static_cast<uint16_t>(out[i] | (out[i + 1] << 8));
  Put16(out, sum);
  Put16(out, 1);  // memory metafile
  Put16(out, 9);
  Put16(out, 0x0300);
  Put32(out, static_cast<uint32_t>(9 + record.size() / 2 * count + 3));
  Put16(out, 0);
  Put32(out, static_cast<uint32_t>(record.size() / 2));  // largest record
  Put16(out, 0);
  for (uint32_t i = 0; i < count; ++i) out.insert(out.end(), record.begin(), record.end());
  Put32(out, 3);
  Put16(out, 0);
  return out;
}

Bytes Record(uint16_t function, std::initializer_list<uint16_t> arguments) {
  Bytes out;
  Put32(out, static_cast<uint32_t>(3 + arguments.size()));
  Put16(out, function);
  for (uint16_t v : arguments) Put16(out, v);
  return out;
}

Bytes Rectangles(uint32_t count, int16_t side) {
  const auto s = static_cast<uint16_t>(side);
  return Metafile(side, Record(0x041B, {s, s, 0, 0}), count);
}

// A 64 x 64 GIF whose code stream stops at `keep` of its bytes, blocks and trailer whole.
Bytes GifDataStoppingEarly(bool interlaced, double keep) {
  GifDesc d;
  d.screenWidth = d.screenHeight = 64;
  d.globalPalette = {{0, 0, 0}, {255, 255, 255}, {255, 0, 0}, {0, 0, 255}};
  GifFrame f;
  f.width = f.height = 64;
  f.interlaced = interlaced;
  for (uint32_t i = 0; i < 64 * 64; ++i) f.indices.push_back(static_cast<uint8_t>((i * 7 + i / 64) % 4));
  d.frames.push_back(f);
  return WithImageDataCut(BuildGif(d), keep);
}

// A WBMP of side × side pixels holding only its first `rows` rows.
Bytes WbmpCutShort(uint32_t side, uint32_t rows) {
  Bytes out = {0, 0};
  for (int i = 0; i < 2; ++i) {  // width, then height: 7 bits a byte, the high bit = more
    for (int shift = 21; shift > 0; shift -= 7) {
      if ((side >> shift) != 0) out.push_back(static_cast<uint8_t>(0x80 | ((side >> shift) & 0x7F)));
    }
    out.push_back(static_cast<uint8_t>(side & 0x7F));
  }
  out.resize(out.size() + size_t{(side + 7) / 8} * rows, 0x5A);
  return out;
}

struct Case {
  const char* name;
  Bytes bytes;
  const char* refusal;  // a part of the refusal, or null when the file is cut band by band
};

// What the child reports: 'c' cut, 'r' refused, then the text.
std::string OpenAndCut(const std::string& path) {
  BandSource source;
  const auto loaded1 = source.Open(path);
  if (!loaded1.ok()) return "r" + Detail(loaded1);
  Image band;
  const uint32_t rows = std::min<uint32_t>(256, source.GetHeight());
  for (uint32_t first = 0, n = 0; first < source.GetHeight() && n < 2; first += rows, ++n) {
    const auto loaded2 = source.ReadBand(first, std::min(rows, source.GetHeight() - first), band);
    if (!loaded2.ok()) {
      return "r" + Detail(loaded2);
    }
  }
  return "c";
}

// Runs OpenAndCut in a child with the limits; the text it reports, or why it did not.
std::string InChild(const std::string& path) {
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return "!pipe";
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(pipeEnds[0]);
#ifndef KARVELO_ASAN
    const rlimit limit{kAddressSpace, kAddressSpace};
    ::setrlimit(RLIMIT_AS, &limit);
#endif
    ::alarm(kSeconds);
    std::string report = OpenAndCut(path);
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    if (usage.ru_maxrss > kMaxRssKb) report = "!peak of " + std::to_string(usage.ru_maxrss) + " KB";
    (void)!::write(pipeEnds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipeEnds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFSIGNALED(status)) return "!killed by signal " + std::to_string(WTERMSIG(status));
  return report;
}

TEST(HostileInput, RefusedByItsRuleOrCutInBoundedMemory) {
  const Case cases[] = {
      {"wide-strip.tif", TiffClaiming(false, 0xFFFF, 1, 0, 143 * 1024), "too few for its"},
      {"huge-tiles.tif", TiffClaiming(true, 65520, 65520, 65520, 270 * 1024),
       "more than the decoder holds at once"},
      {"huge-screen.gif", GifScreenWithTinyFrame(), nullptr},
      {"interlaced-1bit.png", Png(65500, 65500, 1, true, false, Bytes(521 * 1024, 0)),
       "decoded whole; the memory budget is 512 MB (raise it with --max-memory)"},
      {"wide-1bit.png", Png(10'000'000, 400, 1, false, false, Bytes(486 * 1024, 0)),
       "the memory budget of 512 MB allows bands of 128 MB"},
      {"1bit-trns.png", Png(40000, 8000, 1, false, true, ZeroRows(5000, 8000)), nullptr},
      {"progressive.jpg", ProgressiveJpegClaiming(20000),
       "decoded whole; the memory budget is 512 MB"},
      {"one-png-many-times.ico", IconOfOneDamagedPng(65535), "png:"},
      {"tiny-huge-canvas.wmf", Rectangles(1, 32767), nullptr},
      {"many-rectangles.wmf", Rectangles(140'000, 8000), "too many to draw"},
      {"gif-data-stops-early.gif", GifDataStoppingEarly(false, 0.8),
       "gif: the source ends early at row "},
      {"gif-interlaced-data-stops-early.gif", GifDataStoppingEarly(true, 0.8),
       "gif: the source ends early at row "},
      {"one-row-237M-wide.png", Png(237'000'000, 1, 8, false, false, Bytes(1990 * 1024, 0)),
       "png: one row of 237000000 pixels needs"},
      {"widest-1bit.png", Png(0x7FFFFFFF, 1, 1, false, false, Bytes(300 * 1024, 0)),
       "png: one row of 2147483647 pixels needs"},
      {"cut-short.wbmp", WbmpCutShort(4000, 1500), "wbmp: the source ends early at row 1500"},
      {"nested-savedc.wmf", Metafile(8000, Record(0x001E, {}), 330'000),
       "330000 drawing states saved one inside another"},
      {"polygon-past-its-record.wmf", Metafile(8000, Record(0x0324, {30000, 0, 0, 10, 10}), 1),
       "wmf: the metafile is damaged"},
  };
  ScratchDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string report = InChild(dir.Write(c.name, c.bytes));
    ASSERT_FALSE(report.empty());
    ASSERT_NE(report[0], '!') << report;
    EXPECT_EQ(report.find("out of memory"), std::string::npos) << report;
    if (c.refusal == nullptr) {
      EXPECT_EQ(report, "c");
    } else {
      EXPECT_EQ(report[0], 'r') << report;
      EXPECT_NE(report.find(c.refusal), std::string::npos) << report;
    }
  }
}

}  // namespace
}  // namespace karvelo::testing
