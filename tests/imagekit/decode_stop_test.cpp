#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "imagekit/band_source.h"
#include "imagekit/decoders/decoder.h"
#include "imagekit/image.h"
#include "support/bmp_builder.h"
#include "support/gif_builder.h"
#include "support/jpeg_builder.h"
#include "support/png_inspect.h"
#include "support/raster_builders.h"
#include "support/result_detail.h"
#include "support/temp_dir.h"

namespace karvelo::testing {
namespace {

constexpr uint32_t kSide = 256;

uint8_t Sample(uint32_t x, uint32_t y, uint32_t c) {
  return static_cast<uint8_t>((x * 5 + y * 9 + c * 71 + (x * y) / 7) & 0xFF);
}

Bytes ProgressiveJpeg() {
  Bytes samples;
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x)
      for (uint32_t c = 0; c < 3; ++c) samples.push_back(Sample(x, y, c));
  JpegOptions options;
  options.progressive = true;
  return EncodeJpeg(samples, kSide, kSide, options);
}

Bytes InterlacedPng() {
  PngSource s;
  s.width = kSide;
  s.height = kSide;
  s.colourType = 2;
  s.interlaced = true;
  for (uint32_t y = 0; y < kSide; ++y) {
    Bytes row;
    for (uint32_t x = 0; x < kSide; ++x)
      for (uint32_t c = 0; c < 3; ++c) row.push_back(Sample(x, y, c));
    s.rows.push_back(row);
  }
  return EncodePng(s);
}

Bytes Gif() {
  GifDesc d;
  d.screenWidth = kSide;
  d.screenHeight = kSide;
  for (uint32_t i = 0; i < 16; ++i) d.globalPalette.push_back({static_cast<uint8_t>(i * 16), 0, 0});
  GifFrame f;
  f.width = kSide;
  f.height = kSide;
  f.interlaced = true;  // decoded whole
  for (uint32_t y = 0; y < kSide; ++y)
    for (uint32_t x = 0; x < kSide; ++x) f.indices.push_back(Sample(x, y, 0) % 16);
  d.frames.push_back(f);
  return BuildGif(d);
}

BmpDesc Bitmap24() {
  BmpDesc d;
  d.width = kSide;
  d.height = kSide;
  d.bpp = 24;
  for (uint32_t i = 0; i < kSide * EffWidth(24, kSide); ++i) d.pixels.push_back(i & 0xFF);
  return d;
}

Bytes Ico() {
  return BuildIco({{IconDib(Bitmap24(), std::vector<uint8_t>(kSide * kSide, 0))}});
}

Bytes Wbmp() {
  constexpr uint32_t kWidth = 4 * kSide;
  return BuildWbmp(kWidth, kSide, Bytes(kWidth / 8 * kSide, 0x5A));
}

// Many small rectangles in a 400 x 300 window, one record each.
constexpr uint32_t kWmfRectangles = 200;
Bytes Wmf() {
  std::vector<Bytes> records = {
      WmfRecord(0x020B, {0, 0}),             // SetWindowOrg
      WmfRecord(0x020C, {300, 400}),         // SetWindowExt
      WmfRecord(0x02FC, {0, 0x00FF, 0, 0}),  // CreateBrushIndirect: red
      WmfRecord(0x012D, {0}),                // SelectObject
  };
  for (uint16_t i = 0; i < kWmfRectangles; ++i) {
    const uint16_t x = static_cast<uint16_t>((i * 7) % 380),
                   y = static_cast<uint16_t>((i * 11) % 280);
    records.push_back(
        WmfRecord(0x041B, {static_cast<uint16_t>(y + 20), static_cast<uint16_t>(x + 20), y, x}));
  }
  return BuildWmf(records, 400, 300);
}

bool NoMetafileRenderer(const std::string& error) {
  return error.find("fonts") != std::string::npos ||
         error.find("no metafile renderer") != std::string::npos;
}

// One picture per kind that is decoded whole, each big enough that decoding it is many rows
// (or records) of work; `minPolls` is how often at least a full decode must poll.
struct StopCase {
  const char* name;
  Bytes bytes;
  bool wholeImage;  // asks for a whole decode of a format that would stream
  uint64_t minPolls;
};

std::vector<StopCase> StopCases() {
  return {
      {"progressive jpeg", ProgressiveJpeg(), false, kSide / 16},
      {"interlaced png", InterlacedPng(), false, kSide},
      {"gif", Gif(), false, kSide},
      {"ico", Ico(), false, kSide / 16},
      {"wbmp", Wbmp(), false, kSide / 16},
      {"wmf", Wmf(), false, kWmfRectangles},
      {"bmp decoded whole", BuildBmp(Bitmap24()), true, kSide / 16},
  };
}

// A full decode polls throughout; a stop seen at any poll ends the decode right there (no
// poll after it) without an image; and a stop flag set before BandSource opens the picture
// reaches the decoder, which gives up before producing anything.
TEST(DecodeStop, EveryWholeDecodedKindStopsAtThePollThatSeesTheFlag) {
  for (const StopCase& c : StopCases()) {
    SCOPED_TRACE(c.name);
    Image full;
    std::string error;
    DecodeControl counting;
    const auto loaded1 = DecodeBytes(c.bytes, full, counting);
    error = Detail(loaded1);
    const bool decoded = loaded1.ok();
    if (!decoded && NoMetafileRenderer(error)) {
      std::cout << "[ SKIPPED  ] " << c.name << ": " << error << "\n";
      continue;
    }
    ASSERT_TRUE(decoded) << error;
    const uint64_t polls = counting.Polls();
    EXPECT_GE(polls, c.minPolls);
    EXPECT_FALSE(counting.Stopped());

    for (const uint64_t at : {uint64_t{1}, uint64_t{2}, polls / 2, polls}) {
      SCOPED_TRACE("stop at poll " + std::to_string(at));
      DecodeControl control;
      control.StopAtPoll(at);
      Image image;
      const auto loaded2 = DecodeBytes(c.bytes, image, control);
      error = Detail(loaded2);
      EXPECT_FALSE(loaded2.ok());
      EXPECT_EQ(error, "stopped");
      EXPECT_TRUE(control.Stopped());
      EXPECT_EQ(control.Polls(), at);
      EXPECT_FALSE(image.IsValid());
    }

    BandSource source;
    const auto loaded3 = source.OpenBytes(c.bytes, c.wholeImage);
    ASSERT_TRUE(loaded3.ok()) << Detail(loaded3);
    EXPECT_FALSE(source.IsStreaming());
    EXPECT_FALSE(source.Stopped());
    const std::atomic<bool> stop{true};
    const auto loaded4 = source.OpenBytes(c.bytes, c.wholeImage, &stop);
    EXPECT_FALSE(loaded4.ok());
    EXPECT_TRUE(source.Stopped());
    EXPECT_EQ(Detail(loaded4), "stopped");
    EXPECT_EQ(source.GetWidth(), 0u);
    Image band;
    const auto loaded5 = source.ReadBand(0, 1, band);
    EXPECT_FALSE(loaded5.ok());
  }
}

// A source that streams is stopped at its next band; the bands before the flag was set are
// whole.
TEST(DecodeStop, StreamingSourceStopsAtTheNextBand) {
  const Bytes bmp = BuildBmp(Bitmap24());
  std::atomic<bool> stop{false};
  BandSource source;
  const auto loaded6 = source.OpenBytes(bmp, false, &stop);
  ASSERT_TRUE(loaded6.ok()) << Detail(loaded6);
  ASSERT_TRUE(source.IsStreaming());
  Image band;
  const auto loaded7 = source.ReadBand(0, 16, band);
  ASSERT_TRUE(loaded7.ok()) << Detail(loaded7);
  stop = true;
  const auto loaded8 = source.ReadBand(16, 16, band);
  EXPECT_FALSE(loaded8.ok());
  EXPECT_TRUE(source.Stopped());
  EXPECT_EQ(Detail(loaded8), "stopped");
  EXPECT_FALSE(band.IsValid());
  stop = false;
  const auto loaded9 = source.ReadBand(16, 16, band);
  EXPECT_FALSE(loaded9.ok()) << "a stopped source gives no more bands";
}

// Ends the test program if a guarded call blocks, so that a regression fails instead of
// hanging the suite.
class Watchdog {
 public:
  explicit Watchdog(unsigned seconds) { ::alarm(seconds); }
  ~Watchdog() { ::alarm(0); }
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;
};

// Opening a FIFO for reading waits for a writer unless done without blocking: it is refused at
// once. Saving never opens what is at the path: a FIFO there is replaced by the file.
TEST(DecodeStop, FifoPathsAreRefusedWithoutWaiting) {
  TempDir dir;
  const std::string fifo = dir.File("source.png");
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
  const Watchdog watchdog(10);

  BandSource source;
  const auto loaded10 = source.Open(fifo);
  EXPECT_FALSE(loaded10.ok());
  EXPECT_EQ(Detail(loaded10), "not a regular file");

  Image image;
  const auto loaded11 = image.Load(fifo);
  EXPECT_FALSE(loaded11.ok());
  EXPECT_EQ(Detail(loaded11), "not a regular file");

  Image tile;
  ASSERT_TRUE(tile.Create(4, 4, 24).ok());
  const auto loaded12 = tile.Save(fifo, ImageFormat::kPng);
  EXPECT_TRUE(loaded12.ok()) << Detail(loaded12);
  struct stat info {};
  ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISREG(info.st_mode));
}

}  // namespace
}  // namespace karvelo::testing
