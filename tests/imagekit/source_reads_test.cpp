// Sources read band by band: a file cut short or rewritten under the reader, and damage that
// a decoder would repair, end the source as failed at a row, with the rows before it intact.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "imagekit/band_source.h"
#include "imagekit/image.h"
#include "support/band_fixtures.h"
#include "support/result_detail.h"
#include "support/temp_dir.h"

namespace karvelo::testing {
namespace {

Bytes Fixture(const std::vector<BandFixture>& fixtures, const std::string& name) {
  for (const BandFixture& f : fixtures) {
    if (f.name == name) return f.bytes;
  }
  ADD_FAILURE() << "no fixture " << name;
  return {};
}

// Writes the source and dates it back a day, so that any later write shows in its time.
void WriteOldFile(const std::string& path, const Bytes& bytes) {
  WriteBytes(path, bytes);
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  struct timespec times[2] = {info.st_atim, info.st_mtim};
  times[1].tv_sec -= 86400;
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Every format read band-wise, in a layout that reads the file as it goes.
const char* const kStreamed[] = {
    "bmp-24-bottom-up.bmp", "bmp-24-top-down.bmp", "bmp-rle8.bmp",     "jpeg-rgb.jpg",
    "tiff-rgb-strips.tif",  "png-rgb.png",         "tga-32-top-down.tga", "tga-24-bottom-up.tga",
    "tga-rle-top-down.tga", "tga-rle-bottom-up.tga", "pcx-24.pcx",
};

TEST(SourceReads, SourceCutShortOrRewrittenAfterTheFirstBandFailsTheNext) {
  enum class Change { kCutToHalf, kRewritten };
  const std::vector<BandFixture> fixtures = BandFixtures(301, 257);
  for (const char* name : kStreamed) {
    for (Change change : {Change::kCutToHalf, Change::kRewritten}) {
      SCOPED_TRACE(std::string(name) + (change == Change::kCutToHalf ? ", cut" : ", rewritten"));
      TempDir dir;
      const std::string path = dir.File(name);
      const Bytes bytes = Fixture(fixtures, name);
      WriteOldFile(path, bytes);
      BandSource source;
      const auto loaded1 = source.Open(path);
      ASSERT_TRUE(loaded1.ok()) << Detail(loaded1);
      ASSERT_TRUE(source.IsStreaming());
      Image band;
      const auto loaded2 = source.ReadBand(0, 16, band);
      ASSERT_TRUE(loaded2.ok()) << Detail(loaded2);
      if (change == Change::kCutToHalf) {
        ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(bytes.size() / 2)), 0);
      } else {
        Bytes other = bytes;
        for (size_t i = bytes.size() / 3; i < other.size(); ++i) other[i] ^= 0x5A;
        WriteBytes(path, other);  // as a copy over it writes: the same file, truncated first
      }
      const auto loaded3 = source.ReadBand(16, 16, band);
      EXPECT_FALSE(loaded3.ok());
      EXPECT_NE(Detail(loaded3).find("the source changed while it was read"), std::string::npos)
          << Detail(loaded3);
      if (!loaded3.ok()) {
        EXPECT_EQ(loaded3.error().code, ErrorCode::kSystem);
        EXPECT_EQ(loaded3.error().path, path);
      }
      EXPECT_EQ(source.GetFailedRow(), 16u);
      EXPECT_FALSE(source.Stopped());
      const auto loaded4 = source.ReadBand(32, 16, band);
      EXPECT_FALSE(loaded4.ok());
    }
  }
}

// Damage that a decoder could decode past: the source opens, the bands before the damage give
// the rows of the undamaged file, the band that meets it fails at its row, and the
// whole-image decode fails too.
TEST(SourceReads, RepairableDamageFailsAtTheFirstDamagedRow) {
  constexpr uint32_t kWidth = 64;
  constexpr uint32_t kHeight = 256;
  constexpr uint32_t kBand = 8;
  struct Case {
    const char* fixture;
    bool garbageInTheMiddle;  // else cut to half its size
    bool damageAtTheTop;      // bottom-up rows: the rows missing from the end are the top ones
  };
  const Case cases[] = {
      {"jpeg-rgb.jpg", true, false},          {"pcx-24.pcx", false, false},
      {"pcx-8.pcx", false, false},            {"tga-rle-top-down.tga", false, false},
      {"tga-rle-bottom-up.tga", false, true}, {"tga-32-top-down.tga", false, false},
      {"tga-24-bottom-up.tga", false, true},  {"bmp-24-top-down.bmp", false, false},
      {"bmp-24-bottom-up.bmp", false, true},  {"bmp-rle8.bmp", false, true},
      {"gif-4.gif", false, false},
  };
  const std::vector<BandFixture> fixtures = BandFixtures(kWidth, kHeight);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    const Bytes intact = Fixture(fixtures, c.fixture);
    Image whole;
    std::string error;
    const auto loaded5 = DecodeBytes(intact, whole);
    error = Detail(loaded5);
    ASSERT_TRUE(loaded5.ok()) << error;
    Bytes damaged = intact;
    if (c.garbageInTheMiddle) {
      Bytes garbage(4096);
      uint32_t state = 12345;
      for (uint8_t& b : garbage) {
        state = state * 1103515245 + 12345;
        b = static_cast<uint8_t>(state >> 16);
      }
      damaged.insert(damaged.begin() + static_cast<long>(damaged.size() / 2), garbage.begin(),
                     garbage.end());
    } else {
      damaged.resize(damaged.size() / 2);
    }
    Image failed;
    const auto loaded6 = DecodeBytes(damaged, failed);
    error = Detail(loaded6);
    EXPECT_FALSE(loaded6.ok());

    BandSource source;
    const auto loaded7 = source.OpenBytes(damaged);
    ASSERT_TRUE(loaded7.ok()) << Detail(loaded7);
    Image band;
    uint32_t first = 0;
    Result<void> read = Ok();
    for (; first < kHeight && (read = source.ReadBand(first, kBand, band)); first += kBand) {
      for (uint32_t r = 0; r < kBand; ++r) {
        ASSERT_EQ(std::memcmp(band.GetBits(kBand - 1 - r), whole.GetBits(kHeight - 1 - first - r),
                              whole.RowBytes()),
                  0)
            << "row " << first + r;
      }
    }
    ASSERT_LT(first, kHeight) << "the damage went unnoticed";
    EXPECT_GE(source.GetFailedRow(), first);
    EXPECT_LT(source.GetFailedRow(), first + kBand);
    EXPECT_FALSE(Detail(read).empty());
    if (!c.garbageInTheMiddle) {
      EXPECT_NE(Detail(read).find("the source ends early at row "), std::string::npos)
          << Detail(read);
    }
    if (c.damageAtTheTop) {
      EXPECT_EQ(source.GetFailedRow(), 0u);
    } else {
      EXPECT_GT(source.GetFailedRow(), kHeight / 4) << Detail(read);
      EXPECT_LT(source.GetFailedRow(), kHeight) << Detail(read);
    }
  }
}

}  // namespace
}  // namespace karvelo::testing
